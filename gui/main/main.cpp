#include "main/form1.h"
#include "runtime/app_info.h"
#include "runtime/form_registry.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("brelo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Brelo Control"));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(AppInfo::kVersionMajor)
                                            .arg(AppInfo::kVersionMinor)
                                            .arg(AppInfo::kVersionRevision));
    // Only unloading the main window ends the program: closing the last
    // visible dialog while the main window sits in the tray must not.
    QApplication::setQuitOnLastWindowClosed(false);

    Form1 *mainWindow = Form1::instance();
    QApplication::setWindowIcon(mainWindow->windowIcon());
    Form1::showForm();
    const int status = QApplication::exec();
    FormRegistry::unloadAll();
    FormRegistry::destroyUnloaded();
    return status;
}
