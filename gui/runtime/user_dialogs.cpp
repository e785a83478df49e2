/*
 * Routes the free functions to whichever answerer is in force, held in one process-wide pointer
 * that falls back to a QtUserDialogs.
 */
#include "runtime/user_dialogs.h"

#include "runtime/qt_user_dialogs.h"

namespace {

UserDialogs *g_current = nullptr;

} // namespace

UserDialogs::~UserDialogs() = default;

UserDialogs &UserDialogs::current()
{
    // Constructed on the first call, even if a replacement is already set.
    static QtUserDialogs qtDialogs;
    return g_current ? *g_current : qtDialogs;
}

void UserDialogs::setCurrent(UserDialogs *dialogs)
{
    // Only the pointer is kept, so the object must outlive its use here; reset it before
    // destroying it.
    g_current = dialogs;
}

UserDialogs::Answer showMessage(QWidget *parent, const QString &text, UserDialogs::Buttons buttons,
                                UserDialogs::Icon icon, const QString &title)
{
    return UserDialogs::current().message(parent, text, buttons, icon, title);
}

std::optional<QString> chooseFileToOpen(QWidget *parent, const QString &filter, const QString &currentName)
{
    return UserDialogs::current().openFile(parent, filter, currentName);
}

void openWebAddress(const QUrl &url)
{
    UserDialogs::current().openUrl(url);
}
