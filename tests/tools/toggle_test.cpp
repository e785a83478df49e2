// Toggle bits through the tools: rxbeam marks what it records, txbeam flips the
// mark's toggle from press to press and plays everything else as stored.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "brelo/formats/timing_file.h"
#include "brelo/signal/analysis.h"
#include "brelo/signal/signal_report.h"
#include "brelo/signal/toggle.h"
#include "tool_runner.h"

namespace brelo::testing {
namespace {

namespace fs = std::filesystem;
namespace sig = brelo::signal;

// posix_spawn does not search PATH, so this has to be a path to the program and not a bare name.
const std::string kTxbeam = BRELO_TXBEAM;
const std::string kRxbeam = BRELO_RXBEAM;

// `frames` frames of one code, 40 ms apart, with a little silence before, in samples of
// periodUs.
std::vector<std::uint8_t> press(sig::Protocol protocol, bool toggle, int frames, double periodUs)
{
    // Durations in microseconds, the gap between frames included, so that the whole press is
    // converted to samples in one go.
    std::vector<std::uint32_t> us{};
    for (int f = 0; f < frames; ++f) {
        if (f > 0)
            us.push_back(40000);
        for (const std::uint32_t d : sig::encodeFrame(protocol, 0x05, 0x0C, toggle))
            us.push_back(d);
    }
    // At 5 us a sample, the 40000 us gap becomes 8000 samples; at 20 us it becomes 2000.
    const sig::SampleConversion samples = sig::microsecondsToSamples(us, periodUs);
    // The leading silence is counted in samples, not in time: 400 of them are 2 ms at 5 us and 8
    // ms at 20 us.
    std::vector<sig::Run> runs{{false, 400}};
    const auto signal = sig::durationsToRuns(samples.samples, periodUs, {});
    runs.insert(runs.end(), signal.begin(), signal.end());
    return sig::packRuns(runs);
}

// Decodes packed samples with the same analysis the library offers for signal files. The period is
// handed over as a measured one, so it has to be the period the bytes were made with.
std::vector<sig::DecodeResult> framesOf(const std::vector<std::uint8_t> &bytes, double periodUs)
{
    sig::LoadedSignal loaded;
    loaded.bytes = bytes;
    loaded.period = {periodUs, sig::PeriodSource::Measured};
    return sig::inspect(std::move(loaded)).decode.frames;
}

// The emitter's writes (one 0 or 1 a sample, then a final 0) back in signal-file layout.
std::vector<std::uint8_t> packWrites(const std::vector<std::uint8_t> &writes, std::size_t from, std::size_t samples)
{
    // Rounds up to whole bytes: 12 samples need 2 bytes, and the 4 bits left over stay 0.
    std::vector<std::uint8_t> bytes((samples + 7) / 8, 0);
    // The first sample goes to the highest bit: sample 10 lands in byte 1 under the mask 0x20. The
    // checked at() throws when the log is shorter than expected, so a short playback ends the test
    // instead of reading past the end.
    for (std::size_t i = 0; i < samples; ++i)
        if (writes.at(from + i) != 0)
            bytes[i / 8] |= static_cast<std::uint8_t>(0x80U >> (i % 8));
    return bytes;
}

// Gives each test a folder tree of its own: device for the simulated port and its log, data/735
// for the signals of one set, run for what the tools remember between runs, and scratch for the
// captured output. Several runs within one test share the tree, which is how one press can affect
// the next.
class ToggleTools : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the six X characters, so it needs a buffer that can
        // be changed.
        std::string pattern = (fs::temp_directory_path() / "brelo-toggle-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        for (const char *folder : {"device", "data/735", "run", "scratch"})
            fs::create_directories(root_ / folder);
    }
    void TearDown() override { fs::remove_all(root_); }

    ToolResult run(const std::string &tool, const std::string &path, std::map<std::string, std::string> extra = {})
    {
        // emplace keeps an entry that is already there, so a test can override each of these
        // settings through extra.
        extra.emplace("BRELO_PORT", "sim:" + (root_ / "device").string());
        extra.emplace("BRELO_RX_TIMEOUT", "5");
        // The toggle state is kept under this folder. A private one lets every test start without
        // earlier presses, while the plays inside one test still see each other's.
        extra.emplace("XDG_RUNTIME_DIR", (root_ / "run").string());
        return runTool(tool, {path}, extra, root_ / "scratch");
    }

    // A signal file of the set's remote 1 with its timing file, marked or not.
    fs::path writeSignal(const std::string &name, const std::vector<std::uint8_t> &bytes, double periodUs,
                         const std::optional<formats::ToggleMark> &mark)
    {
        const fs::path path = root_ / "data/735" / name;
        writeBytes(path, bytes);
        // Whole bytes are counted, so the sample count includes any padding bits in the last one.
        formats::TimingFile timing{periodUs, bytes.size() * 8, {}};
        timing.toggle = mark;
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // a tool can read the file.
        std::ofstream(path.string() + ".timing") << formats::timingText(timing, "test");
        return path;
    }

    // Plays each path once with txbeam; what each play sent, in signal-file layout.
    std::vector<std::vector<std::uint8_t>> play(const std::vector<fs::path> &paths, std::size_t samples,
                                                std::map<std::string, std::string> extra = {})
    {
        std::vector<std::vector<std::uint8_t>> sent;
        for (const fs::path &path : paths) {
            // The log grows from run to run, so what this play sent starts at the old size. Before
            // the first play there is no log, which reads as empty and gives 0.
            const std::size_t before = readBytes(root_ / "device/lpt1.data").size();
            const ToolResult result = run(kTxbeam, path.string(), extra);
            EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
            const auto writes = readBytes(root_ / "device/lpt1.data");
            // One write for each sample and one more that switches the emitter off.
            EXPECT_EQ(writes.size(), before + samples + 1);
            sent.push_back(packWrites(writes, before, samples));
        }
        return sent;
    }

    fs::path root_;
};

struct ToggleCase
{
    const char *name;
    sig::Protocol protocol;
};

// The parameter picks the protocol; the fixture supplies the folders and the play helper.
class TxbeamToggles : public ToggleTools, public ::testing::WithParamInterface<ToggleCase>
{};

TEST_P(TxbeamToggles, EachPressOfTheRemoteSendsTheOtherToggleAndOtherwiseTheRecording)
{
    constexpr double kPeriodUs = 5;
    const sig::Protocol protocol = GetParam().protocol;
    // Both files hold the same bytes with the toggle set, so a difference between plays can come
    // only from txbeam.
    const std::vector<std::uint8_t> recorded = press(protocol, true, 2, kPeriodUs);
    const auto mark = sig::toggleMarkFor(protocol);
    ASSERT_TRUE(mark);
    const fs::path power = writeSignal("R1B1.blc", recorded, kPeriodUs, mark);
    const fs::path volume = writeSignal("R1B2.blc", recorded, kPeriodUs, mark);
    std::vector<std::uint8_t> flipped = recorded;
    // Two frames were encoded, so two toggles must change. Otherwise the expected signal below
    // would itself be wrong.
    ASSERT_EQ(sig::setToggle(flipped, kPeriodUs, *mark, false), 2U);

    // Power, power, then another button of the same remote: the remote's rhythm goes on.
    const auto sent = play({power, power, volume}, recorded.size() * 8);
    ASSERT_EQ(sent.size(), 3U);
    // The first press goes out as stored, the second with the toggle cleared. The third is another
    // file but the same remote, so it continues from the second and has the toggle set again.
    EXPECT_EQ(sent[0], recorded);
    EXPECT_EQ(sent[1], flipped);
    EXPECT_EQ(sent[2], recorded);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // Decoding checks the meaning as well as the bytes: set, cleared, set for presses 0, 1 and
        // 2.
        for (const sig::DecodeResult &frame : framesOf(sent[i], kPeriodUs)) {
            EXPECT_EQ(frame.protocol, protocol);
            EXPECT_EQ(frame.toggle, i != 1) << "press " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, TxbeamToggles,
                         ::testing::Values(ToggleCase{"Rc5", sig::Protocol::Rc5}, ToggleCase{"Rc6", sig::Protocol::Rc6},
                                           ToggleCase{"Rc6Mce", sig::Protocol::Rc6Mce}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ToggleTools, UnmarkedSignalsAndTogglingTurnedOffPlayAsStored)
{
    constexpr double kPeriodUs = 5;
    const auto nec = press(sig::Protocol::Nec, false, 2, kPeriodUs);
    const auto rc5 = press(sig::Protocol::Rc5, false, 2, kPeriodUs);
    const fs::path necPath = writeSignal("R2B1.blc", nec, kPeriodUs, std::nullopt);
    // An RC5 recording made before toggles were marked.
    const fs::path oldPath = writeSignal("R2B2.blc", rc5, kPeriodUs, std::nullopt);
    // Each signal is played twice because a flip would first show on the second press.
    for (const auto &sent : play({necPath, necPath}, nec.size() * 8))
        EXPECT_EQ(sent, nec);
    for (const auto &sent : play({oldPath, oldPath}, rc5.size() * 8))
        EXPECT_EQ(sent, rc5);
    // This one does carry a mark, so only the setting keeps it from being flipped.
    const fs::path marked = writeSignal("R3B1.blc", rc5, kPeriodUs, sig::toggleMarkFor(sig::Protocol::Rc5));
    for (const auto &sent : play({marked, marked}, rc5.size() * 8, {{"BRELO_TOGGLE", "off"}}))
        EXPECT_EQ(sent, rc5);
    // The device lock lives in the runtime folder too; only the toggle state must stay away.
    EXPECT_FALSE(fs::exists(root_ / "run/brelo/toggle"));
}

struct RecordCase
{
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char *name;
    sig::Protocol protocol;
    // Whether the timing file must carry a mark after recording.
    bool marked;
};

class RxbeamMarks : public ToggleTools, public ::testing::WithParamInterface<RecordCase>
{};

TEST_P(RxbeamMarks, RecordingsOfToggleCodes)
{
    // The simulated receiver takes 20 us a read, so the recording has real timings.
    constexpr double kPeriodUs = 20;
    writeBytes(root_ / "device/receiver.blc", press(GetParam().protocol, true, 2, kPeriodUs));
    const fs::path path = root_ / "data/735/R1B1.blc";
    // 20000 ns is the 20 us the press was built with. 16000 samples at that rate cover 320 ms,
    // enough for both frames and the gap.
    const ToolResult result
        = run(kRxbeam, path.string(), {{"BRELO_SIM_ACCESS_NS", "20000"}, {"BRELO_RX_SAMPLES", "16000"}});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    std::string error;
    const auto timing = formats::parseTimingText(readText(path.string() + ".timing"), &error);
    ASSERT_TRUE(timing) << error;
    // Both sides are optional: a code without a toggle must leave the mark absent, not merely
    // empty.
    EXPECT_EQ(timing->toggle, GetParam().marked ? sig::toggleMarkFor(GetParam().protocol) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Tools, RxbeamMarks,
                         ::testing::Values(RecordCase{"Rc5", sig::Protocol::Rc5, true},
                                           RecordCase{"Nec", sig::Protocol::Nec, false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace brelo::testing
