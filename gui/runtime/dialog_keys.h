#pragma once

#include <QList>

#include <functional>

class QObject;
class QRadioButton;
class QWidget;

// Keyboard conventions every dialog window keeps.
namespace DialogKeys {

// Esc in `window` does what its Done or close control does (`done`).
void closeOnEscape(QWidget *window, std::function<void()> done);

// Makes a group of option buttons one stop in the tab order, as in any
// desktop dialog: tabbing into the group focuses the selected option (the
// first when none is selected); the arrow keys move within it.
void makeOneTabStop(const QList<QRadioButton *> &options);

// Runs chosen when option becomes the selected one, for as long as context
// lives. Code that selects an option runs it as a click does: both come
// through toggled(true), and exactly once.
void onChosen(QRadioButton *option, QObject *context, std::function<void()> chosen);

} // namespace DialogKeys
