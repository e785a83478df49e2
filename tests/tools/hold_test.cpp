// txbeam --hold as a caller uses it: standard input a pipe that is closed, or a stop
// signal, to release the button; on the simulated device, whose log shows every write.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "brelo/formats/remote_set_store.h"
#include "brelo/formats/timing_file.h"
#include "brelo/signal/lirc_remote.h"
#include "brelo/signal/protocols.h"
#include "brelo/signal/remote_import.h"
#include "brelo/signal/samples.h"
#include "tool_runner.h"

namespace brelo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kTxbeam = BRELO_TXBEAM;
constexpr std::uint32_t kPeriodUs = 10;

// A press as a remote sends it while held, in durations (us, mark first): the code's
// frame, then `repeats` repeat frames, each started framePeriodUs after the one before.
std::vector<std::uint32_t> heldPress(const std::vector<std::uint32_t> &frame, const std::vector<std::uint32_t> &repeat,
                                     int repeats, std::uint32_t framePeriodUs)
{
    std::vector<std::uint32_t> us = frame;
    const auto length = [](const std::vector<std::uint32_t> &durations) {
        std::uint32_t total = 0;
        for (const std::uint32_t d : durations) {
            total += d;
        }
        return total;
    };
    std::uint32_t last = length(frame);
    for (int i = 0; i < repeats; ++i) {
        us.push_back(framePeriodUs - last);
        us.insert(us.end(), repeat.begin(), repeat.end());
        last = length(repeat);
    }
    return us;
}

// What the emitter shows for durations: one data-register value per sample.
std::vector<std::uint8_t> emitterValues(const std::vector<std::uint32_t> &us)
{
    std::vector<std::uint8_t> values;
    for (std::size_t i = 0; i < us.size(); ++i) {
        values.insert(values.end(), us[i] / kPeriodUs, i % 2 == 0 ? 1 : 0);
    }
    return values;
}

std::vector<std::uint8_t> samplesOf(const std::vector<std::uint32_t> &us)
{
    std::vector<signal::Run> runs;
    for (std::size_t i = 0; i < us.size(); ++i) {
        runs.push_back({i % 2 == 0, us[i] / kPeriodUs});
    }
    return signal::packRuns(runs);
}

// The frames txbeam reports on its last line, or -1.
long framesReported(const std::string &out)
{
    const std::size_t end = out.rfind(" frames\n");
    if (end == std::string::npos || end + 8 != out.size()) {
        return -1;
    }
    const std::size_t begin = out.rfind('\n', end);
    return std::stol(out.substr(begin == std::string::npos ? 0 : begin + 1, end));
}

class HoldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "brelo-hold-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        fs::create_directories(root_ / "device");
        fs::create_directories(root_ / "scratch");
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path record(const std::string &name, const std::vector<std::uint32_t> &us) const
    {
        const fs::path path = root_ / name;
        const std::vector<std::uint8_t> bytes = samplesOf(us);
        writeBytes(path, bytes);
        const std::string timing
            = "sample_period_us=" + std::to_string(kPeriodUs) + "\nsamples=" + std::to_string(bytes.size() * 8) + "\n";
        writeBytes(path.string() + ".timing", {timing.begin(), timing.end()});
        return path;
    }
    std::map<std::string, std::string> environment() const
    {
        return {{"BRELO_PORT", "sim:" + (root_ / "device").string()}};
    }
    std::vector<std::uint8_t> emitted() const { return readBytes(root_ / "device" / "lpt1.data"); }

    // txbeam --hold with its input kept open until it ends by itself: no release comes.
    ToolResult holdUntilItEnds(const fs::path &path) const
    {
        int input[2];
        if (::pipe2(input, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe2: " << std::strerror(errno);
            return {};
        }
        RunningTool tool(kTxbeam, {"--hold", path.string()}, environment(), root_ / "scratch", -1, input[0]);
        ::close(input[0]);
        const ToolResult result = tool.wait();
        ::close(input[1]);
        return result;
    }

    // The log of a hold: the lead, then whole repeat units, the emitter off after each
    // frame and at the end.
    static std::vector<std::uint8_t> holdLog(const std::vector<std::uint32_t> &lead,
                                             const std::vector<std::uint32_t> &unit, long units)
    {
        std::vector<std::uint8_t> log = emitterValues(lead);
        log.push_back(0);
        const std::vector<std::uint8_t> unitValues = emitterValues(unit);
        for (long i = 0; i < units; ++i) {
            log.insert(log.end(), unitValues.begin(), unitValues.end());
            log.push_back(0);
        }
        log.push_back(0);
        return log;
    }

    fs::path root_;
};

const std::vector<std::uint32_t> kNecFrame = signal::encodeFrame(signal::Protocol::Nec, 0x20, 0x10);
const std::vector<std::uint32_t> kNecRepeat = signal::encodeFrame(signal::Protocol::NecRepeat, 0, 0);

enum class Release { EndOfInput, Sigint, Sigterm, Sighup };

struct ReleaseCase
{
    const char *name;
    Release release;
};

void PrintTo(const ReleaseCase &c, std::ostream *out)
{
    *out << c.name;
}

class HoldRelease : public HoldTest, public ::testing::WithParamInterface<ReleaseCase>
{};

TEST_P(HoldRelease, EndsAfterWholeRepeatUnitsWithTheEmitterOff)
{
    const fs::path path = record("nec power.blc", heldPress(kNecFrame, kNecRepeat, 3, 108000));
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    RunningTool tool(kTxbeam, {"--hold", path.string()}, environment(), root_ / "scratch", -1, input[0]);
    ::close(input[0]);
    ASSERT_TRUE(tool.waitForOutput("samples\n", 10s));
    std::this_thread::sleep_for(350ms); // the lead and, on a busy machine too, a repeat unit
    switch (GetParam().release) {
    case Release::EndOfInput:
        break;
    case Release::Sigint:
        tool.sendSignal(SIGINT);
        break;
    case Release::Sigterm:
        tool.sendSignal(SIGTERM);
        break;
    case Release::Sighup:
        tool.sendSignal(SIGHUP);
        break;
    }
    ::close(input[1]);
    const ToolResult result = tool.wait();

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    const std::string expectedStart = "Playing..." + path.string() + "\n"
                                      + std::to_string(samplesOf(heldPress(kNecFrame, kNecRepeat, 3, 108000)).size())
                                      + "(*8) samples\n";
    EXPECT_EQ(result.out.substr(0, expectedStart.size()), expectedStart);
    const long frames = framesReported(result.out);
    ASSERT_GE(frames, 2) << result.out;
    EXPECT_EQ(emitted(), holdLog(kNecFrame, kNecRepeat, frames - 1));
}

INSTANTIATE_TEST_SUITE_P(Tools, HoldRelease,
                         ::testing::Values(ReleaseCase{"EndOfInput", Release::EndOfInput},
                                           ReleaseCase{"Sigint", Release::Sigint},
                                           ReleaseCase{"Sigterm", Release::Sigterm},
                                           ReleaseCase{"Sighup", Release::Sighup}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(HoldTest, ReleaseBeforeTheLeadStillSendsTheShortestPress)
{
    // Standard input is /dev/null: released at once. A Sony press is three frames at least.
    const std::vector<std::uint32_t> frame = signal::encodeFrame(signal::Protocol::Sirc12, 1, 21);
    const fs::path path = record("sony power.blc", heldPress(frame, frame, 3, 45000));
    const ToolResult result = runTool(kTxbeam, {"--hold", path.string()}, environment(), root_ / "scratch");
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_EQ(framesReported(result.out), 3) << result.out;
    EXPECT_EQ(emitted(), holdLog(frame, frame, 2));
}

TEST_F(HoldTest, ARecordingWithoutRepeatsIsSentOnce)
{
    const fs::path path = record("one frame.blc", kNecFrame);
    const ToolResult result = holdUntilItEnds(path);
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_EQ(framesReported(result.out), 1) << result.out;
    // As a click sends it: every sample of the file, then the emitter off.
    std::vector<std::uint8_t> once = emitterValues(kNecFrame);
    once.resize(samplesOf(kNecFrame).size() * 8, 0);
    once.push_back(0);
    once.push_back(0);
    EXPECT_EQ(emitted(), once);
}

TEST_F(HoldTest, AHoldNobodyEndsStopsAfter600RepeatUnits)
{
    // An unknown code of 2.7 ms frames 13 ms apart, about the shortest period whose gaps
    // still part frames: 600 units take under eight seconds.
    const std::vector<std::uint32_t> frame = {300, 300, 300, 600, 300, 300, 600};
    const fs::path path = record("fast.blc", heldPress(frame, frame, 3, 13000));
    const ToolResult result = holdUntilItEnds(path);
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("hold ended by itself"), std::string::npos) << result.out;
    EXPECT_EQ(framesReported(result.out), 601) << result.out;
    EXPECT_EQ(emitted(), holdLog(frame, frame, 600));
}

TEST_F(HoldTest, AClickIsUnchangedBesideIt)
{
    // The same recording without --hold plays exactly its samples, once.
    const std::vector<std::uint32_t> us = heldPress(kNecFrame, kNecRepeat, 2, 108000);
    const fs::path path = record("nec power.blc", us);
    const ToolResult result = runTool(kTxbeam, {path.string()}, environment(), root_ / "scratch");
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_EQ(result.out,
              "Playing..." + path.string() + "\n" + std::to_string(samplesOf(us).size()) + "(*8) samples\n");
    std::vector<std::uint8_t> values = emitterValues(us);
    values.resize(samplesOf(us).size() * 8, 0);
    values.push_back(0);
    EXPECT_EQ(emitted(), values);
}

} // namespace
} // namespace brelo::testing

namespace brelo::testing {
namespace {

// An NEC remote imported from a lircd.conf: a click sends what lircd's SEND_ONCE sends
// (the frame), a hold what its SEND_START sends (the frame, then the repeat code every
// 108 ms, start to start) until the release.
TEST_F(HoldTest, AnImportedButtonHoldsAsLircdSendsIt)
{
    const std::string conf = "begin remote\n  name tv\n  bits 16\n  flags SPACE_ENC|CONST_LENGTH\n"
                             "  header 9000 4500\n  one 560 1690\n  zero 560 560\n  ptrail 560\n"
                             "  repeat 9000 2250\n  pre_data_bits 16\n  pre_data 0x04FB\n  gap 108000\n"
                             "  begin codes\n    POWER 0x08F7\n  end codes\nend remote\n";
    std::string error;
    const auto remotes = signal::readLircRemotes(conf, &error);
    ASSERT_TRUE(remotes) << error;
    const signal::LircRemote &tv = remotes->front();
    ASSERT_TRUE(formats::createRemoteSet((root_ / "set.blr").string(), root_.string(), &error)) << error;
    signal::RemoteImport request;
    request.remoteSet = root_ / "set.blr";
    request.dataRoot = root_;
    request.buttons = {0};
    request.samplePeriodUs = kPeriodUs;
    const auto imported = signal::importRemoteButtons(tv, request, &error);
    ASSERT_TRUE(imported) << error;
    const fs::path path = imported->written.front();
    const auto sendOnce = signal::encodeLircPress(tv, tv.buttons[0], -1, false, &error);
    ASSERT_TRUE(sendOnce) << error;
    const std::vector<std::uint32_t> repeatCode = {9000, 2250, 560};

    const std::vector<std::uint8_t> timingBytes = readBytes(path.string() + ".timing");
    const auto timing = formats::parseTimingText(std::string(timingBytes.begin(), timingBytes.end()), &error);
    ASSERT_TRUE(timing && timing->holdRepeat) << error;
    EXPECT_EQ(timing->holdRepeat->periodSamples * kPeriodUs, 108000);

    // The click: the frame alone, as before.
    const ToolResult click = runTool(kTxbeam, {path.string()}, environment(), root_ / "scratch");
    ASSERT_EQ(click.exitStatus, 0) << click.out << click.err;
    std::vector<std::uint8_t> once = emitterValues(sendOnce->durationsUs);
    once.resize(timing->holdRepeat->begin / 8 * 8, 0);
    once.push_back(0);
    EXPECT_EQ(emitted(), once);
    fs::remove(root_ / "device" / "lpt1.data");

    // The hold: the frame, then whole repeat codes until the release.
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    RunningTool tool(kTxbeam, {"--hold", path.string()}, environment(), root_ / "scratch", -1, input[0]);
    ::close(input[0]);
    ASSERT_TRUE(tool.waitForOutput("samples\n", 10s));
    std::this_thread::sleep_for(350ms);
    ::close(input[1]);
    const ToolResult held = tool.wait();
    ASSERT_EQ(held.exitStatus, 0) << held.out << held.err;
    const long frames = framesReported(held.out);
    ASSERT_GE(frames, 2) << held.out;
    EXPECT_EQ(emitted(), holdLog(sendOnce->durationsUs, repeatCode, frames - 1));
}

} // namespace
} // namespace brelo::testing
