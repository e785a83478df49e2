/*
 * Answers each request with a modal Qt dialog that lives on the stack for one call. ownerWindow()
 * picks the window it stands over and nameFilters() translates the caller's filter text. exec()
 * runs a nested event loop, so other handlers can run before message() or openFile() returns.
 */
#include "runtime/qt_user_dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

QWidget *QtUserDialogs::ownerWindow(QWidget *asking)
{
    // With no asking widget and no active window the result is also nullptr, and the dialog opens
    // without an owner.
    QWidget *window = asking ? asking->window() : QApplication::activeWindow();
    return window && window->isEnabled() ? window : nullptr;
}

UserDialogs::Answer QtUserDialogs::message(QWidget *parent, const QString &text, Buttons buttons, Icon icon,
                                           const QString &title)
{
    // Parented, the box opens centred on the window that asks.
    QMessageBox box(icon == Icon::Critical ? QMessageBox::Critical : QMessageBox::NoIcon, title, text,
                    QMessageBox::NoButton, ownerWindow(parent));
    if (buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // Makes Esc and the title bar's close control report No.
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
    }
    const int pressed = box.exec();
    // An Ok box answers Ok however it was closed, so the pressed button matters only for Yes/No.
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    return pressed == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

std::optional<QString> QtUserDialogs::openFile(QWidget *parent, const QString &filter, const QString &currentName)
{
    QFileDialog dialog(ownerWindow(parent));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The user may type a name that does not exist yet; the caller decides.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(nameFilters(filter));
    if (!currentName.isEmpty())
        dialog.selectFile(currentName);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    // first() requires a list that is not empty.
    if (files.isEmpty())
        return std::nullopt;
    return files.first();
}

void QtUserDialogs::openUrl(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

QStringList QtUserDialogs::nameFilters(const QString &filter)
{
    // "A|*.a|" splits into "A", "*.a" and an empty part. Without dropping that last part the loop
    // would add a stray "*" filter. An empty filter text yields no filters at all.
    QStringList parts = filter.split(QLatin1Char('|'));
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    QStringList filters;
    // Parts are read in pairs, description at i and pattern at i + 1; the pattern may be absent
    // for the last one.
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString description = parts.at(i).trimmed();
        QString pattern = i + 1 < parts.size() ? parts.at(i + 1).trimmed() : QString();
        if (pattern.isEmpty())
            pattern = QStringLiteral("*");
        // Qt separates the patterns within one filter by spaces: "*.a;*.b" becomes "*.a *.b".
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (description.contains(QLatin1Char('(') + pattern + QLatin1Char(')')))
            filters.append(description);
        else if (description.isEmpty())
            filters.append(pattern);
        else
            filters.append(description + QStringLiteral(" (") + pattern + QLatin1Char(')'));
    }
    return filters;
}
