#include "main/form1.h"
#include "runtime/app_info.h"
#include "runtime/form_registry.h"
#include "runtime/stop_signals.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    AppInfo::applyToApplication();
    // Only unloading the main window ends the program: closing the last
    // visible dialog while the main window sits in the tray must not.
    QApplication::setQuitOnLastWindowClosed(false);

    // Ending the session, or a kill, ends the program as its Exit entry does:
    // the running tool is stopped and every window unloaded.
    bool stopped = false;
    StopSignals stops([&stopped](int) {
        stopped = true;
        Form1::unload();
    });

    Form1 *mainWindow = Form1::instance();
    QApplication::setWindowIcon(mainWindow->windowIcon());
    // A stop may come while start-up still shows a message, before the
    // event loop that unloading would end has begun.
    int status = 0;
    if (!stopped) {
        Form1::showForm();
        status = QApplication::exec();
    }
    FormRegistry::unloadAll();
    FormRegistry::destroyUnloaded();
    return status;
}
