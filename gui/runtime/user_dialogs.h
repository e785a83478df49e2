#pragma once

#include "runtime/app_info.h"

#include <QString>
#include <QUrl>

#include <optional>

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
    virtual Answer message(const QString &text, Buttons buttons, Icon icon, const QString &title) = 0;

    // A file-open dialog. `filter` comes in the form "description|pattern|"
    // (more pairs may follow, each ending in "|"), e.g. "VodovAdorido (*.blr)|*.blr|".
    // `currentName` is preselected (may be empty). The chosen name need not
    // exist. nullopt when the user cancels.
    virtual std::optional<QString> openFile(const QString &filter, const QString &currentName) = 0;

    // Hands the address to the desktop's default handler; the result is not
    // reported (a desktop without a browser simply shows nothing).
    virtual void openUrl(const QUrl &url) = 0;

    // The answerer in force: the Qt adapter unless setCurrent() replaced it.
    static UserDialogs &current();
    // Not owned; nullptr restores the Qt adapter.
    static void setCurrent(UserDialogs *dialogs);
};

// Shortcuts through UserDialogs::current().
UserDialogs::Answer showMessage(const QString &text,
                                UserDialogs::Buttons buttons = UserDialogs::Buttons::Ok,
                                UserDialogs::Icon icon = UserDialogs::Icon::None,
                                const QString &title = AppInfo::title());
std::optional<QString> chooseFileToOpen(const QString &filter, const QString &currentName);
void openWebAddress(const QUrl &url);
