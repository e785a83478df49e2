// This program lies in a folder without rxbeam, and PATH names none.
#include "commands/module1.h"
#include "main/form1.h"
#include "record/form3.h"
#include "record/form5.h"
#include "scripted_dialogs.h"
#include "work_folder.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

class CaptureWithoutRecorderTest : public QObject
{
    Q_OBJECT

private slots:
    void theDialogsComeBack();
};

// Leaves one folder with a remote set but no recorder to find, then records button 5 and expects
// the attempt to end by itself with both dialogs usable.
void CaptureWithoutRecorderTest::theDialogsComeBack()
{
    WorkFolder work;
    QTemporaryDir emptyPath;
    // The path object is declared after emptyPath and so goes first, which keeps the folder in
    // place for as long as PATH names it.
    EnvironmentOverride path("PATH", QFile::encodeName(emptyPath.path()));
    ScriptedDialogs dialogs;
    QVERIFY(writeRemoteSet(work.filePath(QStringLiteral("remotes.blr")), sampleRemoteSet(QStringLiteral("735"))));
    QDir(work.path()).mkpath(QStringLiteral("data/735"));

    Form1 *main = Form1::instance();
    main->record_Click();
    Form5 *record = Form5::loadedInstance();
    QVERIFY(record && record->Option1->isChecked());
    record->b5->click();
    QVERIFY(Form3::isLoaded());
    // The click returns with the capture window still open; the failed start shows up later, from
    // the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(!Form3::isLoaded(), 30000);

    QVERIFY(record->isEnabled());
    QVERIFY(!Module1::ToolRunning());
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY2(dialogs.messages[0].text.contains(QStringLiteral("rxbeam")), qPrintable(dialogs.messages[0].text));
    // A failed start must not leave an empty recording behind, since the main window would have a
    // file to play.
    QVERIFY(!QFile::exists(work.filePath(QStringLiteral("data/735/R1B5.blc"))));

    Form1::unload();
    FormRegistry::destroyUnloaded();
}

QTEST_MAIN(CaptureWithoutRecorderTest)
#include "test_capture_without_recorder.moc"
