#pragma once

#include "runtime/user_dialogs.h"

#include <QStringList>

// The real answerer: QMessageBox, QFileDialog and QDesktopServices.
class QtUserDialogs : public UserDialogs
{
public:
    Answer message(QWidget *parent, const QString &text, Buttons buttons, Icon icon, const QString &title) override;
    std::optional<QString> openFile(QWidget *parent, const QString &filter, const QString &currentName) override;
    void openUrl(const QUrl &url) override;

    // "VodovAdorido (*.blr)|*.blr|" -> {"VodovAdorido (*.blr)"}: Qt's name
    // filters, each description followed by its pattern in parentheses unless
    // the description already shows it. A trailing odd part counts as a
    // description whose pattern is "*".
    static QStringList nameFilters(const QString &filter);

    // The window a box asked for by `asking` belongs to: its window, or the
    // active window when none is given. nullptr when that window is disabled:
    // Qt passes a window's disabled state on to its child windows, and a box
    // nobody can answer would lock the program.
    static QWidget *ownerWindow(QWidget *asking);
};
