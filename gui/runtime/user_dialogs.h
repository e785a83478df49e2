#pragma once

#include "runtime/app_info.h"

#include <QString>
#include <QUrl>

#include <optional>

class QWidget;

// Everything the program asks the user through the desktop's own dialogs, and
// the one thing it asks the desktop to open. The windows reach it through
// UserDialogs::current(); tests put a scripted answerer in its place.
class UserDialogs
{
public:
    enum class Buttons { Ok, YesNo }; // YesNo: Yes is the default button
    enum class Icon { None, Critical };
    enum class Answer { Ok, Yes, No };

    virtual ~UserDialogs();

    // Blocks the calling handler until answered (other windows' events keep
    // being handled meanwhile). Closing a Yes/No box without choosing answers No.
    // The box stands centred on `parent`'s window, the one that asks (nullptr:
    // the active window); not owned.
    virtual Answer message(QWidget *parent, const QString &text, Buttons buttons, Icon icon, const QString &title) = 0;

    // A file-open dialog over `parent`'s window (nullptr: the active window). `filter` comes in the form
    // "description|pattern|" (more pairs may follow, each ending in "|"), e.g. "VodovAdorido (*.blr)|*.blr|".
    // `currentName` is preselected (may be empty). The chosen name need not
    // exist. nullopt when the user cancels.
    virtual std::optional<QString> openFile(QWidget *parent, const QString &filter, const QString &currentName) = 0;

    // Hands the address to the desktop's default handler; the result is not
    // reported (a desktop without a browser simply shows nothing).
    virtual void openUrl(const QUrl &url) = 0;

    // The answerer in force: the Qt adapter unless setCurrent() replaced it.
    static UserDialogs &current();
    // Not owned; nullptr restores the Qt adapter.
    static void setCurrent(UserDialogs *dialogs);
};

// Shortcuts through UserDialogs::current(). The asking window passes itself
// as `parent`, so the box stands over it.
UserDialogs::Answer showMessage(QWidget *parent, const QString &text,
                                UserDialogs::Buttons buttons = UserDialogs::Buttons::Ok,
                                UserDialogs::Icon icon = UserDialogs::Icon::None,
                                const QString &title = AppInfo::title());
std::optional<QString> chooseFileToOpen(QWidget *parent, const QString &filter, const QString &currentName);
void openWebAddress(const QUrl &url);
