/*
 * Applies the frame, type and measurements the dialogs share, leaving the conversion of twips to
 * FormLayout.
 */
#include "runtime/dialog_window.h"

#include "runtime/form_layout.h"

#include <QPushButton>
#include <QString>

namespace DialogWindow {

void setUpFixed(QWidget *window, const QString &title, int widthTwips, int heightTwips)
{
    // CustomizeWindowHint drops the default title bar controls, so only those named here appear.
    // setWindowFlags() hides a visible window, so call this before showing it.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(title);
    // Child widgets without a font of their own inherit this one.
    FormLayout::setFontPoints(window, FormLayout::kDesignFontPoints, false);
    FormLayout::setClientSizeTwips(window, widthTwips, heightTwips, true);
}

QPushButton *commandButton(QWidget *parent, const char *name, const QString &caption, int leftTwips, int topTwips)
{
    auto *command = new QPushButton(caption, parent);
    command->setObjectName(QString::fromLatin1(name));
    FormLayout::placeTwips(command, leftTwips, topTwips, kCommandWidthTwips, kCommandHeightTwips);
    return command;
}

} // namespace DialogWindow
