#include "commands/module1.h"
#include "commands/tool_lookup.h"
#include "scripted_dialogs.h"
#include "work_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QtTest>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class Module1Test : public QObject
{
    Q_OBJECT

private slots:
    void fileAndFolderTests_data();
    void fileAndFolderTests();
    void toolLookupNeverUsesTheCurrentFolder_data();
    void toolLookupNeverUsesTheCurrentFolder();
    void toolLookupPrefersTheProgramFolder();

    void runAndWaitPassesOneArgumentAndWaitsForTheEnd_data();
    void runAndWaitPassesOneArgumentAndWaitsForTheEnd();
    void runAndWaitReportsAToolThatCannotStart_data();
    void runAndWaitReportsAToolThatCannotStart();
    void aSecondToolWhileOneRunsIsRefused();
    void stopRunningToolEndsTheWait();

    void playCommandReportsAMissingSignal_data();
    void playCommandReportsAMissingSignal();
    void playCommandPlaysOnTheDevice_data();
    void playCommandPlaysOnTheDevice();
};

void Module1Test::fileAndFolderTests_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<bool>("folderExists");
    QTest::newRow("ordinary file") << "signal.blc" << true << true;
    QTest::newRow("hidden file") << ".signal.blc" << true << true;
    QTest::newRow("folder") << "data" << false << true;
    QTest::newRow("missing") << "nothing.blc" << false << false;
    QTest::newRow("dangling link") << "dangling" << false << false;
    QTest::newRow("empty path") << "" << false << false;
}

void Module1Test::fileAndFolderTests()
{
    QFETCH(QString, name);
    QFETCH(bool, fileExists);
    QFETCH(bool, folderExists);
    WorkFolder work;
    work.writeFile(QStringLiteral("signal.blc"), "x");
    work.writeFile(QStringLiteral(".signal.blc"), "x");
    QDir(work.path()).mkdir(QStringLiteral("data"));
    QFile::link(work.filePath(QStringLiteral("gone")), work.filePath(QStringLiteral("dangling")));

    const QString path = name.isEmpty() ? QString() : work.filePath(name);
    QCOMPARE(Module1::FileExists(path), fileExists);
    QCOMPARE(Module1::FolderExists(path), folderExists);
}

void Module1Test::toolLookupNeverUsesTheCurrentFolder_data()
{
    QTest::addColumn<QString>("pathVariable");
    QTest::addColumn<bool>("found");
    QTest::newRow("empty PATH") << "" << false;
    QTest::newRow("empty entries") << "::" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("relative") << "bin:./bin" << false;
    QTest::newRow("absolute folder") << "@tools" << true;
}

void Module1Test::toolLookupNeverUsesTheCurrentFolder()
{
    QFETCH(QString, pathVariable);
    QFETCH(bool, found);
    WorkFolder work;
    QTemporaryDir tools;
    // The same tool in the current folder, its "bin" and an absolute folder.
    const QByteArray body = "#!/bin/sh\nexit 0\n";
    writeExecutable(work.filePath(QStringLiteral("brelo-probe")), body);
    writeExecutable(work.filePath(QStringLiteral("bin/brelo-probe")), body);
    const QString expected = writeExecutable(tools.filePath(QStringLiteral("brelo-probe")), body);
    EnvironmentOverride path("PATH",
                             QFile::encodeName(QString(pathVariable).replace(QStringLiteral("@tools"), tools.path())));

    const std::optional<QString> tool = ToolLookup::findTool(QStringLiteral("brelo-probe"));
    QCOMPARE(tool.has_value(), found);
    if (found)
        QCOMPARE(*tool, expected);
}

void Module1Test::toolLookupPrefersTheProgramFolder()
{
    QTemporaryDir tools;
    writeExecutable(tools.filePath(QStringLiteral("txbeam")), "#!/bin/sh\nexit 0\n");
    EnvironmentOverride path("PATH", QFile::encodeName(tools.path()));
    const QString besideUs = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("txbeam"));
    QVERIFY2(QFile::exists(besideUs), "txbeam is built beside the tests");
    QCOMPARE(ToolLookup::findTool(QStringLiteral("txbeam")), std::optional<QString>(besideUs));
}

void Module1Test::runAndWaitPassesOneArgumentAndWaitsForTheEnd_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("status");
    QTest::newRow("plain, status 0") << "/tmp/R1B1.blc" << 0;
    QTest::newRow("blanks and quotes, status 255") << "/my signals/it's \"R1B1\".blc" << 255;
    QTest::newRow("shell characters, status 3") << "$(touch hacked); *.blc" << 3;
}

void Module1Test::runAndWaitPassesOneArgumentAndWaitsForTheEnd()
{
    QFETCH(QString, argument);
    QFETCH(int, status);
    WorkFolder work;
    ScriptedDialogs dialogs;
    QTemporaryDir tools;
    const QString log = tools.filePath(QStringLiteral("log"));
    // Reports its arguments, then takes a while before it ends.
    writeExecutable(
        tools.filePath(QStringLiteral("brelo-probe")),
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '%1'\n/bin/sleep 0.3\necho done >> '%1'\nexit %2\n")
            .arg(log)
            .arg(status)
            .toUtf8());
    EnvironmentOverride path("PATH", QFile::encodeName(tools.path()));

    bool eventsHandled = false;
    QTimer::singleShot(0, [&] { eventsHandled = Module1::ToolRunning(); });
    Module1::RunAndWait(QStringLiteral("brelo-probe"), argument, nullptr);

    QCOMPARE(QString::fromUtf8(readAll(log)), QStringLiteral("1\n%1\ndone\n").arg(argument));
    QVERIFY2(eventsHandled, "window events are handled while the tool runs");
    QVERIFY(!Module1::ToolRunning());
    QVERIFY(dialogs.messages.isEmpty());
    QVERIFY(!QFile::exists(work.filePath(QStringLiteral("hacked"))));
}

void Module1Test::runAndWaitReportsAToolThatCannotStart_data()
{
    QTest::addColumn<QByteArray>("body"); // empty: no such tool
    QTest::addColumn<QString>("named");
    QTest::newRow("not found") << QByteArray() << "brelo-probe";
    QTest::newRow("not a program it can run") << QByteArray("#!/nonexistent/interpreter\n") << "@tools/brelo-probe";
}

void Module1Test::runAndWaitReportsAToolThatCannotStart()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, named);
    WorkFolder work;
    ScriptedDialogs dialogs;
    QTemporaryDir tools;
    if (!body.isEmpty())
        writeExecutable(tools.filePath(QStringLiteral("brelo-probe")), body);
    EnvironmentOverride path("PATH", QFile::encodeName(tools.path()));

    QWidget asking; // the window whose action starts the tool
    Module1::RunAndWait(QStringLiteral("brelo-probe"), QStringLiteral("x.blc"), &asking);

    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages.first().parent, static_cast<const QWidget *>(&asking));
    const QString text = dialogs.messages.first().text;
    QVERIFY2(text.contains(QString(named).replace(QStringLiteral("@tools"), tools.path())), qPrintable(text));
    if (body.isEmpty()) {
        QVERIFY2(text.contains(QCoreApplication::applicationDirPath()), qPrintable(text));
        QVERIFY2(text.contains(tools.path()), qPrintable(text));
    }
    QCOMPARE(dialogs.messages.first().title, QStringLiteral("Brelo Control Software"));
    QVERIFY(!Module1::ToolRunning());
}

void Module1Test::aSecondToolWhileOneRunsIsRefused()
{
    WorkFolder work;
    ScriptedDialogs dialogs;
    QTemporaryDir tools;
    const QString log = tools.filePath(QStringLiteral("log"));
    writeExecutable(tools.filePath(QStringLiteral("brelo-probe")),
                    QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n/bin/sleep 0.5\n").arg(log).toUtf8());
    EnvironmentOverride path("PATH", QFile::encodeName(tools.path()));

    bool secondReturned = false;
    QTimer::singleShot(100, [&] {
        Module1::RunAndWait(QStringLiteral("brelo-probe"), QStringLiteral("second"), nullptr);
        secondReturned = Module1::ToolRunning(); // the first one still runs
    });
    Module1::RunAndWait(QStringLiteral("brelo-probe"), QStringLiteral("first"), nullptr);

    QVERIFY(secondReturned);
    QCOMPARE(readAll(log), QByteArray("first\n"));
}

void Module1Test::stopRunningToolEndsTheWait()
{
    WorkFolder work;
    ScriptedDialogs dialogs;
    QTemporaryDir tools;
    // Like a recorder that no IR ever reaches.
    writeExecutable(tools.filePath(QStringLiteral("brelo-probe")), "#!/bin/sh\nexec /bin/sleep 600\n");
    EnvironmentOverride path("PATH", QFile::encodeName(tools.path()));

    QTimer::singleShot(200, [] { Module1::StopRunningTool(); });
    Module1::RunAndWait(QStringLiteral("brelo-probe"), QStringLiteral("x.blc"), nullptr);

    QVERIFY(!Module1::ToolRunning());
    QVERIFY(dialogs.messages.isEmpty());
    Module1::StopRunningTool(); // nothing runs: no effect
}

void Module1Test::playCommandReportsAMissingSignal_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("click") << false;
    QTest::newRow("hold") << true;
}

void Module1Test::playCommandReportsAMissingSignal()
{
    QFETCH(bool, held);
    WorkFolder work;
    SimulatedPort port;
    ScriptedDialogs dialogs;

    const QString path = work.filePath(QStringLiteral("data/1/R1B1.blc"));
    if (held)
        Module1::HoldCommand(path, nullptr);
    else
        Module1::PlayCommand(path, nullptr);
    Module1::ReleaseHold(); // no hold runs: nothing to do

    QCOMPARE(dialogs.messages.size(), 1);
    const ScriptedDialogs::Message &shown = dialogs.messages.first();
    QCOMPARE(shown.text, QStringLiteral("Command does not exist"));
    QCOMPARE(shown.title, QStringLiteral("Command Not Found"));
    QCOMPARE(shown.icon, UserDialogs::Icon::Critical);
    QCOMPARE(shown.buttons, UserDialogs::Buttons::Ok);
    QCOMPARE(port.emitterLog(), QByteArray());
}

void Module1Test::playCommandPlaysOnTheDevice_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("samples");
    QTest::addColumn<bool>("sent");
    QTest::newRow("signal") << "data/735/R2B10.blc" << QByteArray("\x80\x00\x01", 3) << true;
    QTest::newRow("folder with blanks") << "my remotes/data/7/R1B1.blc" << QByteArray("\xA0\xFF", 2) << true;
    // The player refuses a file with nothing recorded in it rather than report it sent.
    QTest::newRow("empty signal") << "data/735/R1B2.blc" << QByteArray() << false;
}

void Module1Test::playCommandPlaysOnTheDevice()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, samples);
    QFETCH(bool, sent);
    WorkFolder work;
    SimulatedPort port;
    ScriptedDialogs dialogs;
    const QString path = work.writeFile(name, samples);

    Module1::PlayCommand(path, nullptr);

    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messageTexts().join(QLatin1Char('\n'))));
    QCOMPARE(port.emitterLog().toHex(), sent ? expectedEmitterWrites(samples).toHex() : QByteArray());
}

QTEST_MAIN(Module1Test)
#include "test_module1.moc"
