#include "commands/module1.h"

#include "commands/tool_lookup.h"
#include "runtime/form_registry.h"
#include "runtime/user_dialogs.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <cstdio>

namespace Module1 {

namespace {

// The one tool process RunAndWait is waiting for, if any.
QPointer<QProcess> g_running;
// Whether it plays a held button, reading its standard input until release.
bool g_holding = false;

void reportNotFound(const QString &tool, QWidget *parent)
{
    showMessage(parent, QStringLiteral("Cannot start %1: it is neither in the program's folder nor on PATH.\n"
                                       "Looked in: %2\n"
                                       "Install %1 beside brelo or in a folder on PATH.")
                            .arg(tool, ToolLookup::toolFolders().join(QStringLiteral(", "))));
}

void reportFailedStart(const QString &program, const QString &cause, QWidget *parent)
{
    showMessage(
        parent,
        QStringLiteral("Cannot start %1: %2.\nCheck that the file is an executable program.").arg(program, cause));
}

// False, after telling the user, when a button's signal file is missing.
bool signalExists(const QString &path, QWidget *parent)
{
    if (FileExists(path))
        return true;
    showMessage(parent, QStringLiteral("Command does not exist"), UserDialogs::Buttons::Ok, UserDialogs::Icon::Critical,
                QStringLiteral("Command Not Found"));
    return false;
}

// Runs the tool with the arguments and waits, as RunAndWait describes; with
// inputPipe its standard input is a pipe (held open until ReleaseHold), else
// the null device.
ToolRun runTool(const QString &tool, const QStringList &arguments, QWidget *parent, bool inputPipe);

} // namespace

bool FileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

bool FolderExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    return QFileInfo::exists(path);
}

bool ToolRunning()
{
    return !g_running.isNull();
}

ToolRun RunAndWait(const QString &tool, const QString &argument, QWidget *parent)
{
    return runTool(tool, {argument}, parent, false);
}

namespace {

ToolRun runTool(const QString &tool, const QStringList &arguments, QWidget *parent, bool inputPipe)
{
    ToolRun run;
    if (ToolRunning()) {
        QApplication::beep();
        return run;
    }
    const std::optional<QString> program = ToolLookup::findTool(tool);
    if (!program) {
        reportNotFound(tool, parent);
        return run;
    }

    QProcess process;
    process.setProgram(*program);
    process.setArguments(arguments);
    if (!inputPipe)
        process.setStandardInputFile(QProcess::nullDevice());
    // The tools' report lines go where brelo's own output goes. Their error
    // lines are kept as well, to tell the user why a tool failed, and passed
    // on as they arrive, so the pipe never fills.
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QByteArray errorOutput;
    QObject::connect(&process, &QProcess::readyReadStandardError, &process, [&process, &errorOutput] {
        const QByteArray chunk = process.readAllStandardError();
        std::fwrite(chunk.constData(), 1, size_t(chunk.size()), stderr);
        std::fflush(stderr);
        errorOutput.append(chunk);
        if (errorOutput.size() > kMaxErrorOutputBytes)
            errorOutput.remove(0, errorOutput.size() - kMaxErrorOutputBytes);
    });

    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop, &process](QProcess::ProcessError) {
        if (process.state() == QProcess::NotRunning)
            loop.quit();
    });

    FormRegistry::WaitScope wait;
    g_running = &process;
    g_holding = inputPipe;
    process.start();
    // Blocks only for the fork and exec; false when the program did not start.
    if (!process.waitForStarted(-1)) {
        g_running = nullptr;
        g_holding = false;
        reportFailedStart(*program, process.errorString(), parent);
        return run;
    }
    if (process.state() != QProcess::NotRunning)
        loop.exec();

    // The loop also ends when the application quits while the tool runs; the
    // tool must not outlive the wait that owns it. A hold is released first:
    // it then ends after the frame it is in, as the stop request below does.
    if (inputPipe)
        process.closeWriteChannel();
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(kStopGraceMs)) {
            process.kill();
            process.waitForFinished(-1);
        }
    }
    g_running = nullptr;
    g_holding = false;
    run.ran = true;
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
    run.errorOutput = QString::fromLocal8Bit(errorOutput);
    return run;
}

} // namespace

void StopRunningTool()
{
    QProcess *process = g_running.data();
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    QPointer<QProcess> guard(process);
    QTimer::singleShot(kStopGraceMs, process, [guard] {
        if (guard && guard->state() != QProcess::NotRunning)
            guard->kill();
    });
}

void PlayCommand(const QString &path, QWidget *parent)
{
    if (!signalExists(path, parent))
        return;
    RunAndWait(QStringLiteral("txbeam"), path, parent);
}

void HoldCommand(const QString &path, QWidget *parent)
{
    if (!signalExists(path, parent))
        return;
    runTool(QStringLiteral("txbeam"), {QStringLiteral("--hold"), path}, parent, true);
}

void ReleaseHold()
{
    QProcess *process = g_running.data();
    if (process && g_holding)
        process->closeWriteChannel();
}

} // namespace Module1
