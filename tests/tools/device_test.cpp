// txbeam and rxbeam as black boxes on emulated device nodes: a parallel port
// through ppdev and a kernel IR device.

#include <gtest/gtest.h>

#include <linux/lirc.h>
#include <linux/ppdev.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <filesystem>
#include <utility>

#include "brelo/signal/protocols.h"
#include "brelo/signal/samples.h"
#include "emulated_devices.h"
#include "tool_runner.h"

namespace brelo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kTxbeam = BRELO_TXBEAM;
const std::string kRxbeam = BRELO_RXBEAM;

using Call = std::pair<unsigned long, std::uint32_t>; // ioctl request, argument

std::vector<Call> ioctlsOf(const std::vector<DeviceCall> &calls)
{
    std::vector<Call> ioctls;
    for (const DeviceCall &call : calls) {
        if (call.kind == DeviceCall::Ioctl) {
            ioctls.emplace_back(call.request, call.value);
        }
    }
    return ioctls;
}

std::vector<std::uint32_t> durationsWritten(const std::vector<DeviceCall> &calls)
{
    std::vector<std::uint32_t> durations;
    for (const DeviceCall &call : calls) {
        for (std::size_t i = 0; call.kind == DeviceCall::Write && i + 4 <= call.data.size(); i += 4) {
            std::uint32_t value = 0;
            std::memcpy(&value, call.data.data() + i, 4);
            durations.push_back(value);
        }
    }
    return durations;
}

std::vector<std::uint8_t> mode2(std::initializer_list<std::uint32_t> values)
{
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), std::data(values), bytes.size());
    return bytes;
}

// Samples of marks and spaces (mark first), each lasting whole sample periods.
std::vector<std::uint8_t> samplesOf(const std::vector<std::uint32_t> &durationsUs, std::uint32_t periodUs)
{
    std::vector<signal::Run> runs;
    for (std::size_t i = 0; i < durationsUs.size(); ++i) {
        runs.push_back({i % 2 == 0, durationsUs[i] / periodUs});
    }
    return signal::packRuns(runs);
}

class DeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "brelo-device-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        fs::create_directories(root_ / "scratch");
    }
    void TearDown() override { fs::remove_all(root_); }

    std::map<std::string, std::string> environment(std::map<std::string, std::string> extra) const
    {
        for (const auto &[name, value] : devices_.environment()) {
            extra.emplace(name, value);
        }
        extra.emplace("BRELO_RX_TIMEOUT", "5");
        return extra;
    }
    ToolResult run(const std::string &tool, const fs::path &signal, std::map<std::string, std::string> extra = {})
    {
        return runTool(tool, {signal.string()}, environment(std::move(extra)), root_ / "scratch");
    }

    // A parallel port whose receiver shows IR on the status reads listed.
    void addParport(std::vector<bool> irOnRead, int claimError = 0)
    {
        devices_.add(
            "parport0", "99:0",
            [irOnRead, claimError, reads = std::size_t{0}](unsigned long request, std::uint32_t &value) mutable {
                switch (request) {
                case PPEXCL:
                case PPRELEASE:
                case PPWDATA:
                    return 0;
                case PPCLAIM:
                    return claimError;
                case PPRSTATUS: {
                    const std::size_t i = reads++;
                    value = i < irOnRead.size() && irOnRead[i] ? 0x07 : 0x17; // IR pulls bit 4 low
                    return 0;
                }
                default:
                    return ENOTTY;
                }
            });
    }

    void addLirc(std::uint32_t features, std::uint32_t resolutionUs = 0)
    {
        devices_.add("lirc0", "61:0", [features, resolutionUs](unsigned long request, std::uint32_t &value) {
            switch (request) {
            case LIRC_GET_FEATURES:
                value = features;
                return 0;
            case LIRC_GET_REC_RESOLUTION:
                value = resolutionUs;
                return 0;
            case LIRC_SET_SEND_MODE:
                return value == LIRC_MODE_PULSE ? 0 : EINVAL;
            case LIRC_SET_REC_MODE:
                return value == LIRC_MODE_MODE2 ? 0 : EINVAL;
            case LIRC_SET_SEND_CARRIER:
            case LIRC_SET_SEND_DUTY_CYCLE:
            case LIRC_SET_MEASURE_CARRIER_MODE:
                return 0;
            default:
                return ENOTTY;
            }
        });
    }

    fs::path root_;
    EmulatedDevices devices_;
};

// ---- parallel port through ppdev

TEST_F(DeviceTest, PpdevPlaybackClaimsWritesEachSampleAndReleases)
{
    addParport({});
    const fs::path signal = root_ / "three bytes.blc";
    writeBytes(signal, {0x80, 0x00, 0x01});
    const ToolResult result = run(kTxbeam, signal); // no BRELO_PORT: the parallel port is there
    ASSERT_EQ(result.exitStatus, 0) << result.out;

    std::vector<Call> expected{{PPEXCL, 0}, {PPCLAIM, 0}, {PPWDATA, 1}};
    expected.insert(expected.end(), 22, {PPWDATA, 0});
    expected.push_back({PPWDATA, 1});
    expected.push_back({PPWDATA, 0}); // emitter off
    expected.push_back({PPRELEASE, 0});
    EXPECT_EQ(ioctlsOf(devices_.calls("parport0")), expected);
}

TEST_F(DeviceTest, PpdevRecordingReadsTheReceiverOncePerSample)
{
    // Dark for three reads, then IR for eight. The first read ends the wait for
    // darkness, the fourth the wait for IR; the 16 samples are reads 5 to 20.
    std::vector<bool> ir(3, false);
    ir.insert(ir.end(), 8, true);
    addParport(ir);
    const fs::path signal = root_ / "recorded.blc";
    const ToolResult result = run(kRxbeam, signal, {{"BRELO_RX_SAMPLES", "16"}});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(readBytes(signal), std::vector<std::uint8_t>{0xFE});
    EXPECT_NE(readText(signal.string() + ".timing").find("\nsamples=8\n"), std::string::npos);

    std::vector<Call> expected{{PPEXCL, 0}, {PPCLAIM, 0}, {PPWDATA, 2}};
    for (std::size_t i = 0; i < 20; ++i) {
        expected.push_back({PPRSTATUS, i >= 3 && i < 11 ? 0x07u : 0x17u});
    }
    expected.push_back({PPWDATA, 0});
    expected.push_back({PPRELEASE, 0});
    EXPECT_EQ(ioctlsOf(devices_.calls("parport0")), expected);
}

struct BusyCase
{
    const char *name;
    std::string tool;
    int claimError;
};

void PrintTo(const BusyCase &c, std::ostream *out)
{
    *out << c.name;
}

class PpdevBusy : public DeviceTest, public ::testing::WithParamInterface<BusyCase>
{};

TEST_P(PpdevBusy, IsReportedAsBusyNotAsMissing)
{
    addParport({}, GetParam().claimError);
    const fs::path signal = root_ / "busy.blc";
    writeBytes(signal, {0xFF});
    const ToolResult result = run(GetParam().tool, signal, {{"BRELO_PORT", "ppdev"}});
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_NE((result.out + result.err).find("/dev/parport0: the port is busy"), std::string::npos)
        << result.out << result.err;
    for (const Call &call : ioctlsOf(devices_.calls("parport0"))) {
        EXPECT_TRUE(call.first == PPEXCL || call.first == PPCLAIM) << "nothing but the claim may reach a busy port";
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, PpdevBusy,
                         ::testing::Values(BusyCase{"TxbeamExclusiveClaimRefused", kTxbeam, ENXIO},
                                           BusyCase{"RxbeamExclusiveClaimRefused", kRxbeam, ENXIO},
                                           BusyCase{"TxbeamClaimBusy", kTxbeam, EBUSY}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceTest, MissingPpdevDeviceNamesTheModules)
{
    if (fs::exists("/dev/parport0")) {
        GTEST_SKIP() << "this machine has a parallel port";
    }
    addLirc(LIRC_CAN_SEND_PULSE); // a device, but not the one asked for
    const fs::path signal = root_ / "a.blc";
    writeBytes(signal, {0xFF});
    const ToolResult result = run(kTxbeam, signal, {{"BRELO_PORT", "ppdev"}});
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_NE(result.out.find("cannot open /dev/parport0: no such device; load the parport_pc and ppdev modules"),
              std::string::npos)
        << result.out;
    EXPECT_TRUE(devices_.calls("lirc0").empty());
}

// ---- kernel IR device

struct LircPlayCase
{
    const char *name;
    std::string port; // BRELO_PORT; empty: unset
    std::uint32_t features;
    std::string timing;      // the timing file
    std::vector<Call> setup; // what is asked of the device before the signal
};

void PrintTo(const LircPlayCase &c, std::ostream *out)
{
    *out << c.name;
}

class LircPlayback : public DeviceTest, public ::testing::WithParamInterface<LircPlayCase>
{};

TEST_P(LircPlayback, SendsTheRecordedDurationsWithTheCarrier)
{
    const LircPlayCase &c = GetParam();
    addLirc(c.features);
    // A Sony frame recorded every 10 us, with a little silence either side.
    std::vector<std::uint32_t> frame = signal::encodeFrame(signal::Protocol::Sirc12, 1, 21);
    std::vector<std::uint32_t> recorded{0, 200};
    recorded.insert(recorded.end(), frame.begin(), frame.end());
    recorded.push_back(3000);
    const fs::path path = root_ / "sony power.blc";
    writeBytes(path, samplesOf(recorded, 10));
    writeBytes(path.string() + ".timing", {c.timing.begin(), c.timing.end()});

    std::map<std::string, std::string> extra;
    if (!c.port.empty()) {
        extra.emplace("BRELO_PORT", c.port);
    }
    const ToolResult result = run(kTxbeam, path, extra);
    ASSERT_EQ(result.exitStatus, 0) << result.out;

    const std::vector<DeviceCall> calls = devices_.calls("lirc0");
    std::vector<Call> expected{{LIRC_GET_FEATURES, c.features}};
    expected.insert(expected.end(), c.setup.begin(), c.setup.end());
    EXPECT_EQ(ioctlsOf(calls), expected);
    EXPECT_EQ(durationsWritten(calls), frame);
    EXPECT_EQ(calls.back().kind, DeviceCall::Write) << "the signal goes in one write, after the settings";
}

constexpr std::uint32_t kSender = LIRC_CAN_SEND_PULSE | LIRC_CAN_SET_SEND_CARRIER;

INSTANTIATE_TEST_SUITE_P(
    Tools, LircPlayback,
    ::testing::Values(LircPlayCase{"ProtocolsCarrierFoundWithoutBreloPort",
                                   "",
                                   kSender,
                                   "sample_period_us=10\n",
                                   {{LIRC_SET_SEND_MODE, LIRC_MODE_PULSE}, {LIRC_SET_SEND_CARRIER, 40000}}},
                      LircPlayCase{"TimingFilesCarrier",
                                   "lirc",
                                   kSender,
                                   "sample_period_us=10\ncarrier_hz=36000\n",
                                   {{LIRC_SET_SEND_MODE, LIRC_MODE_PULSE}, {LIRC_SET_SEND_CARRIER, 36000}}},
                      LircPlayCase{"DeviceWithAFixedCarrier",
                                   "lirc:/dev/lirc0",
                                   LIRC_CAN_SEND_PULSE,
                                   "sample_period_us=10\n",
                                   {{LIRC_SET_SEND_MODE, LIRC_MODE_PULSE}}}),
    [](const auto &info) { return std::string(info.param.name); });

// An NEC press recorded every 10 us, read at another period because its
// timing file is missing, belongs to another recording or says otherwise: at
// 1 us per sample every mark but the leader is under the noise limit, and
// what is left is no signal. Nothing may go out, and the message must name
// the timing file and how to give the period.
struct LostSignalCase
{
    const char *name;
    const char *timing; // the timing file, "" for none; {samples} is the signal file's count
    const char *why;    // what the message says of the period
};

void PrintTo(const LostSignalCase &c, std::ostream *out)
{
    *out << c.name;
}

class LircLostSignal : public DeviceTest, public ::testing::WithParamInterface<LostSignalCase>
{};

TEST_P(LircLostSignal, IsNotSentAndTheTimingFileIsNamed)
{
    const LostSignalCase &c = GetParam();
    addLirc(kSender);
    std::vector<std::uint32_t> recorded{0, 200};
    const std::vector<std::uint32_t> frame = signal::encodeFrame(signal::Protocol::Nec, 0x04, 0x08);
    recorded.insert(recorded.end(), frame.begin(), frame.end());
    recorded.push_back(3000);
    const fs::path path = root_ / "tv power.blc";
    const std::vector<std::uint8_t> samples = samplesOf(recorded, 10);
    writeBytes(path, samples);
    const std::string timingFile = path.string() + ".timing";
    std::string timing = c.timing;
    if (const std::size_t at = timing.find("{samples}"); at != std::string::npos) {
        timing.replace(at, 9, std::to_string(samples.size() * 8 + 8));
    }
    if (!timing.empty()) {
        writeBytes(timingFile, {timing.begin(), timing.end()});
    }

    // A click and a hold (released at once: its input is empty) refuse alike.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{path.string()}, std::vector<std::string>{"--hold", path.string()}}) {
        SCOPED_TRACE(args.front());
        const ToolResult result = runTool(kTxbeam, args, environment({{"BRELO_PORT", "lirc"}}), root_ / "scratch");
        EXPECT_EQ(result.exitStatus, 255) << result.out;
        EXPECT_TRUE(durationsWritten(devices_.calls("lirc0")).empty()) << "a remnant of the signal was sent";
        EXPECT_NE(result.out.find("nothing sent on /dev/lirc0: at 1 us per sample"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find(c.why), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("write it into " + timingFile + " as the line sample_period_us=US"),
                  std::string::npos)
            << result.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, LircLostSignal,
    ::testing::Values(LostSignalCase{"NoTimingFile", "", "(assumed; no timing file"},
                      LostSignalCase{"TimingFileOfAnotherRecording", "sample_period_us=10\nsamples={samples}\n",
                                     "belongs to another recording"},
                      LostSignalCase{"TimingFileWithAnotherPeriod", "sample_period_us=1\n", "(from "}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceTest, LircRecordingBecomesSamplesAtTheDevicesResolution)
{
    addLirc(LIRC_CAN_REC_MODE2 | LIRC_CAN_MEASURE_CARRIER | LIRC_CAN_GET_REC_RESOLUTION, 50);
    // What a receiver reports for two marks: a long idle space first, the
    // carrier it measured, and its timeout after the signal.
    devices_.feed("lirc0", mode2({LIRC_SPACE(16777215), LIRC_PULSE(9000), LIRC_SPACE(4500), LIRC_PULSE(550),
                                  LIRC_FREQUENCY(38000), LIRC_SPACE(1700), LIRC_PULSE(600), LIRC_TIMEOUT(125000)}));
    const fs::path path = root_ / "recorded.blc";
    const ToolResult result = run(kRxbeam, path, {{"BRELO_PORT", "lirc"}});
    ASSERT_EQ(result.exitStatus, 0) << result.err;

    const std::vector<std::uint8_t> expected = samplesOf({9000, 4500, 550, 1700, 600}, 50);
    EXPECT_EQ(readBytes(path), expected);
    const std::string timing = readText(path.string() + ".timing");
    EXPECT_NE(timing.find("\nsample_period_us=50\n"), std::string::npos) << timing;
    EXPECT_NE(timing.find("\nsamples=" + std::to_string(expected.size() * 8) + "\n"), std::string::npos) << timing;
    EXPECT_NE(timing.find("\ncarrier_hz=38000\n"), std::string::npos) << timing;
    EXPECT_EQ(ioctlsOf(devices_.calls("lirc0")),
              (std::vector<Call>{
                  {LIRC_GET_FEATURES, LIRC_CAN_REC_MODE2 | LIRC_CAN_MEASURE_CARRIER | LIRC_CAN_GET_REC_RESOLUTION},
                  {LIRC_GET_REC_RESOLUTION, 50},
                  {LIRC_SET_REC_MODE, LIRC_MODE_MODE2},
                  {LIRC_SET_MEASURE_CARRIER_MODE, 1},
                  {LIRC_SET_MEASURE_CARRIER_MODE, 0}}));
}

struct LackCase
{
    const char *name;
    std::string tool;
    std::uint32_t features;
    std::string message;
};

void PrintTo(const LackCase &c, std::ostream *out)
{
    *out << c.name;
}

class LircLacks : public DeviceTest, public ::testing::WithParamInterface<LackCase>
{};

TEST_P(LircLacks, IsRefusedNamingTheDeviceAndWhatItLacks)
{
    addLirc(GetParam().features);
    const fs::path path = root_ / "x.blc";
    writeBytes(path, {0xFF, 0x00});
    const ToolResult result = run(GetParam().tool, path, {{"BRELO_PORT", "lirc:/dev/lirc0"}});
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_NE((result.out + result.err).find("/dev/lirc0 " + GetParam().message), std::string::npos)
        << result.out << result.err;
    EXPECT_EQ(readBytes(path), (std::vector<std::uint8_t>{0xFF, 0x00}));
}

INSTANTIATE_TEST_SUITE_P(
    Tools, LircLacks,
    ::testing::Values(LackCase{"ReceiverCannotPlay", kTxbeam, LIRC_CAN_REC_MODE2, "cannot send IR"},
                      LackCase{"EmitterCannotRecord", kRxbeam, LIRC_CAN_SEND_PULSE, "cannot receive IR"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceTest, LircRecordingGivesUpAfterTheTimeLimit)
{
    addLirc(LIRC_CAN_REC_MODE2);
    devices_.feed("lirc0", mode2({LIRC_SPACE(500000), LIRC_TIMEOUT(125000)})); // silence only
    const fs::path path = root_ / "nothing.blc";
    const ToolResult result = run(kRxbeam, path, {{"BRELO_PORT", "lirc"}, {"BRELO_RX_TIMEOUT", "0.3"}});
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_NE(result.err.find("no IR signal within 0.3 seconds"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(DeviceTest, LircRecordingStopsOnSigtermWhileWaiting)
{
    addLirc(LIRC_CAN_REC_MODE2);
    const fs::path path = root_ / "stopped.blc";
    RunningTool tool(kRxbeam, {path.string()}, environment({{"BRELO_PORT", "lirc"}, {"BRELO_RX_TIMEOUT", "30"}}),
                     root_ / "scratch");
    ASSERT_TRUE(tool.waitForOutput("Recording...", 10s));
    // Let it reach the wait, then stop it.
    std::this_thread::sleep_for(200ms);
    tool.sendSignal(SIGTERM);
    const ToolResult result = tool.wait();
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_NE(result.err.find("stopped while waiting for a signal"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(path));
}

// ---- held button

// The lead once, then the repeat unit, each in a write of its own, with the device set up
// once; the hold ends on end of input, and never in the middle of a unit.
TEST_F(DeviceTest, LircHoldSendsTheLeadThenWholeRepeatUnits)
{
    addLirc(kSender);
    const std::vector<std::uint32_t> frame = signal::encodeFrame(signal::Protocol::Nec, 0x20, 0x10);
    const std::vector<std::uint32_t> repeat = signal::encodeFrame(signal::Protocol::NecRepeat, 0, 0);
    std::vector<std::uint32_t> recorded = frame;
    std::uint32_t last = 0;
    for (const std::uint32_t d : frame) {
        last += d;
    }
    for (int i = 0; i < 3; ++i) {
        recorded.push_back(108000 - last);
        recorded.insert(recorded.end(), repeat.begin(), repeat.end());
        last = repeat[0] + repeat[1] + repeat[2];
    }
    const fs::path path = root_ / "nec power.blc";
    writeBytes(path, samplesOf(recorded, 10));
    const std::string timing = "sample_period_us=10\n";
    writeBytes(path.string() + ".timing", {timing.begin(), timing.end()});

    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    RunningTool tool(kTxbeam, {"--hold", path.string()}, environment({{"BRELO_PORT", "lirc"}}), root_ / "scratch", -1,
                     input[0]);
    ::close(input[0]);
    ASSERT_TRUE(tool.waitForOutput("samples\n", 10s));
    std::this_thread::sleep_for(350ms);
    ::close(input[1]);
    const ToolResult result = tool.wait();
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    const std::size_t end = result.out.rfind(" frames\n");
    ASSERT_NE(end, std::string::npos) << result.out;
    const long frames = std::stol(result.out.substr(result.out.rfind('\n', end) + 1));
    ASSERT_GE(frames, 2) << result.out;

    const std::vector<DeviceCall> calls = devices_.calls("lirc0");
    EXPECT_EQ(ioctlsOf(calls), (std::vector<Call>{{LIRC_GET_FEATURES, kSender},
                                                  {LIRC_SET_SEND_MODE, LIRC_MODE_PULSE},
                                                  {LIRC_SET_SEND_CARRIER, 38000}}));
    std::vector<std::uint32_t> expected = frame;
    for (long i = 1; i < frames; ++i) {
        expected.insert(expected.end(), repeat.begin(), repeat.end());
    }
    EXPECT_EQ(durationsWritten(calls), expected);
    const auto writes = std::count_if(calls.begin(), calls.end(),
                                      [](const DeviceCall &call) { return call.kind == DeviceCall::Write; });
    EXPECT_EQ(writes, frames);
}

} // namespace
} // namespace brelo::testing
