// The desktop program as a whole: how it ends when the session or a user
// tells it to stop.
#include "work_folder.h"

#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <csignal>

class ProgramEndTest : public QObject
{
    Q_OBJECT

private slots:
    void stopRequestEndsItCleanly_data();
    void stopRequestEndsItCleanly();
};

void ProgramEndTest::stopRequestEndsItCleanly_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void ProgramEndTest::stopRequestEndsItCleanly()
{
    QFETCH(int, signal);
    WorkFolder work;
    QProcess brelo;
    brelo.setProgram(QStringLiteral(BRELO_PROGRAM));
    brelo.setWorkingDirectory(work.path());
    brelo.setProcessChannelMode(QProcess::ForwardedChannels);
    brelo.start();
    QVERIFY(brelo.waitForStarted());
    // Its main window has loaded once the data folder is there.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(work.filePath(QStringLiteral("data"))).isDir(), 30000);

    ::kill(pid_t(brelo.processId()), signal);

    QVERIFY(brelo.waitForFinished(30000));
    QCOMPARE(brelo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(brelo.exitCode(), 0);
}

QTEST_MAIN(ProgramEndTest)
#include "test_program_end.moc"
