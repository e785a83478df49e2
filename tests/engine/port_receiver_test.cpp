// Listening on the parallel port, on a clock of the test's own: the receiver
// line shows a signal against that clock, each status read takes a real
// port's microsecond of it, and each idle sleep its interval and the timer's
// slack, so that every phase of a press against the poll can be tried.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <thread>
#include <vector>

#include "brelo/signal/first_mark_window.h"
#include "brelo/signal/protocols.h"
#include "brelo/signal/samples.h"
#include "engine/port_press_receiver.h"
#include "engine/sim_port.h"
#include "fake_clock.h"

namespace brelo::testing {
namespace {

namespace fs = std::filesystem;
using signal::Protocol;

constexpr std::int64_t kReadNs = 1000;        // a real port's status read
constexpr std::int64_t kTimerSlackNs = 60000; // what a sleep overshoots by

// The clock at 0, moved only by the port's reads and the sleeps below.
void startClock()
{
    FakeClock::nowNs = 0;
    FakeClock::readCostNs = 0;
}

struct TestTimebase
{
    using Clock = FakeClock;
    static Clock::time_point now() { return Clock::now(); }
    static void sleepFor(std::chrono::microseconds interval)
    {
        FakeClock::nowNs += std::chrono::nanoseconds(interval).count() + kTimerSlackNs;
    }
};

// A receiver line lit during the marks of each light's `durationsUs` (mark
// first) from its startNs on.
struct LightPort
{
    struct Light
    {
        std::int64_t startNs = 0;
        std::vector<std::uint32_t> durationsUs;
    };
    std::vector<Light> lights;
    std::vector<std::uint8_t> *writes = nullptr;

    // Time only moves on, so a cursor walks the marks.
    std::vector<std::pair<std::int64_t, std::int64_t>> marks; // start, end
    std::size_t cursor = 0;
    bool litAt(std::int64_t ns)
    {
        if (marks.empty()) {
            for (const Light &light : lights) {
                std::int64_t at = light.startNs;
                for (std::size_t i = 0; i < light.durationsUs.size(); ++i) {
                    const std::int64_t end = at + std::int64_t{light.durationsUs[i]} * 1000;
                    if (i % 2 == 0) {
                        marks.emplace_back(at, end);
                    }
                    at = end;
                }
            }
        }
        while (cursor < marks.size() && marks[cursor].second <= ns) {
            ++cursor;
        }
        return cursor < marks.size() && ns >= marks[cursor].first;
    }
    std::stop_source *stop = nullptr; // requested once the clock passes stopAtNs
    std::int64_t stopAtNs = 0;

    std::uint8_t readStatus()
    {
        FakeClock::nowNs += kReadNs;
        if (stop != nullptr && FakeClock::nowNs >= stopAtNs) {
            stop->request_stop();
        }
        return litAt(FakeClock::nowNs) ? 0x07 : 0x17;
    }
    void writeData(std::uint8_t value)
    {
        if (writes != nullptr) {
            writes->push_back(value);
        }
    }
};

using Receiver = PortPressReceiver<LightPort, TestTimebase>;

std::uint64_t total(const std::vector<std::uint32_t> &us)
{
    std::uint64_t sum = 0;
    for (const std::uint32_t d : us) {
        sum += d;
    }
    return sum;
}

struct PressCase
{
    const char *name;
    Protocol protocol;
    std::uint32_t address;
    std::uint32_t command;
};

void PrintTo(const PressCase &c, std::ostream *out)
{
    *out << c.name;
}

class PressPhases : public ::testing::TestWithParam<PressCase>
{};

// The first mark loses up to a whole poll period; every phase must still
// decode, and all but the first mark must come out as sent.
TEST_P(PressPhases, DecodeWhateverThePhaseOfTheFirstIr)
{
    const PressCase &c = GetParam();
    const std::vector<std::uint32_t> frame = signal::encodeFrame(c.protocol, c.address, c.command);
    ASSERT_FALSE(frame.empty());
    const std::int64_t pollNs = std::chrono::nanoseconds(kIdlePollInterval).count() + kTimerSlackNs + kReadNs;
    for (std::int64_t phase = 0; phase < pollNs; phase += 7000) {
        startClock();
        LightPort port;
        port.lights.push_back({10'000'000 + phase, frame});
        Receiver receiver(std::move(port));
        std::string error;
        const std::optional<ReceivedBurst> burst = receiver.next(30'000, {}, error);
        ASSERT_TRUE(burst) << "phase " << phase;
        const signal::DecodeResult decoded = signal::decodeFrame(burst->durationsUs);
        EXPECT_EQ(decoded.protocol, c.protocol) << "phase " << phase << " ns, first mark " << burst->durationsUs[0];
        EXPECT_EQ(decoded.address, c.address) << "phase " << phase;
        EXPECT_EQ(decoded.command, c.command) << "phase " << phase;
        ASSERT_EQ(burst->durationsUs.size(), frame.size());
        EXPECT_NEAR(burst->durationsUs[0], frame[0], pollNs / 2000.0 + 2) << "phase " << phase;
        for (std::size_t i = 1; i < frame.size(); ++i) {
            EXPECT_NEAR(burst->durationsUs[i], frame[i], 2) << "phase " << phase << ", duration " << i;
        }
        EXPECT_EQ(burst->silenceBeforeUs, kQuietBeforeCapUs);
        EXPECT_EQ(burst->carrierHz, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, PressPhases,
                         ::testing::Values(PressCase{"Nec", Protocol::Nec, 0x04, 0x08},
                                           // RC5's first mark is one half-bit; a command from 64 on makes it two.
                                           PressCase{"Rc5", Protocol::Rc5, 0x05, 0x35},
                                           PressCase{"Rc5x", Protocol::Rc5, 0x05, 0x45},
                                           PressCase{"Rc6", Protocol::Rc6, 0x00, 0x0C},
                                           PressCase{"Sirc", Protocol::Sirc12, 0x01, 0x15}),
                         [](const auto &info) { return std::string(info.param.name); });

// Sleeps the system stretched to sleepNs each: a poll kept off the CPU.
struct StalledTimebase
{
    using Clock = FakeClock;
    static inline std::int64_t sleepNs = 0;
    static Clock::time_point now() { return Clock::now(); }
    static void sleepFor(std::chrono::microseconds) { FakeClock::nowNs += sleepNs; }
};

class PollGaps : public ::testing::TestWithParam<PressCase>
{};

// However long the poll before the first IR took, a press whose first mark
// the poll met is named right (the middle estimate of the first mark is off
// by up to half the gap, more than a short first mark tolerates), and a
// press whose first mark fell whole into the gap never reads as another code.
TEST_P(PollGaps, NameThePressOrNoCode)
{
    const PressCase &c = GetParam();
    const std::vector<std::uint32_t> frame = signal::encodeFrame(c.protocol, c.address, c.command);
    // The usual gap at the chosen interval; longer ones up to more than a
    // whole RC5 bit and than SIRC's and RC6's leaders.
    for (const std::int64_t gapUs : {565, 800, 1200, 1700, 2600}) {
        StalledTimebase::sleepNs = gapUs * 1000;
        for (std::int64_t phaseNs = 0; phaseNs < gapUs * 1000; phaseNs += 37'000) {
            startClock();
            LightPort port;
            port.lights.push_back({50'000'000 + phaseNs, frame});
            PortPressReceiver<LightPort, StalledTimebase> receiver(std::move(port));
            std::string error;
            const std::optional<ReceivedBurst> burst = receiver.next(30'000, {}, error);
            ASSERT_TRUE(burst) << "gap " << gapUs << " us, phase " << phaseNs << " ns";
            EXPECT_NEAR(burst->firstMarkSpreadUs, gapUs + 1, 1);
            const signal::FirstMarkDecode named
                = signal::decodeWithFirstMarkWithin(burst->durationsUs, burst->firstMarkSpreadUs);
            const bool right = named.decoded.protocol == c.protocol && named.decoded.address == c.address
                               && named.decoded.command == c.command;
            if (burst->durationsUs.size() == frame.size()) {
                EXPECT_TRUE(right) << "gap " << gapUs << " us, phase " << phaseNs << " ns: first mark "
                                   << burst->durationsUs[0] << " us read as "
                                   << signal::protocolName(named.decoded.protocol);
                EXPECT_EQ(named.firstMarkUs, frame[0]) << "gap " << gapUs << " us, phase " << phaseNs << " ns";
            } else {
                // Generic codes (no frame period) name nothing; a protocol's code must be right.
                EXPECT_FALSE(signal::nominalFramePeriodUs(named.decoded.protocol) > 0 && !right)
                    << "gap " << gapUs << " us, phase " << phaseNs << " ns: the first mark lost whole, read as "
                    << signal::protocolName(named.decoded.protocol);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, PollGaps,
                         ::testing::Values(PressCase{"Nec", Protocol::Nec, 0x04, 0x08},
                                           PressCase{"Rc5", Protocol::Rc5, 0x05, 0x35},
                                           PressCase{"Rc5x", Protocol::Rc5, 0x05, 0x45},
                                           PressCase{"Rc6", Protocol::Rc6, 0x00, 0x0C},
                                           PressCase{"Sirc", Protocol::Sirc12, 0x01, 0x15}),
                         [](const auto &info) { return std::string(info.param.name); });

// A NEC press and its repeat frame: split at the silence asked, the second
// burst knowing the silence before it; joined when the silence asked is longer.
TEST(PortReceiver, SplitsBurstsAtTheSilenceAsked)
{
    const std::vector<std::uint32_t> frame = signal::encodeFrame(Protocol::Nec, 0x04, 0x08);
    const std::vector<std::uint32_t> repeat = signal::encodeFrame(Protocol::NecRepeat, 0, 0);
    const std::uint64_t gapUs = 108'000 - total(frame);
    std::vector<std::uint32_t> held = frame;
    held.push_back(static_cast<std::uint32_t>(gapUs));
    held.insert(held.end(), repeat.begin(), repeat.end());
    for (const std::uint32_t silenceUs : {20'000u, 60'000u}) {
        startClock();
        LightPort port;
        port.lights.push_back({5'000'000, held});
        Receiver receiver(std::move(port));
        std::string error;
        std::optional<ReceivedBurst> first = receiver.next(silenceUs, {}, error);
        ASSERT_TRUE(first);
        if (silenceUs > gapUs) {
            EXPECT_EQ(signal::decodeFrame(first->durationsUs).protocol, Protocol::Raw);
            ASSERT_EQ(first->durationsUs.size(), held.size());
            EXPECT_NEAR(first->durationsUs[frame.size()], gapUs, 300);
            continue;
        }
        const auto endNs = std::chrono::nanoseconds(first->end.time_since_epoch()).count();
        EXPECT_NEAR(endNs, 5'000'000 + total(frame) * 1000, 1000);
        std::optional<ReceivedBurst> second = receiver.next(silenceUs, {}, error);
        ASSERT_TRUE(second);
        EXPECT_EQ(signal::decodeFrame(first->durationsUs).protocol, Protocol::Nec);
        EXPECT_EQ(signal::decodeFrame(second->durationsUs).protocol, Protocol::NecRepeat);
        // The poll meets the repeat frame somewhere within one of its periods.
        EXPECT_NEAR(second->silenceBeforeUs, gapUs, 300);
        EXPECT_NEAR(second->silenceBeforeUs + second->durationsUs[0], gapUs + repeat[0], 2);
    }
}

struct LineCase
{
    const char *name;
    std::vector<LightPort::Light> lights;
    std::size_t expectedDurations;
};

void PrintTo(const LineCase &c, std::ostream *out)
{
    *out << c.name;
}

class LineStates : public ::testing::TestWithParam<LineCase>
{};

// What is no press is left out: IR already there when the receiver opened
// (the burst would start inside a mark), and a line lit too long for any
// remote; a line that flickers without end is cut into bounded bursts.
TEST_P(LineStates, LeaveOutWhatIsNoPress)
{
    const LineCase &c = GetParam();
    startClock();
    LightPort port;
    port.lights = c.lights;
    Receiver receiver(std::move(port));
    std::string error;
    const std::optional<ReceivedBurst> burst = receiver.next(30'000, {}, error);
    ASSERT_TRUE(burst);
    EXPECT_EQ(burst->durationsUs.size(), c.expectedDurations);
    EXPECT_EQ(burst->durationsUs.size() % 2, 1u) << "a burst ends with a mark";
    if (c.expectedDurations == 5) {
        EXPECT_NEAR(burst->durationsUs[2], 600, 2);
    }
}

std::vector<std::uint32_t> flicker(std::size_t marks)
{
    std::vector<std::uint32_t> us(marks * 2 - 1, 500);
    return us;
}

INSTANTIATE_TEST_SUITE_P(
    Engine, LineStates,
    ::testing::Values(
        // Lit from before the opening until 3 ms, then a press at 10 ms.
        LineCase{"LitWhenOpened", {{-1'000'000, {3'999}}, {10'000'000, {900, 500, 600, 500, 700}}}, 5},
        // Dark, then a mark of two seconds, a short dark stretch, then a press.
        LineCase{"StuckMark", {{1'000'000, {2'000'000}}, {2'100'000'000, {900, 500, 600, 500, 700}}}, 5},
        // A press whose second mark sticks: the press before it comes alone.
        LineCase{"PressThenStuck", {{1'000'000, {900, 500, 600, 500, 700, 500, 2'000'000}}}, 5},
        LineCase{"EndlessFlicker", {{1'000'000, flicker(10'000)}}, kMaxBurstDurations}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PortReceiver, RecordLineOnWhileListening)
{
    std::vector<std::uint8_t> writes;
    {
        LightPort port;
        port.writes = &writes;
        Receiver receiver(std::move(port));
        EXPECT_EQ(writes, (std::vector<std::uint8_t>{kRecordLineOn}));
    }
    EXPECT_EQ(writes, (std::vector<std::uint8_t>{kRecordLineOn, kAllOff}));
}

// A stop in the middle of a mark drops its burst; the rest of that mark does
// not begin the next one.
TEST(PortReceiver, StopInAMarkLeavesTheNextBurstWhole)
{
    startClock();
    std::stop_source stop;
    LightPort port;
    port.lights = {{1'000'000, {5'000}}, {20'000'000, {900, 500, 600, 500, 700}}};
    port.stop = &stop;
    port.stopAtNs = 3'000'000;
    Receiver receiver(std::move(port));
    std::string error;
    EXPECT_FALSE(receiver.next(30'000, stop.get_token(), error));
    const std::optional<ReceivedBurst> burst = receiver.next(30'000, {}, error);
    ASSERT_TRUE(burst);
    ASSERT_EQ(burst->durationsUs.size(), 5u);
    EXPECT_NEAR(burst->durationsUs[1], 500, 2);
}

// On the real clock, with no IR ever: a stop from another thread ends the wait.
TEST(PortReceiver, StopEndsTheWait)
{
    struct DarkPort
    {
        std::uint8_t readStatus() { return kReceiverMask; }
        void writeData(std::uint8_t) {}
    };
    PortPressReceiver<DarkPort> receiver{DarkPort{}};
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.request_stop();
    });
    std::string error;
    EXPECT_FALSE(receiver.next(30'000, stop.get_token(), error));
    EXPECT_TRUE(error.empty()) << error;
    stopper.join();
}

// The simulated device: its receiver file holds one sample per status read,
// whatever the time between reads, so a press in it keeps its shape (not its
// timing: its reads are not spread on the clock as a real port's are); the
// record line shows in its log.
TEST(PortReceiver, ListensOnTheSimulatedPort)
{
    std::string pattern = (fs::temp_directory_path() / "brelo-port-receiver-XXXXXX").string();
    const fs::path folder = ::mkdtemp(pattern.data());
    const std::vector<std::uint32_t> frame = signal::encodeFrame(Protocol::Rc5, 0x05, 0x35, true);
    std::vector<signal::Run> runs{{false, 20}};
    for (std::size_t i = 0; i < frame.size(); ++i) {
        runs.push_back({i % 2 == 0, frame[i]});
    }
    const std::vector<std::uint8_t> bytes = signal::packRuns(runs);
    std::ofstream(folder / "receiver.blc", std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    {
        std::string error;
        std::optional<SimPort> port = SimPort::open(folder, 1, {}, error);
        ASSERT_TRUE(port) << error;
        PortPressReceiver<SimPort> receiver(std::move(*port));
        const std::optional<ReceivedBurst> burst = receiver.next(5'000, {}, error);
        ASSERT_TRUE(burst);
        EXPECT_EQ(burst->durationsUs.size(), frame.size());
        EXPECT_EQ(burst->silenceBeforeUs, kQuietBeforeCapUs);
    }
    std::ifstream log(folder / "lpt1.data", std::ios::binary);
    EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(log), {}), (std::vector<char>{kRecordLineOn, kAllOff}));
    fs::remove_all(folder);
}

} // namespace
} // namespace brelo::testing
