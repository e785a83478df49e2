/*
 * Qt Test suite that drives the main window through its buttons, menu entries and tray handler,
 * and checks what ends up in its widgets, in the dialogs and on the emitter. A test that needs the
 * window first sets up a WorkFolder and a ScriptedDialogs, plus a SimulatedPort where playback
 * matters, then writes its files, and only then creates Form1, because start-up already reads the
 * folder and may report problems. In these tests Text1 holds the path of the remote-set file,
 * Text2 the set number and Text4 the current remote, "0" meaning none. The window is a single
 * shared instance, so cleanup() unloads and destroys it after each data row.
 */
#include "about/frm_about.h"
#include "brelo/signal/protocols.h"
#include "brelo/signal/samples.h"
#include "commands/module1.h"
#include "main/form1.h"
#include "main/web_site.h"
#include "scripted_dialogs.h"
#include "store/data_paths.h"
#include "work_folder.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

#include <sys/stat.h>

// A window of the program that leaves the main window enabled.
class OtherWindow : public QWidget, public SingleForm<OtherWindow>
{};

namespace {

// Slots are numbered from 1, so the caption of slot n is at index n - 1 of the list. The order
// matches captionsOfRemote() and designButtonCaptions(), which lets the tests compare whole lists
// at once.
QStringList buttonCaptions(const Form1 *form)
{
    QStringList captions;
    for (int slot = 1; slot <= 12; ++slot)
        captions.append(form->button(slot)->text());
    return captions;
}

QStringList remoteCaptions(const Form1 *form)
{
    return {form->rem1->text(), form->rem2->text(), form->rem3->text()};
}

// The captions a window keeps while no remote set has been read: "Button 1" to "Button 12". Tests
// use them to show that a failed or missing load left the buttons alone.
QStringList designButtonCaptions()
{
    QStringList captions;
    for (int slot = 1; slot <= 12; ++slot)
        captions.append(QStringLiteral("Button %1").arg(slot));
    return captions;
}

// Captions expected from sampleRemoteSet(): remote 2, slot 10 gives "R2B10". The remote's number
// is part of each caption, so showing the wrong remote's buttons cannot pass unnoticed.
QStringList captionsOfRemote(int remote)
{
    QStringList captions;
    for (int slot = 1; slot <= 12; ++slot)
        captions.append(QStringLiteral("R%1B%2").arg(remote).arg(slot));
    return captions;
}

// Remote entry texts before a set is read; the next list is what the sample set puts in their
// place.
const QStringList kDesignRemotes{"remote1", "remote2", "remote3"};
const QStringList kSampleRemotes{"Remote 1", "Remote 2", "Remote 3"};

// A file that exists but holds no records and cannot be opened as a
// remote-set file, whoever runs the test.
QString makeUnopenableFile(const QString &path)
{
    // mkfifo() fails if the name is already taken, and the result is then an empty string, so
    // callers check for that before going on. A plain file without read permission would not do,
    // since root can open it anyway.
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
}

// A NEC press held for two repeats, recorded every 10 us: its frame, the repeat code, and
// the samples of the whole recording.
struct HeldNecPress
{
    std::vector<std::uint32_t> frameUs = brelo::signal::encodeFrame(brelo::signal::Protocol::Nec, 0x20, 0x10);
    std::vector<std::uint32_t> repeatUs = brelo::signal::encodeFrame(brelo::signal::Protocol::NecRepeat, 0, 0);
    // Has to agree with the sample_period_us=10 that the hold test writes to the timing file; the
    // sample counts on both sides of the comparison are computed from it.
    static constexpr std::uint32_t kPeriodUs = 10;

    QByteArray samples() const
    {
        std::vector<std::uint32_t> us = frameUs;
        // Length of the latest burst in microseconds. It starts as the whole frame and becomes the
        // repeat code's length after the first repeat, since each gap is measured from the start
        // of the burst before it.
        std::uint32_t last = 0;
        for (const std::uint32_t d : frameUs)
            last += d;
        for (int i = 0; i < 2; ++i) {
            // Bursts start 108 ms apart, so the gap is what the last burst left of that: after a
            // frame of 67500 us it is 40500 us. The values are unsigned, so a burst longer than
            // 108000 us would wrap to a huge gap.
            us.push_back(108000 - last);
            us.insert(us.end(), repeatUs.begin(), repeatUs.end());
            last = repeatUs[0] + repeatUs[1] + repeatUs[2];
        }
        std::vector<brelo::signal::Run> runs;
        // Even positions are emitter on, odd ones off. This holds across the joins only because
        // the frame and the repeat code each have an odd number of durations, which puts every gap
        // at an odd position. A duration of 9000 us becomes a run of 900 samples; a remainder
        // below 10 us is dropped.
        for (std::size_t i = 0; i < us.size(); ++i)
            runs.push_back({i % 2 == 0, us[i] / kPeriodUs});
        const std::vector<std::uint8_t> bytes = brelo::signal::packRuns(runs);
        return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    }
    // The emitter's writes for durations, one per sample.
    static QByteArray writesOf(const std::vector<std::uint32_t> &us)
    {
        QByteArray writes;
        // Same alternation and the same rounding down as in samples(), written out as one byte per
        // sample: 560 us at an even position gives 56 bytes of 1. Each list starts again with the
        // emitter on, so the frame and the repeat code are converted separately.
        for (std::size_t i = 0; i < us.size(); ++i)
            writes.append(QByteArray(qsizetype(us[i] / kPeriodUs), char(i % 2 == 0 ? 1 : 0)));
        return writes;
    }
    // What a hold of `units` repeat units writes: the lead, then each unit, the emitter
    // off after each frame and at the end.
    QByteArray holdWrites(qsizetype units) const
    {
        // The cast to char matters: it appends one zero byte, the write that turns the emitter
        // off.
        QByteArray writes = writesOf(frameUs) + char(0);
        for (qsizetype i = 0; i < units; ++i)
            writes += writesOf(repeatUs) + char(0);
        return writes + char(0);
    }
    // The repeat units a hold log holds, or -1 when it is no hold's.
    qsizetype unitsIn(const QByteArray &log) const
    {
        // Inverts the length of holdWrites(): one unit is the repeat code plus its off write, and
        // the 2 stands for the off write after the frame and the one at the end. With a frame of
        // 6000 writes and a repeat code of 1181, a log of 8366 leaves 2364, which is 2 units of
        // 1182.
        const qsizetype unit = writesOf(repeatUs).size() + 1;
        const qsizetype rest = log.size() - writesOf(frameUs).size() - 2;
        // An empty log makes the rest negative and gives -1. Only the length is looked at, so the
        // caller must still compare the bytes with holdWrites() for the number found.
        return rest >= 0 && rest % unit == 0 ? rest / unit : -1;
    }
};

} // namespace

// Qt Test runs the private slots in the order declared and calls a slot's _data partner first to
// get its rows. Each row is a separate run followed by cleanup(), so no test may count on what
// another left behind.
class Form1Test : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void startUp_data();
    void startUp();
    void startUpReportsWhatItCannotDo_data();
    void startUpReportsWhatItCannotDo();
    void buttonsFollowTheDesignGrid();

    void clickPlaysTheButtonsSignal_data();
    void clickPlaysTheButtonsSignal();
    void holdingAButtonRepeatsItUntilRelease_data();
    void holdingAButtonRepeatsItUntilRelease();

    void remoteEntriesShowThatRemote_data();
    void remoteEntriesShowThatRemote();
    void remoteEntryWithoutAFileAsksForOne();
    void open_data();
    void open();

    void minimizeWithoutATrayKeepsAWayBack();
    void trayEventShowsTheWindowAsItWas();
    void disabledWindowTakesNoCommands_data();
    void disabledWindowTakesNoCommands();
    void exitUnloadsEveryWindow_data();
    void exitUnloadsEveryWindow();
    void closingWhileADialogIsOpenIsRefused_data();
    void closingWhileADialogIsOpenIsRefused();
    void webSiteOpensTheAddress();
    void webSiteAddressFromSetting_data();
    void webSiteAddressFromSetting();
};

// Runs after the test function has returned, when its WorkFolder, ScriptedDialogs and
// SimulatedPort are already gone. Unloading comes first because the second call destroys the forms
// that were unloaded. Without both, the next row would get the old window with the old paths and
// captions from instance().
void Form1Test::cleanup()
{
    FormRegistry::unloadAll();
    FormRegistry::destroyUnloaded();
}

void Form1Test::startUp_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("text2");
    QTest::addColumn<QString>("text4");
    QTest::addColumn<QStringList>("remotes");
    QTest::addColumn<QStringList>("buttons");
    // With no remotes.blr there is no current remote, and the window keeps its design captions.
    QTest::newRow("empty folder") << "empty"
                                  << "0"
                                  << "0" << kDesignRemotes << designButtonCaptions();
    QTest::newRow("data is a file") << "data file"
                                    << "0"
                                    << "0" << kDesignRemotes << designButtonCaptions();
    QTest::newRow("remote set") << "set"
                                << "735"
                                << "1" << kSampleRemotes << captionsOfRemote(1);
    // A file that exists but holds other content still selects remote 1, and its captions come out
    // blank instead of staying at the design ones. No message is expected for it.
    QTest::newRow("not a remote-set file") << "text"
                                           << "0"
                                           << "1" << QStringList{"", "", ""} << QStringList(12, QString());
}

// Uses instance(), not showForm(), so that loading the window can be checked apart from showing
// it. Whatever the folder holds in these rows, start-up must not put up a message.
void Form1Test::startUp()
{
    QFETCH(QString, folder);
    QFETCH(QString, text2);
    QFETCH(QString, text4);
    QFETCH(QStringList, remotes);
    QFETCH(QStringList, buttons);
    WorkFolder work;
    ScriptedDialogs dialogs;
    if (folder == QLatin1String("data file"))
        work.writeFile(QStringLiteral("data"), "not a folder");
    else if (folder == QLatin1String("set"))
        QVERIFY(writeRemoteSet(work.filePath(QStringLiteral("remotes.blr")), sampleRemoteSet(QStringLiteral("735"))));
    else if (folder == QLatin1String("text"))
        work.writeFile(QStringLiteral("remotes.blr"), QByteArray("just some text\n").repeated(40));

    Form1 *form = Form1::instance();

    QVERIFY(!form->isVisible());
    QVERIFY(QFileInfo::exists(work.filePath(QStringLiteral("data"))));
    // Start-up creates the data folder when it is missing, but a plain file of that name must be
    // left as it is.
    QCOMPARE(QFileInfo(work.filePath(QStringLiteral("data"))).isDir(), folder != QLatin1String("data file"));
    QCOMPARE(form->Text1->text(), work.filePath(QStringLiteral("remotes.blr")));
    QCOMPARE(form->Text2->text(), text2);
    QCOMPARE(form->Text4->text(), text4);
    QCOMPARE(remoteCaptions(form), remotes);
    QCOMPARE(buttonCaptions(form), buttons);
    QCOMPARE(dialogs.messageTexts(), QStringList());
    for (QLineEdit *box : {form->Text1, form->Text2, form->Text3, form->Text4})
        QVERIFY(box->isHidden());
    QVERIFY(form->Command4->isHidden());
}

void Form1Test::startUpReportsWhatItCannotDo_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("text4");
    QTest::newRow("data folder cannot be created") << "data"
                                                   << "data"
                                                   << "0";
    // Text4 becomes "1" because the file is there, although it cannot be read; the button captions
    // stay at the design ones. Compare the text file in startUp_data(), which can be read and
    // blanks them.
    QTest::newRow("remote-set file cannot be opened") << "remotes.blr"
                                                      << "remotes.blr"
                                                      << "1";
}

void Form1Test::startUpReportsWhatItCannotDo()
{
    QFETCH(QString, problem);
    QFETCH(QString, named);
    QFETCH(QString, text4);
    WorkFolder work;
    ScriptedDialogs dialogs;
    // QFile::link() makes a link named data whose target does not exist. An existence check
    // follows the link and finds nothing, yet creating a folder under that name fails.
    if (problem == QLatin1String("data")) // a link to nowhere blocks the name
        QVERIFY(QFile::link(work.filePath(QStringLiteral("gone")), work.filePath(QStringLiteral("data"))));
    else
        QVERIFY(!makeUnopenableFile(work.filePath(QStringLiteral("remotes.blr"))).isEmpty());

    Form1 *form = Form1::instance();

    // Exactly one message, so the one problem is not reported twice, and it must name the full
    // path.
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY2(dialogs.messages.first().text.contains(work.filePath(named)), qPrintable(dialogs.messages.first().text));
    QCOMPARE(dialogs.messages.first().title, QStringLiteral("Brelo Control Software"));
    // Start-up goes on with what it could do.
    QCOMPARE(form->Text4->text(), text4);
    QCOMPARE(buttonCaptions(form), designButtonCaptions());
}

// Recomputes the grid at the screen's own resolution, so the test does not depend on 96 dpi.
void Form1Test::buttonsFollowTheDesignGrid()
{
    WorkFolder work;
    ScriptedDialogs dialogs;
    Form1 *form = Form1::instance();
    // 1440 twips per inch; columns at 240, 1440, 2640, rows at 240, 720, 1200, 1680.
    const auto px = [](int twips, int dpi) { return (twips * dpi + 720) / 1440; };
    const int dpiX = form->logicalDpiX();
    const int dpiY = form->logicalDpiY();
    for (int slot = 1; slot <= 12; ++slot) {
        // Slots fill the rows from left to right. Slot 5 has column (5 - 1) % 3 = 1 and row (5 -
        // 1) / 3 = 1, so it sits at 1440, 720 twips, which is 96, 48 pixels at 96 dpi.
        const QRect expected(px(240 + 1200 * ((slot - 1) % 3), dpiX), px(240 + 480 * ((slot - 1) / 3), dpiY),
                             px(855, dpiX), px(375, dpiY));
        QCOMPARE(form->button(slot)->geometry(), expected);
    }
    QCOMPARE(form->centralWidget()->size(), QSize(px(3720, dpiX), px(2460, dpiY)));
}

// The file looked for is data/SET/RnBm.blc, with SET from Text2, n from Text4 and m the slot.
void Form1Test::clickPlaysTheButtonsSignal_data()
{
    QTest::addColumn<QString>("text4");
    QTest::addColumn<QString>("text2");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("signal");  // written under the work folder; "" for none
    QTest::addColumn<QString>("outcome"); // "plays", "missing" or "nothing"
    QTest::newRow("no remote chosen") << "0"
                                      << "777" << 1 << "data/777/R1B1.blc"
                                      << "nothing";
    // Text4 has to be exactly the remote's digit. The signal file for remote 1 exists in this row
    // and the next, so a lenient conversion of " 1" or "01" to a number would play it and fail the
    // test.
    QTest::newRow("slot with a blank") << " 1"
                                       << "777" << 1 << "data/777/R1B1.blc"
                                       << "nothing";
    QTest::newRow("slot with a leading zero") << "01"
                                              << "777" << 1 << "data/777/R1B1.blc"
                                              << "nothing";
    QTest::newRow("remote 1, button 12") << "1"
                                         << "777" << 12 << "data/777/R1B12.blc"
                                         << "plays";
    QTest::newRow("remote 3, button 1") << "3"
                                        << "735" << 1 << "data/735/R3B1.blc"
                                        << "plays";
    QTest::newRow("remote 2, button 10") << "2"
                                         << "12345" << 10 << "data/12345/R2B10.blc"
                                         << "plays";
    // Slot 1 of remote 2 needs R2B1.blc. R2B10.blc begins with the same characters, so this row
    // catches a match by prefix.
    QTest::newRow("other button's signal only") << "2"
                                                << "735" << 1 << "data/735/R2B10.blc"
                                                << "missing";
    QTest::newRow("no set yet") << "1"
                                << "0" << 1 << ""
                                << "missing";
    // From the data folder, ../elsewhere leads to a file that does exist. The expected answer is
    // still "missing", so a set number must not reach outside the data folder.
    QTest::newRow("set number leading outside") << "1"
                                                << "../elsewhere" << 1 << "elsewhere/R1B1.blc"
                                                << "missing";
}

void Form1Test::clickPlaysTheButtonsSignal()
{
    QFETCH(QString, text4);
    QFETCH(QString, text2);
    QFETCH(int, slot);
    QFETCH(QString, signal);
    QFETCH(QString, outcome);
    WorkFolder work;
    SimulatedPort port;
    ScriptedDialogs dialogs;
    // The length is given because the second byte is zero; without it the array would end after
    // the first byte.
    const QByteArray samples("\x81\x00\x7E", 3);
    if (!signal.isEmpty())
        work.writeFile(signal, samples);
    Form1 *form = Form1::showForm();
    // Set after the window is shown, since loading it fills both boxes from the folder. The click
    // then reads the values put here.
    form->Text4->setText(text4);
    form->Text2->setText(text2);

    QTest::mouseClick(form->button(slot), Qt::LeftButton);

    if (outcome == QLatin1String("plays")) {
        QCOMPARE(dialogs.messageTexts(), QStringList());
        // Compared as hex so that a failure shows readable bytes.
        QCOMPARE(port.emitterLog().toHex(), expectedEmitterWrites(samples).toHex());
    } else if (outcome == QLatin1String("missing")) {
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(dialogs.messages.first().text, QStringLiteral("Command does not exist"));
        QCOMPARE(dialogs.messages.first().title, QStringLiteral("Command Not Found"));
        QCOMPARE(dialogs.messages.first().icon, UserDialogs::Icon::Critical);
        QCOMPARE(port.emitterLog(), QByteArray());
    } else {
        // Neither a message nor a write: with no valid remote the click is ignored, which differs
        // from a signal that is missing.
        QCOMPARE(dialogs.messageTexts(), QStringList());
        QCOMPARE(port.emitterLog(), QByteArray());
    }
}

// The four long rows end the hold in different ways and expect the same result. A time of 0 marks
// the plain click, which plays the recording once and takes its own branch in the test.
void Form1Test::holdingAButtonRepeatsItUntilRelease_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("heldMs"); // from the press to the release
    QTest::newRow("mouse held") << "mouse" << 900;
    QTest::newRow("space held") << "space" << 900;
    QTest::newRow("mouse leaves the button") << "leave" << 900;
    QTest::newRow("window loses the focus") << "focus" << 900;
    QTest::newRow("quick click") << "mouse" << 0;
}

void Form1Test::holdingAButtonRepeatsItUntilRelease()
{
    QFETCH(QString, how);
    QFETCH(int, heldMs);
    WorkFolder work;
    SimulatedPort port;
    ScriptedDialogs dialogs;
    const HeldNecPress press;
    work.writeFile(QStringLiteral("data/777/R1B4.blc"), press.samples());
    // Lies beside the signal under the same name plus .timing, and tells that the samples are 10
    // us apart.
    work.writeFile(QStringLiteral("data/777/R1B4.blc.timing"), QByteArray("sample_period_us=10\n"));
    Form1 *form = Form1::showForm();
    form->Text4->setText(QStringLiteral("1"));
    form->Text2->setText(QStringLiteral("777"));
    QPushButton *button = form->button(4);

    // The release comes while the hold runs, from the event loop that waits for the tool.
    bool released = false;
    bool downWhileHeld = false;
    QElapsedTimer sinceRelease;
    const auto release = [&] {
        // Read before any release event is sent, since each of them lets the button up. It shows
        // that the button stayed pressed while the signal was repeating.
        downWhileHeld = button->isDown();
        if (how == QLatin1String("space")) {
            QTest::keyRelease(button, Qt::Key_Space);
        } else if (how == QLatin1String("focus")) {
            // A Qt button lets go when it loses the focus, except to a popup, so the reason given
            // here matters.
            QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(button, &out);
        } else if (how == QLatin1String("leave")) {
            const QPoint outside(button->width() + 20, button->height() / 2);
            // The left button is still reported as held, as in a drag off the button. Qt then
            // raises the push button without counting a click.
            QMouseEvent move(QEvent::MouseMove, outside, button->mapToGlobal(outside), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(button, &move);
        } else {
            QTest::mouseRelease(button, Qt::LeftButton);
        }
        sinceRelease.start();
        released = true;
    };
    if (heldMs == 0) {
        QTest::mouseClick(button, Qt::LeftButton);
        released = true;
    } else {
        // Must be armed before the press: the press may not return until the hold is over, and the
        // release then has to come from the timer inside it.
        QTimer::singleShot(heldMs, form, release);
        if (how == QLatin1String("space")) {
            button->setFocus();
            QTest::keyPress(button, Qt::Key_Space);
        } else {
            QTest::mousePress(button, Qt::LeftButton);
        }
    }
    // Both conditions are needed, since the tool is also not running before the press has started
    // it. The limit is wide because the time that matters is measured from the release.
    QTRY_VERIFY_WITH_TIMEOUT(released && !Module1::ToolRunning(), 30000);
    // The timer is never started for a quick click, so its state is checked before it is read.
    const qint64 endedAfterMs = sinceRelease.isValid() ? sinceRelease.elapsed() : 0;
    // In these two rows the mouse itself was never let go, only the button came up. Sending the
    // release now completes the press and, being part of the log checked below, must not play
    // anything.
    if (how == QLatin1String("leave"))
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(button->width() + 20, button->height() / 2));
    else if (how == QLatin1String("focus"))
        QTest::mouseRelease(button, Qt::LeftButton);

    QCOMPARE(dialogs.messageTexts(), QStringList());
    const QByteArray log = port.emitterLog();
    if (heldMs == 0) {
        // A click is what it always was: txbeam PATH, every sample of the file once.
        QCOMPARE(log.toHex(), expectedEmitterWrites(press.samples()).toHex());
        return;
    }
    QVERIFY(downWhileHeld);
    // The lead, then whole repeat units: at least one in the time held, and none after the
    // release but the one that may have been playing.
    const qsizetype units = press.unitsIn(log);
    QVERIFY2(units >= 1, qPrintable(QStringLiteral("%1 writes are no hold").arg(log.size())));
    QCOMPARE(log.toHex(), press.holdWrites(units).toHex());
    QVERIFY2(endedAfterMs < 5000, "the hold went on after the release");
    // The release was no click.
    QTest::qWait(200);
    QCOMPARE(port.emitterLog().size(), log.size());
}

void Form1Test::remoteEntriesShowThatRemote_data()
{
    QTest::addColumn<int>("remote");
    QTest::newRow("remote1") << 1;
    QTest::newRow("remote2") << 2;
    QTest::newRow("remote3") << 3;
}

void Form1Test::remoteEntriesShowThatRemote()
{
    QFETCH(int, remote);
    WorkFolder work;
    ScriptedDialogs dialogs;
    const QString path = work.filePath(QStringLiteral("remotes.blr"));
    QVERIFY(writeRemoteSet(path, sampleRemoteSet(QStringLiteral("735"))));
    Form1 *form = Form1::showForm();
    // The set has no signal files here, so the click may put up a message. The list is cleared so
    // that the last check sees only what the remote entry does.
    QTest::mouseClick(form->button(1), Qt::LeftButton); // leaves nothing behind
    dialogs.messages.clear();

    // Names and set number change on disk; a remote entry reads only buttons.
    RemoteSet changed = sampleRemoteSet(QStringLiteral("999"));
    changed.remoteCaptions = {"TV", "Radio", "Lamp"};
    QVERIFY(writeRemoteSet(path, changed));
    // Fetches the buttons of the chosen remote from the file again, while Text2 must stay at "735"
    // and the entry texts at the old names.
    form->remoteEntry(remote)->trigger();

    QCOMPARE(form->Text4->text(), QString::number(remote));
    QCOMPARE(buttonCaptions(form), captionsOfRemote(remote));
    QCOMPARE(form->Text2->text(), QStringLiteral("735"));
    QCOMPARE(remoteCaptions(form), kSampleRemotes);
    QCOMPARE(dialogs.messageTexts(), QStringList());
}

// Without a remote-set file the entry must change nothing: Text4 stays "0" and the captions stay
// as designed, so a later click on a button still plays nothing.
void Form1Test::remoteEntryWithoutAFileAsksForOne()
{
    WorkFolder work;
    ScriptedDialogs dialogs;
    Form1 *form = Form1::showForm();

    form->rem2->trigger();

    QCOMPARE(dialogs.messageTexts(), QStringList{"You have to load a File"});
    QCOMPARE(dialogs.messages.first().title, QStringLiteral("Brelo Control Software"));
    QCOMPARE(dialogs.messages.first().icon, UserDialogs::Icon::None);
    QCOMPARE(form->Text4->text(), QStringLiteral("0"));
    QCOMPARE(buttonCaptions(form), designButtonCaptions());
}

void Form1Test::open_data()
{
    // Answers of the file dialog, one per Open: a path under the work folder,
    // an absolute path, or "-" for cancel. Remote 2 is current before each Open.
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("text1");
    QTest::addColumn<QString>("text2");
    QTest::addColumn<QString>("text4");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("messages");
    // Text1 and the expected paths use "@" for the work folder, whose path is known only at run
    // time. Cancelling before any file was chosen leaves remote 2 current.
    QTest::newRow("cancel on first use") << QStringList{"-"} << "@/remotes.blr"
                                         << "735"
                                         << "2" << captionsOfRemote(2) << 0;
    QTest::newRow("another set") << QStringList{"sets/tv.blr"} << "@/sets/tv.blr"
                                 << "4242"
                                 << "1" << captionsOfRemote(1) << 0;
    QTest::newRow("the same set again") << QStringList{"remotes.blr"} << "@/remotes.blr"
                                        << "735"
                                        << "1" << captionsOfRemote(1) << 0;
    // The dialog keeps the name from the first answer, so a cancel on the second Open loads that
    // file again. The sign of it is Text4 going from "2" back to "1".
    QTest::newRow("cancel after an open reloads it") << QStringList{"sets/tv.blr", "-"} << "@/sets/tv.blr"
                                                     << "4242"
                                                     << "1" << captionsOfRemote(1) << 0;
    // Only the path in Text1 changes; the set number, the current remote and the captions stay
    // with the set already loaded.
    QTest::newRow("a name that does not exist") << QStringList{"sets/none.blr"} << "@/sets/none.blr"
                                                << "735"
                                                << "2" << captionsOfRemote(2) << 0;
    // The file exists, so remote 1 becomes current, but reading it fails: the captions are still
    // those of remote 2 and one message appears.
    QTest::newRow("a file that cannot be opened") << QStringList{"pipe.blr"} << "@/pipe.blr"
                                                  << "735"
                                                  << "1" << captionsOfRemote(2) << 1;
}

void Form1Test::open()
{
    QFETCH(QStringList, answers);
    QFETCH(QString, text1);
    QFETCH(QString, text2);
    QFETCH(QString, text4);
    QFETCH(QStringList, buttons);
    QFETCH(int, messages);
    WorkFolder work;
    ScriptedDialogs dialogs;
    QVERIFY(writeRemoteSet(work.filePath(QStringLiteral("remotes.blr")), sampleRemoteSet(QStringLiteral("735"))));
    QDir(work.path()).mkdir(QStringLiteral("sets"));
    QVERIFY(writeRemoteSet(work.filePath(QStringLiteral("sets/tv.blr")), sampleRemoteSet(QStringLiteral("4242"))));
    QVERIFY(!makeUnopenableFile(work.filePath(QStringLiteral("pipe.blr"))).isEmpty());
    Form1 *form = Form1::showForm();

    for (const QString &answer : answers) {
        // Making remote 2 current first is what lets a load be told from doing nothing, because a
        // load selects remote 1.
        form->rem2->trigger();
        if (answer == QLatin1String("-"))
            dialogs.files.enqueue(std::nullopt);
        else
            dialogs.files.enqueue(QDir::isAbsolutePath(answer) ? answer : work.filePath(answer));
        form->open->trigger();
    }

    QCOMPARE(form->Text1->text(), QString(text1).replace(QStringLiteral("@"), work.path()));
    QCOMPARE(form->Text2->text(), text2);
    QCOMPARE(form->Text4->text(), text4);
    QCOMPARE(buttonCaptions(form), buttons);
    QCOMPARE(dialogs.messages.size(), messages);
    QCOMPARE(dialogs.fileRequests.size(), answers.size());
    QCOMPARE(dialogs.fileRequests.first().filter, QStringLiteral("VodovAdorido (*.blr)|*.blr|"));
    QCOMPARE(dialogs.fileRequests.first().currentName, QString());
    if (answers.size() > 1) // the dialog keeps the name it was given
        QCOMPARE(dialogs.fileRequests.last().currentName, work.filePath(answers.first()));
}

void Form1Test::minimizeWithoutATrayKeepsAWayBack()
{
    // Where a tray exists the window has somewhere else to go, so this case can only be checked on
    // a desktop without one.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QSKIP("this desktop has a tray");
    WorkFolder work;
    ScriptedDialogs dialogs;
    Form1 *form = Form1::showForm();

    form->min->trigger();
    QVERIFY(form->isVisible());
    // Still visible in Qt's sense while minimized, so the desktop can offer it. A hidden window
    // would have no tray icon to bring it back.
    QVERIFY(form->isMinimized());

    form->cSysTray1_MouseDown(1, 0);
    QVERIFY(form->isVisible());
    QVERIFY(!form->isMinimized());
}

void Form1Test::trayEventShowsTheWindowAsItWas()
{
    WorkFolder work;
    ScriptedDialogs dialogs;
    QVERIFY(writeRemoteSet(work.filePath(QStringLiteral("remotes.blr")), sampleRemoteSet(QStringLiteral("735"))));
    Form1 *form = Form1::showForm();
    // Remote 3 differs from the remote 1 chosen at start-up, so a window that was loaded afresh
    // instead of shown again would fail the checks below.
    form->rem3->trigger();
    form->hide();

    form->cSysTray1_MouseDown(0, 0);
    QVERIFY(form->isVisible());
    form->cSysTray1_MouseDown(0, 0); // already visible: nothing changes
    QVERIFY(form->isVisible());
    QCOMPARE(form->Text4->text(), QStringLiteral("3"));
    QCOMPARE(buttonCaptions(form), captionsOfRemote(3));
    QCOMPARE(form->cSysTray1->toolTip(), QStringLiteral("Brelo Control"));
    QVERIFY(!form->cSysTray1->icon().isNull());
    QVERIFY(!form->windowIcon().isNull());
}

void Form1Test::disabledWindowTakesNoCommands_data()
{
    QTest::addColumn<QString>("entry");
    // These are the object names findChild() looks up, except "tray exit", which stands for the
    // Exit entry of the tray menu and is found by its text.
    for (const char *name : {"open", "exit", "rem1", "min", "web", "about", "tray exit"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void Form1Test::disabledWindowTakesNoCommands()
{
    QFETCH(QString, entry);
    WorkFolder work;
    ScriptedDialogs dialogs;
    Form1 *form = Form1::showForm();
    // Disabling a widget does not disable the actions it owns, and trigger() works without a menu
    // being open. The commands themselves therefore have to refuse while the window is disabled.
    form->setEnabled(false);

    QAction *action = nullptr;
    if (entry == QLatin1String("tray exit")) {
        const QList<QAction *> trayEntries = form->cSysTray1->contextMenu()->actions();
        for (QAction *candidate : trayEntries)
            if (candidate->text() == QLatin1String("Exit"))
                action = candidate;
    } else {
        action = form->findChild<QAction *>(entry);
    }
    // Stops the test if an entry was renamed; otherwise the row would have nothing to trigger.
    QVERIFY(action);
    action->trigger();

    // The same checks run for each entry and together cover the effects of them all: unloading,
    // minimizing, the About window, messages, file dialogs and opened addresses.
    QVERIFY(Form1::isLoaded());
    QVERIFY(form->isVisible());
    QVERIFY(!form->isMinimized());
    QVERIFY(!frmAbout::isLoaded());
    QCOMPARE(dialogs.messages.size(), 0);
    QCOMPARE(dialogs.fileRequests.size(), 0);
    QCOMPARE(dialogs.openedUrls.size(), 0);
}

void Form1Test::exitUnloadsEveryWindow_data()
{
    QTest::addColumn<bool>("byTitleBar");
    QTest::newRow("Exit entry") << false;
    QTest::newRow("title bar") << true;
}

void Form1Test::exitUnloadsEveryWindow()
{
    QFETCH(bool, byTitleBar);
    WorkFolder work;
    ScriptedDialogs dialogs;
    // A guarded pointer, because closing leads to the window's destruction and the test waits for
    // the pointer to become null.
    QPointer<Form1> form = Form1::showForm();
    // A window that does not disable the main window stays open with it.
    QPointer<QWidget> other = OtherWindow::showForm();
    QVERIFY(form->isEnabled());

    if (byTitleBar)
        QVERIFY(form->close());
    else
        form->exit->trigger();

    QVERIFY(!Form1::isLoaded());
    QVERIFY(!OtherWindow::isLoaded());
    // Reads through the window after it was unloaded, so it relies on the object being destroyed
    // later, from the event loop. This check has to stay ahead of the wait for the null pointer.
    QVERIFY(!form->cSysTray1->isVisible());
    QTRY_VERIFY(form.isNull());
    QCOMPARE(dialogs.messages.size(), 0);
}

void Form1Test::closingWhileADialogIsOpenIsRefused_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("Edit Remotes") << "eremote";
    QTest::newRow("Edit Buttons") << "ebutton";
    QTest::newRow("About") << "about";
}

void Form1Test::closingWhileADialogIsOpenIsRefused()
{
    QFETCH(QString, dialog);
    WorkFolder work;
    ScriptedDialogs dialogs;
    Form1 *form = Form1::showForm();
    form->findChild<QAction *>(dialog)->trigger();
    // The newest window is expected at the end of the list, so this is the dialog just opened; the
    // next check rules out the main window.
    QWidget *open = FormRegistry::loadedForms().last();
    QVERIFY(open != form);
    QVERIFY(!form->isEnabled());
    // Unsaved work in the dialog.
    auto *box = open->findChild<QLineEdit *>();
    if (box)
        box->setText(QStringLiteral("typed, not saved"));

    // close() returns false when the window refuses, and the refusal must leave the dialog open
    // with its text untouched.
    QVERIFY(!form->close());

    QVERIFY(Form1::isLoaded());
    QVERIFY(form->isVisible());
    QVERIFY(FormRegistry::loadedForms().contains(open));
    QVERIFY(open->isVisible());
    // Window activation is settled through the event loop, so the dialog may not be active at once
    // and the check is retried.
    QTRY_COMPARE(QApplication::activeWindow(), open);
    if (box)
        QCOMPARE(box->text(), QStringLiteral("typed, not saved"));
    QCOMPARE(dialogs.messages.size(), 0);

    // Once the dialog is done, the window closes as before.
    open->close();
    QVERIFY(form->isEnabled());
    QVERIFY(form->close());
    QVERIFY(!Form1::isLoaded());
}

void Form1Test::webSiteOpensTheAddress()
{
    WorkFolder work;
    ScriptedDialogs dialogs;
    Form1 *form = Form1::showForm();
    form->web->trigger();
    QCOMPARE(dialogs.openedUrls, QList<QUrl>{webSiteAddress()});
    QCOMPARE(dialogs.messages.size(), 0);

    // A build without a site of its own opens the user's guide, which the
    // build lays out beside the programs as it is installed.
    if (dialogs.openedUrls.value(0).isLocalFile()) {
        QFile guide(dialogs.openedUrls.value(0).toLocalFile());
        QVERIFY2(guide.open(QIODevice::ReadOnly), qPrintable(guide.fileName() + QStringLiteral(" is missing")));
        const QByteArray page = guide.readAll();
        QVERIFY(page.contains("<title>Brelo user's guide</title>"));
        QVERIFY(page.contains("<h2>Using Brelo</h2>"));
        // Its pictures come with it.
        QVERIFY(page.contains("src=\"docs/images/main_window.png\""));
        // The page names its picture by a relative path, so it is looked up from the folder the
        // guide lies in.
        QVERIFY(QFile::exists(QFileInfo(guide).dir().filePath(QStringLiteral("docs/images/main_window.png"))));
    }
}

void Form1Test::webSiteAddressFromSetting_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("programFolder");
    QTest::addColumn<QString>("guide");
    QTest::addColumn<QUrl>("expected");
    QTest::newRow("no site: guide installed under /usr")
        << QString() << "/usr/bin"
        << "../share/brelo/guide/index.html" << QUrl(QStringLiteral("file:///usr/share/brelo/guide/index.html"));
    // A "#" in a plain address would start a fragment and cut the path short. fromLocalFile()
    // encodes it, and the result must do the same.
    QTest::newRow("no site: guide in a folder with blanks and #")
        << QString() << "/home/u/my #1 build/bin"
        << "../share/brelo/guide/index.html"
        << QUrl::fromLocalFile(QStringLiteral("/home/u/my #1 build/share/brelo/guide/index.html"));
    // A site that is given wins, and the program folder and the guide path have no effect on the
    // result.
    QTest::newRow("site named by the build")
        << "https://brelo.example.net/docs/"
        << "/usr/bin"
        << "../share/brelo/guide/index.html" << QUrl(QStringLiteral("https://brelo.example.net/docs/"));
}

// Calls the function with explicit values, so it needs no window or work folder. The guide path is
// relative to the program folder and the ".." must be resolved: /usr/bin with
// ../share/brelo/guide/index.html gives /usr/share/brelo/guide/index.html.
void Form1Test::webSiteAddressFromSetting()
{
    QFETCH(QString, site);
    QFETCH(QString, programFolder);
    QFETCH(QString, guide);
    QFETCH(QUrl, expected);
    QCOMPARE(webSiteAddress(site, programFolder, guide), expected);
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(Form1Test)
#include "test_form1.moc"
