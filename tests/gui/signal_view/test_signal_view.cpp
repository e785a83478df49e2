/*
 * Drives the signal window through the main window, with recordings laid out as files in a work
 * folder. The usual path is to place a recording under data/735, let startWithSet() write the
 * remote set and start the form, and open the view for a button with showShown(). The checks then
 * read the view's labels, waveform and scroll bar. Forms, views and popups belong to the whole
 * process, so cleanup() clears them before the next data row starts.
 */
#include "main/form1.h"
#include "runtime/form_registry.h"
#include "scripted_dialogs.h"
#include "signal_view/signal_view.h"
#include "signal_view/waveform_widget.h"
#include "work_folder.h"

#include "brelo/signal/analysis.h"
#include "brelo/signal/protocols.h"
#include "brelo/signal/samples.h"
#include "brelo/signal/signal_file.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include <vector>

#include <sys/stat.h>

namespace sig = brelo::signal;

namespace {

// Relative to the work folder. The number has to match the set that startWithSet() writes, or the
// form would look for recordings elsewhere.
const QString kSetFolder = QStringLiteral("data/735");

// BRELO_SIGNAL_FIXTURES has to be a string literal, because it is joined with the slash at compile
// time.
QString fixture(const QString &name)
{
    return QStringLiteral(BRELO_SIGNAL_FIXTURES "/") + name;
}

// Copies a recording (and its timing file, when it has one) to button
// `slot` of remote 1 of set 735; "" leaves the button unrecorded.
void placeRecording(const WorkFolder &work, const QString &source, int slot)
{
    if (source.isEmpty())
        return;
    const QString target = work.writeFile(QStringLiteral("%1/R1B%2.blc").arg(kSetFolder).arg(slot), {});
    // QFile::copy() refuses to overwrite, so the empty file that writeFile() made along with the
    // target path has to go first.
    QFile::remove(target);
    // A failed QVERIFY returns from this helper only; the calling test is marked as failed but
    // runs on.
    QVERIFY(QFile::copy(source, target));
    if (QFile::exists(source + QStringLiteral(".timing")))
        QVERIFY(QFile::copy(source + QStringLiteral(".timing"), target + QStringLiteral(".timing")));
}

// A demodulated NEC press with exact nominal times at 10 µs per sample:
// 20 ms dark, NEC 0x04/0x08 (67.98 ms), its repeat frame 108 ms after the
// frame began (9000/2250/560 µs), 10 ms dark. No timing file unless asked.
constexpr double kExactPeriodUs = 10.0;
void writeExactNec(const QString &path, bool withTiming)
{
    std::vector<std::uint32_t> us = sig::encodeFrame(sig::Protocol::Nec, 0x04, 0x08);
    std::uint32_t frameUs = 0;
    for (std::uint32_t d : us)
        frameUs += d;
    // The gap counts from the start of the first frame: 108000 - 67980 leaves a space of 40020 µs.
    // The values are unsigned, so the frame has to stay shorter than 108000 µs.
    us.push_back(108000 - frameUs);
    for (std::uint32_t d : sig::encodeFrame(sig::Protocol::NecRepeat, 0, 0))
        us.push_back(d);
    // At 10 µs per sample the nominal times divide evenly, for example 9000 µs into 900 samples
    // and 560 µs into 56, so no rounding shifts the positions the tests expect.
    const sig::SampleConversion samples = sig::microsecondsToSamples(us, kExactPeriodUs);
    QVERIFY(samples.error.empty());
    std::vector<sig::Run> runs{{false, 2000}};
    for (const sig::Run &run : sig::durationsToRuns(samples.samples, kExactPeriodUs, {}))
        runs.push_back(run);
    // The repeat frame ends at 139.81 ms, so these 1000 dark samples carry the recording to 149.81
    // ms.
    runs.push_back({false, 1000});
    std::string error;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY2(sig::writeSignalFile(QFile::encodeName(path).toStdString(), sig::packRuns(runs), kExactPeriodUs, "test",
                                  true, &error),
             error.c_str());
    // The writer leaves a timing file beside the recording; once that is gone, the view has to
    // assume a sample period.
    if (!withTiming)
        QVERIFY(QFile::remove(path + QStringLiteral(".timing")));
}

// Set 735 in remotes.blr, so the main window starts on remote 1 of it.
Form1 *startWithSet(const WorkFolder &work)
{
    // The set file has to be there before the form starts, because the form picks its remote then.
    // Null tells the caller that the file could not be written.
    if (!writeRemoteSet(work.filePath(QStringLiteral("remotes.blr")), sampleRemoteSet(QStringLiteral("735"))))
        return nullptr;
    return Form1::instance();
}

// Opens the view for a button of the remote the form is on. Null means the window was not exposed
// in time, so callers check the result before they use it.
SignalView *showShown(int slot)
{
    SignalView *view = SignalView::showRecording(Form1::instance()->recordingOfButton(slot));
    view->resize(900, 460);
    if (!QTest::qWaitForWindowExposed(view))
        return nullptr;
    return view;
}

} // namespace

// Qt Test runs a test slot once per row of the slot with the same name plus _data, and calls
// cleanup() after each row. Renaming a test therefore means renaming its data slot too.
class SignalViewTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void showsWhatTheRecordingCarries_data();
    void showsWhatTheRecordingCarries();
    void showsTheToggleMark_data();
    void showsTheToggleMark();
    void givenPeriodReadsTheTimesAgain();
    void framesAndRunsSitAtTheirTimes_data();
    void framesAndRunsSitAtTheirTimes();
    void saysWhenThereIsNoRecording_data();
    void saysWhenThereIsNoRecording();
    void zoomStaysInsideTheRecording_data();
    void zoomStaysInsideTheRecording();
    void oneWindowPerRecording();
    void buttonMenuOpensTheView_data();
    void buttonMenuOpensTheView();
};

// Runs after the test function has returned, also when a check failed, so locals such as
// WorkFolder are already gone. The next row needs a new form that reads its own remotes.blr.
void SignalViewTest::cleanup()
{
    // A menu stays up when its action is triggered from code, and a failed check can leave one
    // open as well.
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    SignalView::closeAll();
    FormRegistry::unloadAll();
    FormRegistry::destroyUnloaded();
}

// The code is compared with the start of the header and the details with a part of their line, so
// a row names only the text it is about. The last two rows have no timing file and expect
// estimated times.
void SignalViewTest::showsWhatTheRecordingCarries_data()
{
    QTest::addColumn<QString>("source"); // "" for an empty file without timing
    QTest::addColumn<QString>("code");   // start of the header line
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("details"); // part of the details line
    QTest::addColumn<bool>("estimate");
    QTest::newRow("NEC from a receiver that records the carrier")
        << fixture("data/735/R1B1.blc") << "NEC, address 0x04, command 0x08" << 1 << "38.0 kHz carrier" << false;
    QTest::newRow("NEC and a repeat frame")
        << fixture("data/735/R1B2.blc") << "NEC, address 0x04, command 0x02, 1 repeat" << 2
        << "the receiver demodulated the signal" << false;
    QTest::newRow("RC5 with its toggle bit")
        << fixture("data/735/R2B12.blc") << "RC5, address 0x00, command 0x0D, toggle 1" << 1 << "1 frame, 12 marks"
        << false;
    QTest::newRow("older recording without a timing file")
        << fixture("nec_no_timing.blc") << "pulse distance (unknown protocol), 32 bits" << 1 << "1 frame" << true;
    QTest::newRow("empty recording") << ""
                                     << "No IR in this recording" << 0 << "no IR" << true;
}

// Each source lands on button 3 of remote 1, even the one recorded for remote 2, so the title has
// to come from the slot and not from the source.
void SignalViewTest::showsWhatTheRecordingCarries()
{
    QFETCH(QString, source);
    QFETCH(QString, code);
    QFETCH(int, frames);
    QFETCH(QString, details);
    QFETCH(bool, estimate);
    WorkFolder work;
    ScriptedDialogs dialogs;
    // placeRecording() would leave the button unrecorded for an empty source. A file of zero bytes
    // is another case: it counts as a recording, and the view shows it with no frames.
    if (source.isEmpty())
        work.writeFile(kSetFolder + QStringLiteral("/R1B3.blc"), {});
    else
        placeRecording(work, source, 3);
    QVERIFY(startWithSet(work));

    SignalView *view = showShown(3);

    QVERIFY(view);
    QCOMPARE(view->windowTitle(), QStringLiteral("Signal of R1B3 on Remote 1"));
    QVERIFY(view->showsSignal());
    QVERIFY2(view->codeLabel()->text().startsWith(code), qPrintable(view->codeLabel()->text()));
    QCOMPARE(int(view->waveform()->content().frames.size()), frames);
    QVERIFY2(view->detailsLabel()->text().contains(details), qPrintable(view->detailsLabel()->text()));
    const QString note = view->periodNoteLabel()->text();
    // Both phrases are checked in both directions, so a note that carries neither or both of them
    // fails.
    QCOMPARE(note.contains(QStringLiteral("Times are estimates")), estimate);
    QCOMPARE(note.contains(QStringLiteral("measured by the recorder")), !estimate);
    if (estimate)
        QVERIFY2(note.contains(QStringLiteral("no timing file")), qPrintable(note));
    // grab() renders the window, so the painting code runs for each row, the empty recording
    // included.
    QVERIFY(!view->grab().isNull());
    QCOMPARE(dialogs.messages.size(), 0);
}

// The fixture decodes with toggle 1, and the rows differ only in the line added to its timing
// file. The test compares the end of the header, so the unmarked row also proves that nothing
// follows the toggle value.
void SignalViewTest::showsTheToggleMark_data()
{
    QTest::addColumn<QByteArray>("line"); // added to the timing file
    QTest::addColumn<QString>("header");  // the end of the header line
    QTest::newRow("unmarked") << QByteArray() << "toggle 1";
    QTest::newRow("marked") << QByteArray("toggle=rc5:2\n") << "toggle 1; toggle bit flips on every press";
    QTest::newRow("marked by a newer version")
        << QByteArray("toggle=xmp:7\n")
        << "toggle 1; marked with a toggle bit this version does not know (xmp bit 7): plays as stored";
}

void SignalViewTest::showsTheToggleMark()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, header);
    WorkFolder work;
    ScriptedDialogs dialogs;
    placeRecording(work, fixture("data/735/R2B12.blc"), 3);
    QFile timing(work.filePath(kSetFolder + QStringLiteral("/R1B3.blc.timing")));
    // Append keeps what the fixture's timing file already holds.
    QVERIFY(timing.open(QIODevice::Append));
    timing.write(line);
    // Closing flushes the line to disk before the view reads the file.
    timing.close();
    QVERIFY(startWithSet(work));
    SignalView *view = showShown(3);
    QVERIFY(view);
    QVERIFY2(view->codeLabel()->text().endsWith(header), qPrintable(view->codeLabel()->text()));
}

// Takes the period box through three states: assumed, typed, and assumed again after reload().
void SignalViewTest::givenPeriodReadsTheTimesAgain()
{
    WorkFolder work;
    ScriptedDialogs dialogs;
    writeExactNec(work.filePath(kSetFolder + QStringLiteral("/R1B1.blc")), false);
    QVERIFY(startWithSet(work));
    SignalView *view = showShown(1);
    QVERIFY(view);
    // A spin box rounds to its number of decimals, so this also needs enough of them to hold the
    // assumed period.
    QCOMPARE(view->periodBox()->value(), sig::kAssumedSamplePeriodUs);
    // The assumed period differs from the true 10 µs, so every duration comes out scaled and no
    // longer fits NEC.
    QVERIFY(!view->codeLabel()->text().startsWith(QStringLiteral("NEC")));

    // The new value takes effect inside setValue(); the checks follow without an event loop in
    // between.
    view->periodBox()->setValue(kExactPeriodUs);

    QCOMPARE(view->codeLabel()->text(), QStringLiteral("NEC, address 0x04, command 0x08, 1 repeat"));
    QCOMPARE(view->waveform()->content().samplePeriodUs, kExactPeriodUs);
    // A typed period is still not a measured one, so the estimate note stays and only the reason
    // changes.
    QVERIFY(view->periodNoteLabel()->text().contains(QStringLiteral("Times are estimates")));
    QVERIFY(view->periodNoteLabel()->text().contains(QStringLiteral("typed here")));

    // The recording still has no timing file, so reading it again drops the typed period.
    view->reload();

    QCOMPARE(view->periodBox()->value(), sig::kAssumedSamplePeriodUs);
    QVERIFY(view->periodNoteLabel()->text().contains(QStringLiteral("no timing file")));
}

// In µs, frame 1 runs from 20000 to 87980, with its header mark up to 29000 and its header space
// up to 33500. Frame 2 runs from 128000 to 139810, and the recording ends at 149810. The last row
// lies past that end, where the description is empty.
void SignalViewTest::framesAndRunsSitAtTheirTimes_data()
{
    QTest::addColumn<double>("us");
    QTest::addColumn<QString>("described");
    QTest::newRow("dark lead-in") << 10000.0 << "10000 µs: silence";
    QTest::newRow("header mark") << 24500.0 << "24500 µs: mark of 9000 µs (frame 1)";
    QTest::newRow("header space") << 31000.0 << "31000 µs: space of 4500 µs (frame 1)";
    // A point between the frames names no frame. The length is the 40020 µs gap that
    // writeExactNec() puts in, written in ms.
    QTest::newRow("gap between the frames") << 100000.0 << "100000 µs: space of 40.02 ms";
    QTest::newRow("repeat frame's mark") << 128100.0 << "128100 µs: mark of 9000 µs (frame 2)";
    QTest::newRow("dark end") << 149000.0 << "149000 µs: silence";
    QTest::newRow("after the recording") << 200000.0 << "";
}

void SignalViewTest::framesAndRunsSitAtTheirTimes()
{
    QFETCH(double, us);
    QFETCH(QString, described);
    WorkFolder work;
    ScriptedDialogs dialogs;
    writeExactNec(work.filePath(kSetFolder + QStringLiteral("/R1B1.blc")), true);
    QVERIFY(startWithSet(work));
    SignalView *view = showShown(1);
    QVERIFY(view);
    const WaveformWidget *waveform = view->waveform();

    const auto &frames = waveform->content().frames;
    // Checked first, because the lines below index both frames.
    QCOMPARE(int(frames.size()), 2);
    QCOMPARE(frames[0].firstSample, std::uint64_t(2000));
    // endSample is one past the last sample: 67980 µs are 6798 samples, so the frame covers 2000
    // to 8797.
    QCOMPARE(frames[0].endSample, std::uint64_t(2000 + 6798));
    QCOMPARE(frames[0].protocol, QStringLiteral("NEC 0x04/0x08"));
    QCOMPARE(frames[1].firstSample, std::uint64_t(2000 + 10800));
    QCOMPARE(frames[1].protocol, QStringLiteral("NEC repeat"));
    // The time goes to a pixel position and back. About 150 ms share fewer than 900 pixels, so one
    // pixel spans more than 160 µs.
    QCOMPARE(waveform->describeAt(waveform->xOfTime(us)), described);
}

// Only the pipe gets a message of its own; a folder in the recording's place counts as not
// recorded.
void SignalViewTest::saysWhenThereIsNoRecording_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");
    const QString none = QStringLiteral("This button has no recording yet.");
    QTest::newRow("button not recorded") << "not recorded" << none;
    QTest::newRow("no remote chosen") << "no remote" << none;
    QTest::newRow("set number that names no folder") << "bad set number" << none;
    QTest::newRow("folder in the recording's place") << "folder" << none;
    // Reading a pipe would wait for a writer forever.
    QTest::newRow("pipe in the recording's place") << "pipe"
                                                   << "The recording cannot be read";
}

void SignalViewTest::saysWhenThereIsNoRecording()
{
    QFETCH(QString, situation);
    QFETCH(QString, message);
    WorkFolder work;
    ScriptedDialogs dialogs;
    // Button 2 has a recording in every case; the view is asked for button 1.
    placeRecording(work, fixture("data/735/R1B1.blc"), 2);
    // Without remotes.blr the form starts with no remote chosen.
    Form1 *form = situation == QLatin1String("no remote") ? Form1::instance() : startWithSet(work);
    QVERIFY(form);
    if (situation == QLatin1String("bad set number")) {
        placeRecording(work, fixture("data/735/R1B1.blc"), 1);
        // The file system takes data/735/. for data/735, where the recording really is, so only a
        // check of the set number itself keeps the view from showing it.
        form->Text2->setText(QStringLiteral("735/."));
    } else if (situation == QLatin1String("folder")) {
        // The folder takes the recording's exact name, so a plain test for existence would
        // succeed.
        QVERIFY(QDir().mkpath(work.filePath(kSetFolder + QStringLiteral("/R1B1.blc"))));
    } else if (situation == QLatin1String("pipe")) {
        // mkfifo() wants the name as encoded bytes. The set folder exists already, thanks to the
        // recording placed for button 2.
        const QByteArray pipe = QFile::encodeName(work.filePath(kSetFolder + QStringLiteral("/R1B1.blc")));
        QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
    }

    SignalView *view = showShown(1);

    QVERIFY(view);
    QVERIFY(!view->showsSignal());
    QVERIFY2(view->messageLabel()->text().startsWith(message), qPrintable(view->messageLabel()->text()));
    QCOMPARE(dialogs.messages.size(), 0);
}

// A click on zoom in halves the span and zoom out doubles it, so three steps in leave 0.125 of the
// recording. atEnd is false for the whole recording, although its right edge is the end; the test
// allows for that through share.
void SignalViewTest::zoomStaysInsideTheRecording_data()
{
    QTest::addColumn<QStringList>("steps");
    // Visible span as a share of the recording; 0: the narrowest the view allows.
    QTest::addColumn<double>("share");
    QTest::addColumn<bool>("atEnd");
    QTest::newRow("whole recording at first") << QStringList{} << 1.0 << false;
    QTest::newRow("zoom in") << QStringList{"in"} << 0.5 << false;
    QTest::newRow("zoom in twice") << QStringList{"in", "in"} << 0.25 << false;
    QTest::newRow("zoom out of the whole recording") << QStringList{"out"} << 1.0 << false;
    QTest::newRow("in and out again") << QStringList{"in", "out"} << 1.0 << false;
    QTest::newRow("fit") << QStringList{"in", "in", "fit"} << 1.0 << false;
    // Two notches together do what one click does.
    QTest::newRow("ctrl and two wheel notches") << QStringList{"wheel", "wheel"} << 0.5 << false;
    // Forty halvings would divide the span by about 10^12, so the limit stops them earlier; clicks
    // do nothing once the button is disabled.
    QTest::newRow("zoom in past the last step") << QStringList(40, QStringLiteral("in")) << 0.0 << false;
    QTest::newRow("scroll past the end") << QStringList{"in", "in", "in", "to end"} << 0.125 << true;
    // At 0.125 the view starts at 0.875 of the recording. Doubling the span has to move the start
    // back to 0.75, or the view would run past the end.
    QTest::newRow("zoom out at the end") << QStringList{"in", "in", "in", "to end", "out"} << 0.25 << true;
    QTest::newRow("scroll bar to its end") << QStringList{"in", "bar end"} << 0.5 << true;
    QTest::newRow("scroll before the start") << QStringList{"in", "to start"} << 0.5 << false;
}

void SignalViewTest::zoomStaysInsideTheRecording()
{
    QFETCH(QStringList, steps);
    QFETCH(double, share);
    QFETCH(bool, atEnd);
    WorkFolder work;
    ScriptedDialogs dialogs;
    // A carrier recording with the raw lane on: thousands of pulses per screen.
    placeRecording(work, fixture("data/735/R1B1.blc"), 1);
    QVERIFY(startWithSet(work));
    SignalView *view = showShown(1);
    QVERIFY(view);
    view->rawBox()->setChecked(true);
    WaveformWidget *waveform = view->waveform();
    const double total = waveform->totalUs();
    QVERIFY(total > 0);

    for (const QString &step : steps) {
        // The starts 10 * total and -total lie far outside the recording, so the widget has to
        // pull them back to its limits.
        if (step == QLatin1String("in"))
            view->zoomInButton()->click();
        else if (step == QLatin1String("out"))
            view->zoomOutButton()->click();
        else if (step == QLatin1String("fit"))
            view->fitButton()->click();
        else if (step == QLatin1String("to end"))
            waveform->setVisibleStartUs(10 * total);
        else if (step == QLatin1String("to start"))
            waveform->setVisibleStartUs(-total);
        else if (step == QLatin1String("bar end"))
            view->scrollBar()->setValue(view->scrollBar()->maximum());
        else if (step == QLatin1String("wheel")) {
            const QPointF at(waveform->width() / 2.0, waveform->height() / 2.0);
            // An angle delta of 120 is one notch of a common mouse wheel.
            QWheelEvent wheel(at, waveform->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::ControlModifier, Qt::NoScrollPhase, false);
            // sendEvent() handles the event before it returns, so the event can live on the stack.
            QApplication::sendEvent(waveform, &wheel);
        }
        // Painting after each step covers the views in between and not just the last one.
        QVERIFY(!view->grab().isNull());
    }

    const double span = waveform->visibleSpanUs();
    const double start = waveform->visibleStartUs();
    const double expected = share > 0 ? share * total : waveform->plotWidth() * waveform->minUsPerPixel();
    QVERIFY2(qAbs(span - expected) <= 1e-6 * total,
             qPrintable(QStringLiteral("span %1, expected %2").arg(span).arg(expected)));
    QVERIFY(start >= 0.0);
    // The slack of 1e-9 allows for rounding when start and span are added.
    QVERIFY(start + span <= total * (1 + 1e-9));
    // A view of the whole recording touches the end too. Comparing two booleans also fails a row
    // that reaches the end when it should not.
    QCOMPARE(qAbs(start + span - total) <= 1e-6 * total, atEnd || share == 1.0);
    // The scroll bar, the zoom buttons and the view agree.
    QCOMPARE(view->scrollBar()->value() == view->scrollBar()->maximum(), atEnd || share == 1.0);
    // Each zoom button is disabled at its own limit and enabled in between, which share marks as 0
    // and 1.
    QCOMPARE(view->zoomInButton()->isEnabled(), share != 0.0);
    QCOMPARE(view->zoomOutButton()->isEnabled(), share != 1.0);
}

// Asking twice for one recording gives the same window, and a button without a recording still
// gets a window of its own.
void SignalViewTest::oneWindowPerRecording()
{
    WorkFolder work;
    ScriptedDialogs dialogs;
    placeRecording(work, fixture("data/735/R1B1.blc"), 1);
    QVERIFY(startWithSet(work));

    const Form1 *form = Form1::instance();
    SignalView *first = SignalView::showRecording(form->recordingOfButton(1));
    QCOMPARE(SignalView::showRecording(form->recordingOfButton(1)), first);
    SignalView *other = SignalView::showRecording(form->recordingOfButton(2));

    QVERIFY(other != first);
    QCOMPARE(SignalView::openViews().size(), 2);
    QVERIFY(first->showsSignal());
    QVERIFY(!other->showsSignal());
    // A deleted view has to take itself off the list, or openViews() would hand out a dangling
    // pointer.
    delete first;
    QCOMPARE(SignalView::openViews(), QList<SignalView *>{other});
}

void SignalViewTest::buttonMenuOpensTheView_data()
{
    QTest::addColumn<bool>("windowEnabled");
    QTest::newRow("main window enabled") << true;
    QTest::newRow("main window disabled by a dialog") << false;
}

void SignalViewTest::buttonMenuOpensTheView()
{
    QFETCH(bool, windowEnabled);
    WorkFolder work;
    ScriptedDialogs dialogs;
    placeRecording(work, fixture("data/735/R1B2.blc"), 5);
    Form1 *form = startWithSet(work);
    QVERIFY(form);
    Form1::showForm();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // Disabling the form disables its buttons as well, as happens while a dialog is open.
    form->setEnabled(windowEnabled);
    QPushButton *button = form->button(5);

    const QPoint inside = button->rect().center();
    QContextMenuEvent request(QContextMenuEvent::Mouse, inside, button->mapToGlobal(inside));
    // The menu has to be up when sendEvent() returns, so it must open without a blocking exec()
    // loop.
    QApplication::sendEvent(button, &request);

    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    // A missing menu ends the test here when one is expected, before the branch below uses the
    // pointer.
    QCOMPARE(menu != nullptr, windowEnabled);
    if (windowEnabled) {
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Show Signal..."));
        // Runs the action without a mouse click, so a menu still open afterwards is left to
        // cleanup().
        menu->actions().first()->trigger();
        QCOMPARE(SignalView::openViews().size(), 1);
        const SignalView *view = SignalView::openViews().first();
        QCOMPARE(view->recording().buttonSlot, 5);
        QCOMPARE(view->windowTitle(), QStringLiteral("Signal of R1B5 on Remote 1"));
        QVERIFY(view->showsSignal());
    } else {
        QCOMPARE(SignalView::openViews().size(), 0);
    }
    // Asking for the menu plays nothing, and the view leaves the main window as it was.
    QCOMPARE(dialogs.messages.size(), 0);
    QCOMPARE(form->isEnabled(), windowEnabled);
}

// The test class is defined in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(SignalViewTest)
#include "test_signal_view.moc"
