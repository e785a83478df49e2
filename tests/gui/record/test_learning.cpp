// Learning that can be trusted, through the windows with the real recorder and
// player on the simulated device: every capture says what it learned and warns
// about bad ones, and toggle-bit remotes answer every click.
#include "commands/module1.h"
#include "main/form1.h"
#include "record/form3.h"
#include "record/form5.h"
#include "window_session.h"

#include "brelo/formats/timing_file.h"
#include "brelo/signal/analysis.h"
#include "brelo/signal/signal_report.h"
#include "brelo/signal/toggle.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace sig = brelo::signal;

namespace {

// The simulated receiver is read every 20 us, as a slow port would be, so the
// recordings have real timings; a capture takes 16000 samples (320 ms).
constexpr double kReadUs = 20;
constexpr int kCaptureSamples = 16000;

using Frames = std::vector<std::vector<std::uint32_t>>;

// What the receiver sees: dark, then the frames (us, mark first) `gapUs` apart.
QByteArray receiverSamples(const Frames &frames, std::uint32_t gapUs = 40000)
{
    // Durations alternate mark, space, mark, so a gap fits between two frames only if the frame
    // before it ends on a mark. That means an odd number of durations a frame, as in flicker()
    // with its 51.
    std::vector<std::uint32_t> us;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        if (f > 0)
            us.push_back(gapUs);
        us.insert(us.end(), frames[f].begin(), frames[f].end());
    }
    // The dark lead is 2000 samples, 40 ms at 20 us a read. The same dark stretch follows the last
    // frame, so that its final mark has an end.
    std::vector<sig::Run> runs{{false, 2000}};
    // The default gap of 40000 us becomes 2000 samples here.
    const auto samples = sig::microsecondsToSamples(us, kReadUs).samples;
    const auto signal = sig::durationsToRuns(samples, kReadUs, {});
    runs.insert(runs.end(), signal.begin(), signal.end());
    runs.push_back({false, 2000});
    const auto bytes = sig::packRuns(runs);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

std::vector<std::uint32_t> nec(std::uint32_t command)
{
    return sig::encodeFrame(sig::Protocol::Nec, 0x04, command);
}

std::vector<std::uint32_t> necRepeat()
{
    // A repeat frame carries no address or command, so both arguments are 0.
    return sig::encodeFrame(sig::Protocol::NecRepeat, 0, 0);
}

// A spike or dropout of one read in every twentieth mark or space.
QByteArray withGlitches(const QByteArray &samples)
{
    const std::vector<std::uint8_t> bytes(samples.begin(), samples.end());
    std::vector<sig::Run> out;
    std::size_t i = 0;
    for (const sig::Run &run : sig::toRuns(sig::SampleView(bytes))) {
        // The count starts at 1, so runs 10, 30, 50 and so on are hit. More than 4 samples leaves
        // something on both sides of the glitch; fewer than 1000 spares the dark lead and the
        // 2000-sample gaps.
        if (++i % 20 == 10 && run.samples > 4 && run.samples < 1000) {
            // The three pieces add up to the old length, so later edges keep their places: a run
            // of 28 becomes 14, 1 and 13.
            out.push_back({run.ir, run.samples / 2});
            out.push_back({!run.ir, 1});
            out.push_back({run.ir, run.samples - run.samples / 2 - 1});
        } else {
            out.push_back(run);
        }
    }
    const auto packed = sig::packRuns(out);
    return QByteArray(reinterpret_cast<const char *>(packed.data()), qsizetype(packed.size()));
}

// The tail of a frame, as a receiver sees it that starts listening too late. `count` must not
// exceed the frame's length, and it must be odd for a frame that ends on a mark, so that the tail
// begins with a mark too.
std::vector<std::uint32_t> lastRuns(const std::vector<std::uint32_t> &frame, std::size_t count)
{
    return {frame.end() - static_cast<std::ptrdiff_t>(count), frame.end()};
}

// Light for 1.5 ms in each 10 ms, 25 times, with a closing mark: 251.5 ms in all, which fits in
// the capture after the 40 ms of dark. It has a steady rhythm but no protocol's frame.
std::vector<std::uint32_t> flicker()
{
    std::vector<std::uint32_t> us;
    for (int i = 0; i < 25; ++i)
        us.insert(us.end(), {1500, 8500});
    us.push_back(1500);
    return us;
}

// What `brelo-signal check` says of a file: "clean" or the problem's name.
QString checkVerdict(const QString &path)
{
    QProcess tool;
    tool.start(QStringLiteral(BRELO_SIGNAL_TOOL), {QStringLiteral("check"), path});
    if (!tool.waitForFinished(WindowSession::kWaitMs))
        return QStringLiteral("(brelo-signal did not end)");
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    // The first line begins with the path and two more characters, which are cut off. What is left
    // is either the verdict itself or "warning: noise: ...", where dropping the 9 characters of
    // "warning: " and stopping at the next colon gives "noise".
    const QString first = out.section(QLatin1Char('\n'), 0, 0).mid(path.size() + 2);
    return first.startsWith(QStringLiteral("warning: ")) ? first.mid(9).section(QLatin1Char(':'), 0, 0) : first;
}

QByteArray fileBytes(const QString &path)
{
    // A file that can't be opened reads as empty, so callers can't tell it from an empty one.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The emitter log's writes (one 0 or 1 a sample, then a final 0) from `from`
// on, back in signal-file layout.
std::vector<std::uint8_t> sentSamples(const QByteArray &log, qsizetype from, std::size_t samples)
{
    // Rounds up to whole bytes, first sample in the highest bit: sample 10 is bit 0x20 of byte 1.
    // Samples past the end of the log stay 0.
    std::vector<std::uint8_t> bytes((samples + 7) / 8, 0);
    for (std::size_t i = 0; i < samples && from + qsizetype(i) < log.size(); ++i)
        if (log[from + qsizetype(i)] != 0)
            bytes[i / 8] |= static_cast<std::uint8_t>(0x80U >> (i % 8));
    return bytes;
}

} // namespace

class LearningTest : public QObject
{
    Q_OBJECT

private slots:
    void captureSaysWhatItLearned_data();
    void captureSaysWhatItLearned();
    void recordAgainAfterAWarning();
    void clicksAlternateTheToggle_data();
    void clicksAlternateTheToggle();
    void otherSignalsPlayAsStored();

private:
    // Records button 1 of remote 1 from `samples` in a fresh session; the Record
    // Signal dialog stays open. nullptr after a failed check.
    Form5 *capture(WindowSession &session, SimulatedPort &port, const QByteArray &samples);
};

// Checks in here can't use QVERIFY, which returns without a value; a failure is recorded another
// way and nullptr tells the test to return at once.
Form5 *LearningTest::capture(WindowSession &session, SimulatedPort &port, const QByteArray &samples)
{
    if (!session.start() || session.saveRemotes({QStringLiteral("TV")}).isEmpty())
        return nullptr;
    // The samples must be in place before the button is clicked, as the recorder reads the
    // receiver soon after.
    port.setReceiverSamples(samples);
    Form5 *record = session.openRecord();
    if (record == nullptr)
        return nullptr;
    record->Option1->click();
    QTest::mouseClick(record->B1, Qt::LeftButton);
    // Both conditions count: the window's closing alone does not show that the verdict has been
    // written to the label.
    if (!QTest::qWaitFor([record] { return !Form3::isLoaded() && !record->Label3->text().isEmpty(); },
                         WindowSession::kWaitMs)) {
        // Records the failure as QVERIFY would, but lets this function return a pointer.
        QTest::qVerify(false, "capture", "the capture showed no verdict", __FILE__, __LINE__);
        return nullptr;
    }
    return record;
}

// `learned` is a part of the label's text, not the whole of it. In the cut row, four NEC frames of
// about 68 ms with 20 ms between them follow 40 ms of dark, so the fourth starts at about 304 ms
// and can't finish by 320 ms.
void LearningTest::captureSaysWhatItLearned_data()
{
    QTest::addColumn<QByteArray>("samples");
    QTest::addColumn<QString>("verdict"); // "clean" or the problem's name
    QTest::addColumn<QString>("learned");

    const auto rc5 = sig::encodeFrame(sig::Protocol::Rc5, 0x05, 0x10, true);
    QTest::newRow("clean NEC press") << receiverSamples({nec(0x08), necRepeat(), necRepeat()}) << "clean"
                                     << "NEC, address 0x04, command 0x08";
    // Glitches of one read must not spoil the decoding: the same code is learned as in the clean
    // row, and only the verdict changes.
    QTest::newRow("NEC with glitches") << withGlitches(receiverSamples({nec(0x08), necRepeat(), necRepeat()}))
                                       << "noise"
                                       << "NEC, address 0x04, command 0x08";
    // Frames 20 ms apart: the capture's 320 ms end inside the fourth.
    QTest::newRow("cut at the end of the buffer")
        << receiverSamples({nec(0x08), nec(0x08), nec(0x08), nec(0x08)}, 20000) << "partial"
        << "NEC";
    // The last 25 durations of a frame come first, then a gap and a whole frame, from which the
    // protocol can still be named.
    QTest::newRow("starts mid-frame") << receiverSamples({lastRuns(nec(0x08), 25), nec(0x08), necRepeat()}) << "partial"
                                      << "NEC";
    // With two codes in one capture, the label names the first.
    QTest::newRow("two different codes") << receiverSamples({nec(0x08), nec(0x15)}) << "mixed"
                                         << "command 0x08";
    QTest::newRow("RC5 press") << receiverSamples({rc5, rc5}, 88000) << "clean"
                               << "RC5, address 0x05, command 0x10, toggle 1";
    QTest::newRow("lamp flicker") << receiverSamples({flicker()}) << "noise"
                                  << "raw";
}

// Compares three accounts of one capture: the label in the dialog, the verdict of the command-line
// tool on the stored file, and the question asked when there is a warning.
void LearningTest::captureSaysWhatItLearned()
{
    QFETCH(QByteArray, samples);
    QFETCH(QString, verdict);
    QFETCH(QString, learned);
    SimulatedPort port;
    // 20 us a read is passed on as 20000 ns. The overrides must be set before the recorder is
    // started, since a child process gets its environment at the start.
    EnvironmentOverride access("BRELO_SIM_READ_NS", QByteArray::number(kReadUs * 1000));
    EnvironmentOverride length("BRELO_RX_SAMPLES", QByteArray::number(kCaptureSamples));
    WindowSession session;
    // Queued for the clean rows too, where it stays unused because no question may come up.
    session.dialogs().answers.enqueue(UserDialogs::Answer::No); // keep a capture with a warning
    Form5 *record = capture(session, port, samples);
    if (record == nullptr)
        return;
    const QString shown = record->Label3->text();
    QVERIFY2(shown.contains(learned), qPrintable(shown));
    const QString path = session.signalPath(session.main()->Text2->text(), 1, 1);
    QCOMPARE(checkVerdict(path), verdict);
    if (verdict == QLatin1String("clean")) {
        QVERIFY2(shown.endsWith(QStringLiteral("A clean capture.")), qPrintable(shown));
        QCOMPARE(session.dialogs().messageTexts(), QStringList());
    } else {
        QVERIFY2(shown.contains(QStringLiteral("Warning (%1)").arg(verdict)), qPrintable(shown));
        // capture() returns as soon as the label is filled, and the question may follow a moment
        // later, so it is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(session.dialogs().messages.size(), 1, WindowSession::kWaitMs);
        const QString question = session.dialogs().messages[0].text;
        QVERIFY2(question.contains(QStringLiteral("Record this button again now?")), qPrintable(question));
        QCOMPARE(session.dialogs().messages[0].buttons, UserDialogs::Buttons::YesNo);
        QCOMPARE(session.dialogs().messages[0].parent, record);
        // No keeps the capture, and nothing more is asked or recorded.
        QTest::qWait(Form3::kStartDelayMs * 2);
        QVERIFY(!Form3::isLoaded());
        QVERIFY(QFile::exists(path));
    }
}

// The first capture holds two codes and draws a warning; answering Yes must lead to a second
// capture that replaces it without another click.
void LearningTest::recordAgainAfterAWarning()
{
    SimulatedPort port;
    EnvironmentOverride access("BRELO_SIM_READ_NS", QByteArray::number(kReadUs * 1000));
    EnvironmentOverride length("BRELO_RX_SAMPLES", QByteArray::number(kCaptureSamples));
    WindowSession session;
    // Yes records again at once; meanwhile the user presses the button properly.
    session.dialogs().answers.enqueue(UserDialogs::Answer::Yes);
    const QByteArray clean = receiverSamples({nec(0x08), necRepeat(), necRepeat()});
    // The hook swaps the receiver's samples while the question is up, so the second capture sees
    // the clean press. It is set before capture() because the question can come up while that
    // still waits.
    session.dialogs().onMessage = [&port, clean](const ScriptedDialogs::Message &) { port.setReceiverSamples(clean); };
    Form5 *record = capture(session, port, receiverSamples({nec(0x08), nec(0x15)}));
    if (record == nullptr)
        return;
    // The label already holds the first verdict at this point, so waiting for just any text would
    // end too early.
    QTRY_VERIFY_WITH_TIMEOUT(!Form3::isLoaded() && record->Label3->text().endsWith(QStringLiteral("A clean capture.")),
                             WindowSession::kWaitMs);
    // One message in all: the second capture asks neither about a warning nor about overwriting
    // the first.
    QCOMPARE(session.dialogs().messages.size(), 1);
    const QString path = session.signalPath(session.main()->Text2->text(), 1, 1);
    QCOMPARE(checkVerdict(path), QStringLiteral("clean"));
}

void LearningTest::clicksAlternateTheToggle_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("RC5") << int(sig::Protocol::Rc5);
    QTest::newRow("RC6 mode 0") << int(sig::Protocol::Rc6);
    QTest::newRow("RC6 MCE") << int(sig::Protocol::Rc6Mce);
}

// Plays a recording made with toggle 0 three times and expects 0, 1, 0 on the emitter, first bit
// for bit and then by decoding what was sent.
void LearningTest::clicksAlternateTheToggle()
{
    QFETCH(int, protocol);
    const auto code = sig::Protocol(protocol);
    SimulatedPort port;
    WorkFolder runtime;
    // An empty runtime folder of its own keeps anything left by another run from deciding which
    // toggle comes first.
    EnvironmentOverride runtimeDir("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    WindowSession session;
    if (!session.start())
        return;
    const QString set = session.saveRemotes({QStringLiteral("TV")});
    if (set.isEmpty())
        return;
    // Two buttons of remote 1, recorded at 5 us a sample and marked as rxbeam marks them.
    constexpr double kPeriodUs = 5;
    // Two equal frames 60 ms apart, so that a press has more than one toggle bit to change.
    std::vector<std::uint32_t> us;
    for (int f = 0; f < 2; ++f) {
        if (f > 0)
            us.push_back(60000);
        for (const std::uint32_t d : sig::encodeFrame(code, 0x05, 0x0C, false))
            us.push_back(d);
    }
    std::vector<sig::Run> runs{{false, 100}};
    const auto signal = sig::durationsToRuns(sig::microsecondsToSamples(us, kPeriodUs).samples, kPeriodUs, {});
    runs.insert(runs.end(), signal.begin(), signal.end());
    const std::vector<std::uint8_t> recorded = sig::packRuns(runs);
    // The sample count is taken from the packed bytes, because packing fills up the last byte: it
    // is a multiple of 8 and may exceed the sum of the runs.
    brelo::formats::TimingFile timing{kPeriodUs, recorded.size() * 8, {}};
    timing.toggle = sig::toggleMarkFor(code);
    // Both buttons get the same bytes, so a difference in what is sent can come only from the
    // toggle.
    for (int button : {1, 2}) {
        const QString path = session.signalPath(set, 1, button);
        // writeFile is given paths relative to the work folder, while signalPath's result includes
        // it.
        session.work().writeFile(
            QDir(session.work().path()).relativeFilePath(path),
            QByteArray(reinterpret_cast<const char *>(recorded.data()), qsizetype(recorded.size())));
        session.work().writeFile(QDir(session.work().path()).relativeFilePath(path) + QStringLiteral(".timing"),
                                 QByteArray::fromStdString(brelo::formats::timingText(timing, "test")));
    }
    // setToggle changes the bytes in place, hence the copy. Its result of 2 shows that the bit was
    // found in both frames; otherwise `flipped` would be no measure for the second press.
    std::vector<std::uint8_t> flipped = recorded;
    QCOMPARE(sig::setToggle(flipped, kPeriodUs, *timing.toggle, true), std::size_t(2));

    // Button 1, button 1, button 2: the remote's toggle goes on from button to button.
    Form1 *main = session.main();
    main->rem1->trigger();
    const std::size_t samples = recorded.size() * 8;
    std::vector<std::vector<std::uint8_t>> sent;
    for (QPushButton *button : {main->B1, main->B1, main->b2}) {
        // The log grows from click to click here, so each press is read from where the one before
        // it ended.
        const qsizetype before = port.emitterLog().size();
        QTest::mouseClick(button, Qt::LeftButton);
        // Playing is over when the click returns, so the log can be read straight away.
        QVERIFY(!Module1::ToolRunning());
        // One write a sample and the final 0.
        QCOMPARE(std::size_t(port.emitterLog().size() - before), samples + 1);
        sent.push_back(sentSamples(port.emitterLog(), before, samples));
    }
    QCOMPARE(session.dialogs().messageTexts(), QStringList());
    QVERIFY(sent[0] == recorded);
    QVERIFY(sent[1] == flipped);
    // The third press is another button, yet it goes on from the second: toggle 0 again. A toggle
    // kept for each button would also give 0 here, and `sent[1]` shows that the second press did
    // flip.
    QVERIFY(sent[2] == recorded);
    // Decodes the sent bytes afresh, so the toggle is checked as a receiver would read it. Only
    // press 1, the second, has it set.
    for (std::size_t press = 0; press < sent.size(); ++press) {
        sig::LoadedSignal loaded;
        loaded.bytes = sent[press];
        loaded.period = {kPeriodUs, sig::PeriodSource::Measured};
        for (const sig::DecodeResult &frame : sig::inspect(loaded).decode.frames) {
            QCOMPARE(int(frame.protocol), protocol);
            QCOMPARE(frame.toggle, press == 1);
        }
    }
}

// Without a toggle mark in the timing file, a recording must go out unchanged, even if its
// protocol has a toggle bit.
void LearningTest::otherSignalsPlayAsStored()
{
    SimulatedPort port;
    WorkFolder runtime;
    EnvironmentOverride runtimeDir("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    WindowSession session;
    if (!session.start())
        return;
    const QString set = session.saveRemotes({QStringLiteral("TV")});
    if (set.isEmpty())
        return;
    // An NEC recording, and an RC5 one from before toggles were marked.
    const QByteArray necSamples = receiverSamples({nec(0x08), necRepeat()});
    const QByteArray rc5Samples = receiverSamples({sig::encodeFrame(sig::Protocol::Rc5, 0x05, 0x0C, false)});
    const QString base = QStringLiteral("data/%1/").arg(set);
    session.work().writeFile(base + QStringLiteral("R1B1.blc"), necSamples);
    // The period matches the 20 us that receiverSamples() uses, and there is no toggle entry.
    session.work().writeFile(base + QStringLiteral("R1B1.blc.timing"), "sample_period_us=20\n");
    session.work().writeFile(base + QStringLiteral("R1B2.blc"), rc5Samples);
    session.work().writeFile(base + QStringLiteral("R1B2.blc.timing"), "sample_period_us=20\n");
    Form1 *main = session.main();
    main->rem1->trigger();
    // Each button is clicked twice, since a wrongly flipped toggle would show on the second press.
    for (QPushButton *button : {main->B1, main->B1, main->b2, main->b2}) {
        const QByteArray stored = fileBytes(session.signalPath(set, 1, button == main->B1 ? 1 : 2));
        // Removing the log makes emitterLog() hold this one play, so the whole of it can be
        // compared.
        QFile::remove(port.folder() + QStringLiteral("/lpt1.data"));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!Module1::ToolRunning());
        QCOMPARE(port.emitterLog(), expectedEmitterWrites(stored));
    }
    QCOMPARE(session.dialogs().messageTexts(), QStringList());
}

QTEST_MAIN(LearningTest)
#include "test_learning.moc"
