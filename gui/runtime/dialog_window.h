#pragma once

class QPushButton;
class QString;
class QWidget;

// What the dialog windows build alike.
namespace DialogWindow {

// The design size of a dialog's command buttons (Save, Done, Load).
inline constexpr int kCommandWidthTwips = 1095;
inline constexpr int kCommandHeightTwips = 375;

// Makes `window` a window of fixed size whose title bar offers only closing,
// titled `title`, in the design type, with a client area of width x height
// twips.
void setUpFixed(QWidget *window, const QString &title, int widthTwips, int heightTwips);

// A command button of `parent` named `name`, its top left corner at
// left/top twips, of the design size; owned by `parent`.
QPushButton *commandButton(QWidget *parent, const char *name, const QString &caption, int leftTwips, int topTwips);

} // namespace DialogWindow
