/*
 * Drives the Record Signal dialog (Form5) and the capture window (Form3) from the main window
 * (Form1), and checks what the user sees along with what ends up on disk. A test usually opens
 * Record Signal through openRecordSignal(), clicks a button there, and follows the capture until
 * it stores a file, fails or is closed. Work folder, simulated port and scripted dialogs are made
 * anew for each data row and outlive the forms, which cleanup() takes down first. While one window
 * waits for another it is disabled, so many checks look at isEnabled() to see where control has
 * gone.
 */
#include "commands/module1.h"
#include "config/form2.h"
#include "config/form4.h"
#include "main/form1.h"
#include "record/form3.h"
#include "record/form5.h"
#include "runtime/caption_button.h"
#include "runtime/stop_signals.h"
#include "scripted_dialogs.h"
#include "work_folder.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <functional>

namespace {

constexpr int kWaitMs = 30000; // generous: machines are shared and slow

// Gives an empty array for a missing file, which the tests use to expect "no file" and "old
// content" with one comparison.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray demoSignal()
{
    return fileBytes(QStringLiteral(BRELO_DEMO_SIGNAL));
}

// The captions sampleRemoteSet() is expected to give a remote: R2B1 to R2B12 for remote 2.
QStringList captionsOfRemote(int remote)
{
    QStringList captions;
    for (int slot = 1; slot <= 12; ++slot)
        captions.append(QStringLiteral("R%1B%2").arg(remote).arg(slot));
    return captions;
}

// What the buttons read when no remote set has been loaded.
QStringList designButtonCaptions()
{
    QStringList captions;
    for (int slot = 1; slot <= 12; ++slot)
        captions.append(QStringLiteral("Button %1").arg(slot));
    return captions;
}

QStringList captions(const Form5 *form)
{
    QStringList texts;
    for (int slot = 1; slot <= 12; ++slot)
        texts.append(form->button(slot)->text());
    return texts;
}

// Counts from 1 like the remotes; 0 means that none is chosen.
int selectedOption(const Form5 *form)
{
    for (int slot = 1; slot <= 3; ++slot)
        if (form->option(slot)->isChecked())
            return slot;
    return 0;
}

// Runs `action` once, from the event loop, a while after `condition` first
// holds: a user acting while a handler further up waits for the recorder.
void whenever(const std::function<bool()> &condition, const std::function<void()> &action)
{
    constexpr int kSettleMs = 300; // lets the recorder reach its wait for IR
    // Without a parent, the timer outlives this function and deletes itself once the condition has
    // held.
    auto *poll = new QTimer;
    poll->setInterval(10);
    // Everything is captured by value because the arguments are gone by the first tick. What the
    // caller's own lambdas hold by reference must live until `action` has run.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, condition, action] {
        if (!condition())
            return;
        // Stopped at once, so that a second tick can't schedule the action again before the
        // deletion takes place.
        poll->stop();
        poll->deleteLater();
        // Not tied to a form, so the action still runs if windows close during the delay.
        QTimer::singleShot(kSettleMs, action);
    });
    poll->start();
}

} // namespace

class RecordDialogsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void recordEntry_data();
    void recordEntry();
    void recordSignalOpensOnTheCurrentRemote_data();
    void recordSignalOpensOnTheCurrentRemote();
    void choosingAnotherRemoteChangesOnlyTheCaptions();
    void closingRecordSignal_data();
    void closingRecordSignal();

    void buttonClickOpensTheCaptureForItsFile_data();
    void buttonClickOpensTheCaptureForItsFile();
    void overwriteQuestion_data();
    void overwriteQuestion();
    void capture_data();
    void capture();
    void closingTheCapture_data();
    void closingTheCapture();

    void escapeClosesEachDialog_data();
    void escapeClosesEachDialog();
    void tabbingIntoTheRemotesFocusesTheChosenOne_data();
    void tabbingIntoTheRemotesFocusesTheChosenOne();
    void longCaptionsAreCutAtTheEnd();

private:
    // Main window on a remote set numbered 735 with its set folder, showing
    // remote `remote`, and the Record Signal dialog opened from it.
    Form5 *openRecordSignal(int remote);
    QString signalPath(int remote, int button) const;

    std::unique_ptr<WorkFolder> m_work;
    std::unique_ptr<SimulatedPort> m_port;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
};

// Runs before each data row but after the _data function, so those tables can't use the work
// folder's path.
void RecordDialogsTest::init()
{
    m_work = std::make_unique<WorkFolder>();
    m_port = std::make_unique<SimulatedPort>();
    m_dialogs = std::make_unique<ScriptedDialogs>();
    QVERIFY(m_work->isValid());
    // A recorder that sees no signal gives up after 1 second, which is the number in the expected
    // reports. A test may set a longer wait before it starts a capture.
    qputenv("BRELO_RX_TIMEOUT", "1");
}

// The order matters: closing the forms ends a running capture, the recorder must be gone before
// its files and device are, and the form objects are destroyed only when no handler can still be
// waiting in one of them.
void RecordDialogsTest::cleanup()
{
    FormRegistry::unloadAll();
    QTRY_VERIFY_WITH_TIMEOUT(!Module1::ToolRunning(), kWaitMs);
    FormRegistry::destroyUnloaded();
    // Also clears the 600 that closingTheCapture() sets, so it doesn't reach the next row.
    qunsetenv("BRELO_RX_TIMEOUT");
    m_dialogs.reset();
    m_port.reset();
    m_work.reset();
}

// The set file is written before the main window is created, so the window can load set 735 as it
// starts. Returns nullptr if the file can't be written or the dialog did not open.
Form5 *RecordDialogsTest::openRecordSignal(int remote)
{
    if (!writeRemoteSet(m_work->filePath(QStringLiteral("remotes.blr")), sampleRemoteSet(QStringLiteral("735"))))
        return nullptr;
    QDir(m_work->path()).mkpath(QStringLiteral("data/735"));
    Form1 *main = Form1::instance();
    // Text4 holds the number of the current remote, and 0 stands for none. Setting it directly
    // leaves the main window's captions as they were.
    main->Text4->setText(QString::number(remote));
    main->record->trigger();
    return Form5::loadedInstance();
}

QString RecordDialogsTest::signalPath(int remote, int button) const
{
    // Built on the current directory, which must be the work folder for this path to match the
    // files written through m_work.
    return QDir::currentPath() + QStringLiteral("/data/735/R%1B%2.blc").arg(remote).arg(button);
}

// A text that is not a plain number gets the hint, and so does "0". "00" is the odd one: it
// neither gives the hint nor opens the dialog. "0735" counts as a set number in spite of its zero.
void RecordDialogsTest::recordEntry_data()
{
    QTest::addColumn<QString>("text2");
    QTest::addColumn<bool>("hint");
    QTest::addColumn<bool>("opens");
    QTest::newRow("no set") << "0" << true << false;
    QTest::newRow("reads as zero") << "00" << false << false;
    QTest::newRow("empty") << "" << true << false;
    QTest::newRow("not a number") << "abc" << true << false;
    QTest::newRow("not plain digits") << "1e3" << true << false;
    QTest::newRow("set") << "735" << false << true;
    QTest::newRow("set with a leading zero") << "0735" << false << true;
}

// No set file exists here, so what happens depends on the text put into Text2.
void RecordDialogsTest::recordEntry()
{
    QFETCH(QString, text2);
    QFETCH(bool, hint);
    QFETCH(bool, opens);
    Form1 *main = Form1::instance();
    main->Text2->setText(text2);
    main->record->trigger();

    if (hint) {
        QCOMPARE(m_dialogs->messages.size(), 1);
        QCOMPARE(m_dialogs->messages[0].text, QStringLiteral("Please create a remote before recording a signal"));
        QCOMPARE(m_dialogs->messages[0].title, QStringLiteral("Brelo Control Software"));
        QCOMPARE(m_dialogs->messages[0].icon, UserDialogs::Icon::None);
        QCOMPARE(m_dialogs->messages[0].buttons, UserDialogs::Buttons::Ok);
    } else {
        QCOMPARE(m_dialogs->messageTexts(), QStringList());
    }
    QCOMPARE(Form5::isLoaded(), opens);
    // The `opens &&` comes first because there is no loaded form to ask when the dialog should
    // stay closed.
    QCOMPARE(opens && Form5::loadedInstance()->isVisible(), opens);
    QCOMPARE(main->isEnabled(), !opens);
}

// Where a remote is chosen and the file exists, the captions come from the file. Without a current
// remote they are taken over from the main window, which last showed remote 3.
void RecordDialogsTest::recordSignalOpensOnTheCurrentRemote_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QString>("text4");
    QTest::addColumn<int>("option");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("remote 2") << true << "2" << 2 << captionsOfRemote(2);
    QTest::newRow("remote 3") << true << "3" << 3 << captionsOfRemote(3);
    QTest::newRow("remote 1") << true << "1" << 1 << captionsOfRemote(1);
    // The main window's captions: those of the remote it showed last.
    QTest::newRow("no remote") << true << "0" << 0 << captionsOfRemote(3);
    QTest::newRow("no file") << false << "2" << 2 << designButtonCaptions();
}

void RecordDialogsTest::recordSignalOpensOnTheCurrentRemote()
{
    QFETCH(bool, fileExists);
    QFETCH(QString, text4);
    QFETCH(int, option);
    QFETCH(QStringList, expected);
    if (fileExists)
        QVERIFY(
            writeRemoteSet(m_work->filePath(QStringLiteral("remotes.blr")), sampleRemoteSet(QStringLiteral("735"))));
    Form1 *main = Form1::instance();
    // Gives the main window the captions of remote 3, so that rows 1 and 2 can tell captions read
    // for their remote from captions copied from the main window.
    if (fileExists)
        main->rem3_Click();
    // Without a file nothing has filled in a set number, and the dialog would not open.
    main->Text2->setText(QStringLiteral("735"));
    // Comes after the click on remote 3, so the number of the data row is the one that stands.
    main->Text4->setText(text4);
    main->record_Click();

    Form5 *form = Form5::loadedInstance();
    QVERIFY(form);
    QCOMPARE(selectedOption(form), option);
    QCOMPARE(captions(form), expected);
    QCOMPARE(m_dialogs->messageTexts(), QStringList());
}

void RecordDialogsTest::choosingAnotherRemoteChangesOnlyTheCaptions()
{
    Form5 *form = openRecordSignal(2);
    QVERIFY(form);
    Form1 *main = Form1::instance();
    const QStringList mainCaptions = {main->B1->text(), main->b12->text()};

    // Clicks at the left edge, on the round mark: a radio button reacts only on its mark and text,
    // and the middle of a wide one may be empty.
    QTest::mouseClick(form->Option3, Qt::LeftButton, {}, QPoint(4, form->Option3->height() / 2));
    QCOMPARE(selectedOption(form), 3);
    QCOMPARE(captions(form), captionsOfRemote(3));
    // The choice belongs to the dialog; the main window's current remote stays 2.
    QCOMPARE(main->Text4->text(), QStringLiteral("2"));
    QCOMPARE((QStringList{main->B1->text(), main->b12->text()}), mainCaptions);
}

void RecordDialogsTest::closingRecordSignal_data()
{
    QTest::addColumn<bool>("byDone");
    QTest::newRow("Done") << true;
    QTest::newRow("close box") << false;
}

// Both ways out must unload the dialog and give the main window back. A dialog that was merely
// hidden would still count as loaded.
void RecordDialogsTest::closingRecordSignal()
{
    QFETCH(bool, byDone);
    Form5 *form = openRecordSignal(1);
    QVERIFY(form);
    QVERIFY(!Form1::instance()->isEnabled());
    if (byDone)
        QTest::mouseClick(form->Command1, Qt::LeftButton);
    else
        form->close();
    QVERIFY(!Form5::isLoaded());
    QVERIFY(Form1::instance()->isEnabled());
    // Opened again, it starts from its design values.
    Form1::instance()->record_Click();
    QVERIFY(Form5::isLoaded());
    // Text4 still says 1, so the reopened dialog chooses remote 1 again.
    QCOMPARE(selectedOption(Form5::instance()), 1);
}

void RecordDialogsTest::buttonClickOpensTheCaptureForItsFile_data()
{
    QTest::addColumn<int>("remote"); // 0: no remote chosen
    QTest::addColumn<int>("button");
    QTest::newRow("remote 1, button 1") << 1 << 1;
    QTest::newRow("remote 2, button 10") << 2 << 10;
    QTest::newRow("remote 3, button 12") << 3 << 12;
    QTest::newRow("no remote chosen") << 0 << 5;
}

// The click passes the target path to the capture window in its hidden Text1, so the path can be
// checked there before anything is recorded.
void RecordDialogsTest::buttonClickOpensTheCaptureForItsFile()
{
    QFETCH(int, remote);
    QFETCH(int, button);
    Form5 *form = openRecordSignal(remote);
    QVERIFY(form);
    QTest::mouseClick(form->button(button), Qt::LeftButton);

    if (remote == 0) {
        // A first session has no current remote: the click says what is missing.
        QCOMPARE(m_dialogs->messages.size(), 1);
        // Only the start of the text is fixed here.
        QVERIFY(m_dialogs->messages[0].text.startsWith(QStringLiteral("Select a remote first")));
        QCOMPARE(m_dialogs->messages[0].title, QStringLiteral("Brelo Control Software"));
        QCOMPARE(m_dialogs->messages[0].parent, form);
        QVERIFY(!Form3::isLoaded());
        QVERIFY(form->isEnabled());
        // The refused click must change nothing: no remote gets chosen, in the dialog or in the
        // main window.
        QCOMPARE(selectedOption(form), 0);
        QCOMPARE(Form1::instance()->Text4->text(), QStringLiteral("0"));
        return;
    }
    QCOMPARE(m_dialogs->messageTexts(), QStringList());
    Form3 *capture = Form3::loadedInstance();
    QVERIFY(capture);
    QVERIFY(capture->isVisible());
    QCOMPARE(capture->windowTitle(), QStringLiteral("Waiting for User Input"));
    QCOMPARE(capture->Label1->text(), QStringLiteral("Waiting for a button to be pressed."));
    QCOMPARE(capture->Label2->text(),
             QStringLiteral("Point your remote at the Brelo and press the button you want to assing to:"));
    // isHidden() is true only for a widget hidden itself, so this doesn't depend on whether its
    // window is showing.
    QVERIFY(capture->Text1->isHidden());
    QCOMPARE(capture->Text1->text(), signalPath(remote, button));
    QVERIFY(!form->isEnabled());
}

void RecordDialogsTest::overwriteQuestion_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<UserDialogs::Answer>("answer");
    QTest::addColumn<bool>("captures");
    QTest::newRow("no file") << false << UserDialogs::Answer::Yes << true;
    QTest::newRow("file, Yes") << true << UserDialogs::Answer::Yes << true;
    QTest::newRow("file, No") << true << UserDialogs::Answer::No << false;
}

// The checks run right after the click, before the event loop can start the recorder, so the old
// content must still be there even when the answer was Yes.
void RecordDialogsTest::overwriteQuestion()
{
    QFETCH(bool, exists);
    QFETCH(UserDialogs::Answer, answer);
    QFETCH(bool, captures);
    Form5 *form = openRecordSignal(2);
    QVERIFY(form);
    const QString path = signalPath(2, 4);
    if (exists)
        m_work->writeFile(QStringLiteral("data/735/R2B4.blc"), "old");
    // Queued before the click because the question is asked and answered inside it. In the row
    // without a file it stays unused.
    m_dialogs->answers.enqueue(answer);
    form->b4->click();

    if (exists) {
        QCOMPARE(m_dialogs->messages.size(), 1);
        QCOMPARE(m_dialogs->messages[0].text, QStringLiteral("Do you want to overwrite the command ?"));
        QCOMPARE(m_dialogs->messages[0].title, QStringLiteral("Brelo Control Software"));
        QCOMPARE(m_dialogs->messages[0].buttons, UserDialogs::Buttons::YesNo);
        QCOMPARE(m_dialogs->messages[0].icon, UserDialogs::Icon::None);
    } else {
        QCOMPARE(m_dialogs->messageTexts(), QStringList());
    }
    QCOMPARE(Form3::isLoaded(), captures);
    QCOMPARE(form->isEnabled(), !captures);
    if (captures)
        QCOMPARE(Form3::loadedInstance()->Text1->text(), path);
    // Asking never touches the file.
    QCOMPARE(fileBytes(path), exists ? QByteArray("old") : QByteArray());
}

// The @ in a cause stands for the work folder, which does not exist yet when this table is built;
// capture() fills it in.
void RecordDialogsTest::capture_data()
{
    QTest::addColumn<bool>("signal"); // the device's receiver sees the demo remote
    QTest::addColumn<bool>("oldFile");
    QTest::addColumn<bool>("setFolder");
    QTest::addColumn<QString>("cause"); // in the report after the capture; "" for no report
    QTest::newRow("signal, new file") << true << false << true << "";
    QTest::newRow("signal, replaces the old file") << true << true << true << "";
    QTest::newRow("nothing received") << false << false << true << "no IR signal within 1 seconds";
    QTest::newRow("nothing received, the old file stays") << false << true << true << "no IR signal within 1 seconds";
    // A remote set made elsewhere: its number names no folder here.
    QTest::newRow("set folder missing") << true << false << false << "the set folder @/data/735 does not exist";
}

// Lets the recorder run to its end and checks the file, the windows and the messages. With
// `signal` false the receiver gets no samples, and the recorder times out.
void RecordDialogsTest::capture()
{
    QFETCH(bool, signal);
    QFETCH(bool, oldFile);
    QFETCH(bool, setFolder);
    QFETCH(QString, cause);
    if (signal)
        m_port->setReceiverSamples(demoSignal());
    Form5 *form = openRecordSignal(1);
    QVERIFY(form);
    const QString path = signalPath(1, 7);
    if (oldFile)
        m_work->writeFile(QStringLiteral("data/735/R1B7.blc"), "old");
    // Removed only now, because openRecordSignal() creates the folder.
    if (!setFolder)
        QVERIFY(QDir(m_work->filePath(QStringLiteral("data/735"))).removeRecursively());
    // Collects over all messages whether the capture window was open. The overwrite question
    // counts as well, and it comes before that window is loaded.
    bool captureShownWithReport = false;
    m_dialogs->onMessage = [&captureShownWithReport](const ScriptedDialogs::Message &) {
        captureShownWithReport = captureShownWithReport || Form3::isLoaded();
    };
    form->b7->click();
    QVERIFY(Form3::isLoaded());
    QVERIFY(!form->isEnabled());

    QTRY_VERIFY_WITH_TIMEOUT(!Form3::isLoaded(), kWaitMs);
    QVERIFY(!Module1::ToolRunning());
    QVERIFY(form->isEnabled());
    QVERIFY(Form5::isLoaded());
    // Record Signal is still open after a capture, so the main window has to stay disabled.
    QVERIFY(!Form1::instance()->isEnabled());
    const QByteArray recorded = fileBytes(path);
    if (cause.isEmpty()) {
        QVERIFY(!recorded.isEmpty());
        // Not empty would also be true of the old content, so the replacement is checked
        // separately.
        QVERIFY(recorded != "old");
        QVERIFY(QFile::exists(path + QStringLiteral(".timing")));
    } else {
        // A failed capture leaves the path as it was: old content if there was a file, and no new
        // file if there was none.
        QCOMPARE(recorded, oldFile ? QByteArray("old") : QByteArray());
        QCOMPARE(QFile::exists(path), oldFile);
    }

    // Apart from the question before an overwrite, one report when nothing
    // was stored, over the Record Signal dialog.
    QStringList texts = m_dialogs->messageTexts();
    // Takes the question off the list, so what follows is the same with and without an old file.
    if (oldFile)
        QCOMPARE(texts.takeFirst(), QStringLiteral("Do you want to overwrite the command ?"));
    if (cause.isEmpty()) {
        QCOMPARE(texts, QStringList());
        return;
    }
    QCOMPARE(texts.size(), 1);
    // Compares the start of the report only; more text may follow the cause.
    QVERIFY2(texts[0].startsWith(QStringLiteral("No signal was recorded: ") + cause.replace('@', m_work->path())),
             qPrintable(texts[0]));
    const ScriptedDialogs::Message &report = m_dialogs->messages.last();
    QCOMPARE(report.title, QStringLiteral("Brelo Control Software"));
    QCOMPARE(report.buttons, UserDialogs::Buttons::Ok);
    QCOMPARE(report.parent, form);
    // The capture window has gone before the report comes up.
    QVERIFY(!captureShownWithReport);
}

void RecordDialogsTest::closingTheCapture_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("before the recorder starts") << "before";
    QTest::newRow("while it records") << "recording";
    QTest::newRow("main window unloaded while it records") << "exit";
    // The desktop session ends, or the program is told to stop.
    QTest::newRow("SIGTERM while it records") << "SIGTERM";
    QTest::newRow("SIGHUP while it records") << "SIGHUP";
}

// Closes a capture before or during recording and expects the old file to survive and no report to
// appear. In the rows that end the program, the main window's unloading has to take the other
// windows and the recorder with it.
void RecordDialogsTest::closingTheCapture()
{
    QFETCH(QString, when);
    // The data row's name decides: "exit" and names beginning with "SIG" end the program, the
    // other two close just the capture window.
    const bool programEnds = when == QLatin1String("exit") || when.startsWith(QLatin1String("SIG"));
    // As the program sets it up: a stop request ends it as its Exit entry does.
    StopSignals stops([](int) { Form1::unload(); });
    QVERIFY(stops.isActive());
    // Before: a signal waits at the receiver, so a recorder started after all
    // would replace the file. While: none arrives, and the recorder would wait
    // far longer than the test.
    if (when == QLatin1String("before"))
        m_port->setReceiverSamples(demoSignal());
    else
        qputenv("BRELO_RX_TIMEOUT", "600");
    Form5 *form = openRecordSignal(3);
    QVERIFY(form);
    const QString path = signalPath(3, 2);
    // With a file in place the click asks about overwriting. No answer is queued, and the test
    // relies on the capture going ahead all the same.
    m_work->writeFile(QStringLiteral("data/735/R3B2.blc"), "old");

    if (when == QLatin1String("before")) {
        form->b2->click();
        QVERIFY(Form3::isLoaded());
        // Closes the window within the start delay, so the pending start must be given up.
        Form3::loadedInstance()->close();
        // Long past the moment the recorder would have started.
        QTest::qWait(3 * Form3::kStartDelayMs);
        QVERIFY(!Module1::ToolRunning());
    } else {
        bool acted = false;
        // Set up before the click, since the recorder starts and is waited for inside the
        // program's own handlers. The lambda may hold `acted` by reference because the test waits
        // for it to be set.
        whenever([] { return Module1::ToolRunning(); },
                 [&acted, when] {
                     acted = true;
                     if (when == QLatin1String("exit"))
                         Form1::unload();
                     else if (when == QLatin1String("SIGTERM"))
                         ::raise(SIGTERM);
                     else if (when == QLatin1String("SIGHUP"))
                         ::raise(SIGHUP);
                     else
                         Form3::loadedInstance()->close();
                 });
        form->b2->click();
        QTRY_VERIFY_WITH_TIMEOUT(acted, kWaitMs);
        // The recorder would wait 600 seconds and the test waits 30, so passing means that closing
        // stopped it and not its own timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!Module1::ToolRunning(), kWaitMs);
    }

    QVERIFY(!Form3::isLoaded());
    if (programEnds) {
        QVERIFY(!Form5::isLoaded());
        QVERIFY(!Form1::isLoaded());
    } else {
        QVERIFY(Form5::isLoaded());
        QVERIFY(form->isEnabled());
    }
    QCOMPARE(fileBytes(path), QByteArray("old"));
    // The user ended the capture on purpose, so there is no "No signal was recorded" message, just
    // the question from the start.
    QCOMPARE(m_dialogs->messageTexts(), QStringList{QStringLiteral("Do you want to overwrite the command ?")});
    // The wait has ended and the timer step has run out on an unloaded form.
    QTest::qWait(50);
    QVERIFY(!Form3::isLoaded());
}

// "eremote" and "ebutton" are also the object names of the main window's actions, by which the
// test finds them.
void RecordDialogsTest::escapeClosesEachDialog_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("Remote Configuration") << "eremote";
    QTest::newRow("Edit Buttons") << "ebutton";
    QTest::newRow("Record Signal") << "record";
    QTest::newRow("capture") << "capture";
}

void RecordDialogsTest::escapeClosesEachDialog()
{
    QFETCH(QString, dialog);
    // A signal waits at the receiver: a capture that went on would store it.
    m_port->setReceiverSamples(demoSignal());
    // All rows begin with Record Signal open. It is the window under test in one row, opens the
    // capture in another, and is closed again in the other two.
    Form5 *record = openRecordSignal(1);
    QVERIFY(record);
    Form1 *main = Form1::instance();
    if (dialog == QLatin1String("capture")) {
        record->b6->click();
    } else if (dialog != QLatin1String("record")) {
        // Done comes first because the main window is disabled while this dialog is open.
        record->Command1->click();
        main->findChild<QAction *>(dialog)->trigger();
    }
    // The form loaded last is the one on top, which saves naming each form class.
    QWidget *window = FormRegistry::loadedForms().last();
    QVERIFY(window != main);
    // Keys go to the active window, so it must be active before Esc is sent.
    QVERIFY(QTest::qWaitForWindowActive(window));
    // Unsaved work goes with Esc as with Done.
    if (auto *box = window->findChild<QLineEdit *>(); box && box->isVisible())
        QTest::keyClicks(box, QStringLiteral("typed"));

    QTest::keyClick(window, Qt::Key_Escape);

    QVERIFY(!FormRegistry::loadedForms().contains(window));
    if (dialog == QLatin1String("capture")) {
        QVERIFY(record->isEnabled());
        // Three times the start delay: a start that Esc had failed to cancel would have happened
        // by now, and with a signal waiting it would store a file.
        QTest::qWait(3 * Form3::kStartDelayMs);
        QVERIFY(!Module1::ToolRunning());
        QVERIFY(!QFile::exists(signalPath(1, 6)));
    } else {
        QVERIFY(main->isEnabled());
    }
    // Text typed just before is dropped without a question.
    QCOMPARE(m_dialogs->messageTexts(), QStringList());
}

void RecordDialogsTest::tabbingIntoTheRemotesFocusesTheChosenOne_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<int>("chosen"); // 0: none
    QTest::newRow("Record Signal, remote 3") << "record" << 3;
    QTest::newRow("Record Signal, remote 2") << "record" << 2;
    QTest::newRow("Record Signal, none chosen") << "record" << 0;
    QTest::newRow("Edit Buttons, remote 2") << "ebutton" << 2;
    QTest::newRow("Edit Buttons, remote 1") << "ebutton" << 1;
}

// The three remotes act as one stop in the tab order: going back from the first button must land
// on the chosen remote, and one Tab must lead out again.
void RecordDialogsTest::tabbingIntoTheRemotesFocusesTheChosenOne()
{
    QFETCH(QString, dialog);
    QFETCH(int, chosen);
    Form5 *record = openRecordSignal(chosen);
    QVERIFY(record);
    QWidget *window = record;
    QList<QRadioButton *> options{record->Option1, record->Option2, record->Option3};
    QWidget *after = record->B1; // next in the tab order
    if (dialog == QLatin1String("ebutton")) {
        record->Command1->click();
        Form1::instance()->ebutton->trigger();
        Form4 *buttons = Form4::loadedInstance();
        window = buttons;
        options = {buttons->Option1, buttons->Option2, buttons->Option3};
        after = buttons->B1;
        // Edit Buttons gets its remote by a click here, while Record Signal took it from the main
        // window as it opened.
        if (chosen)
            QTest::mouseClick(options[chosen - 1], Qt::LeftButton, {}, QPoint(4, options[chosen - 1]->height() / 2));
    }
    QVERIFY(QTest::qWaitForWindowActive(window));
    // With none chosen, the first remote takes the focus.
    QWidget *expected = options[chosen ? chosen - 1 : 0];

    // Starts just behind the group, so a single step back enters it.
    after->setFocus();
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), expected);
    QTest::keyClick(expected, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), after);
    // The arrow keys still move within the group, and the stop moves along.
    if (chosen == 2) {
        // From remote 2, index 1, the Right key moves to remote 3 and chooses it. Entering the
        // group once more must then land on index 2, not on the earlier choice.
        QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
        QTest::keyClick(options[1], Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), options[2]);
        QVERIFY(options[2]->isChecked());
        after->setFocus();
        QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), options[2]);
    }
}

void RecordDialogsTest::longCaptionsAreCutAtTheEnd()
{
    const QString caption = QStringLiteral("Lautst\u00e4rke vorne rechts");
    RemoteSet set = sampleRemoteSet(QStringLiteral("735"));
    // Both indexes count from 0, so this is button 2 of remote 1, b2 in both windows.
    set.buttonCaptions[0][1] = caption;
    QVERIFY(writeRemoteSet(m_work->filePath(QStringLiteral("remotes.blr")), set));
    Form1 *main = Form1::showForm();
    main->record->trigger();
    Form5 *record = Form5::loadedInstance();
    QVERIFY(record);

    for (QPushButton *button : {main->b2, record->b2}) {
        auto *shown = qobject_cast<CaptionButton *>(button);
        // The cast gives null for a button of another class, and the lines below use the result.
        QVERIFY(shown);
        // text() must stay whole although less is drawn, since other code reads captions from it.
        QCOMPARE(shown->text(), caption);
        QVERIFY2(shown->shownText().endsWith(QChar(0x2026)), qPrintable(shown->shownText()));
        // Without its last character, the ellipsis, the drawn text must be the beginning of the
        // caption. A cut in the middle or at the front would fail here.
        QVERIFY(caption.startsWith(shown->shownText().chopped(1)));
        QCOMPARE(shown->captionToolTip(), caption);
    }
}

QTEST_MAIN(RecordDialogsTest)
#include "test_record_dialogs.moc"
