// The simulated device's receiver, as a listening program sees it: every file
// moved into incoming/ heard once, in name order, cut into bursts at the
// silence asked for.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brelo/signal/protocols.h"
#include "brelo/signal/signal_file.h"
#include "brelo/signal/synthesis.h"
#include "engine/press_receiver.h"

namespace brelo::testing {
namespace {

// Longer than the 4.5 ms space in a NEC leader and shorter than the pause between NEC frames, so
// it cuts between frames and not inside them.
constexpr std::uint32_t kFrameSilenceUs = 10'000;

// A NEC press held for `repeats` repeat frames, as its remote sends it.
std::vector<std::uint32_t> necPress(std::uint32_t address, std::uint32_t command, int repeats)
{
    std::vector<std::uint32_t> us = signal::encodeFrame(signal::Protocol::Nec, address, command);
    std::uint32_t length = 0;
    for (const std::uint32_t d : us) {
        length += d;
    }
    // Frames start 108 ms apart, so the gap is what the frame before leaves of that time. After a
    // repeat frame this is 96190 us. The subtraction is unsigned, so the first frame must be
    // shorter than 108 ms.
    std::uint32_t gap = 108'000 - length;
    for (int i = 0; i < repeats; ++i) {
        us.insert(us.end(), {gap, 9000, 2250, 560});
        gap = 108'000 - 9000 - 2250 - 560;
    }
    return us;
}

class SimReceiverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string name = (std::filesystem::temp_directory_path() / "brelo-simrx-XXXXXX").string();
        // mkdtemp writes the final name over the X characters in place, hence the mutable string.
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        root_ = name;
        std::filesystem::create_directories(root_ / "device");
        // Staging lies outside the device folder but under the same root, so files can be moved
        // into incoming/ by a plain rename.
        std::filesystem::create_directories(root_ / "staging");
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::string port() const { return "sim:" + (root_ / "device").string(); }
    std::filesystem::path incoming() const { return root_ / "device" / "incoming"; }

    std::unique_ptr<PressReceiver> open()
    {
        std::string error;
        std::unique_ptr<PressReceiver> receiver = openPressReceiver(port(), 1, error);
        EXPECT_NE(receiver, nullptr) << error;
        return receiver;
    }

    // Writes the press at periodUs (with a timing file unless withTiming is
    // false) and moves it into incoming/ as `name`, its timing file first.
    void press(const std::string &name, const std::vector<std::uint32_t> &us, double periodUs = 10,
               bool withTiming = true)
    {
        std::string error;
        const std::optional<signal::SynthesizedSignal> made
            = signal::synthesizeSignal(us, 20'000, periodUs, signal::Modulation{}, &error);
        ASSERT_TRUE(made) << error;
        const std::filesystem::path staged = root_ / "staging" / name;
        ASSERT_TRUE(signal::writeSignalFile(staged, made->bytes, periodUs, "test", true, &error)) << error;
        std::filesystem::create_directories(incoming());
        // The receiver may take the signal file as soon as it appears, so its timing has to be
        // there already. Without timing, the .timing file simply stays in staging.
        if (withTiming) {
            std::filesystem::rename(staged.string() + ".timing", incoming() / (name + ".timing"));
        }
        // A rename shows the file whole at once, whereas writing it in place could let the
        // receiver read half of it.
        std::filesystem::rename(staged, incoming() / name);
    }

    // The next burst; nullopt when none comes within ten seconds.
    static std::optional<ReceivedBurst> next(PressReceiver &receiver, std::uint32_t silenceUs = kFrameSilenceUs)
    {
        // Declared before the thread that refers to it, so that the thread is joined before this
        // is destroyed.
        std::stop_source giveUp;
        std::jthread limit([&giveUp](std::stop_token done) {
            std::mutex mutex;
            std::condition_variable_any wait;
            std::unique_lock<std::mutex> lock(mutex);
            // The predicate is always false, so the wait returns false both after ten seconds and
            // when the thread is told to stop. The second check tells the two apart. Leaving
            // next() stops and joins the thread, so an early burst does not wait out the limit.
            if (!wait.wait_for(lock, done, std::chrono::seconds(10), [] { return false; }) && !done.stop_requested()) {
                giveUp.request_stop();
            }
        });
        std::string error;
        std::optional<ReceivedBurst> burst = receiver.next(silenceUs, giveUp.get_token(), error);
        EXPECT_TRUE(error.empty()) << error;
        return burst;
    }

    // Whether the receiver hears nothing for a while (stopped after it).
    static bool hearsNothing(PressReceiver &receiver)
    {
        std::stop_source stop;
        std::jthread stopper([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stop.request_stop();
        });
        std::string error;
        // A stopped wait gives no burst and no error text, so a receiver that fails does not pass
        // as a silent one.
        return !receiver.next(kFrameSilenceUs, stop.get_token(), error) && error.empty();
    }

    std::filesystem::path root_;
};

TEST_F(SimReceiverTest, HearsEachFileOnceInNameOrderAndRemovesIt)
{
    // Pressed in reverse, so that arrival order and name order differ.
    press("b.blc", signal::encodeFrame(signal::Protocol::Sirc12, 0x01, 0x15));
    press("a.blc", signal::encodeFrame(signal::Protocol::Nec, 0x04, 0x08));
    std::unique_ptr<PressReceiver> receiver = open();
    ASSERT_NE(receiver, nullptr);
    const std::optional<ReceivedBurst> first = next(*receiver);
    ASSERT_TRUE(first);
    const std::optional<ReceivedBurst> second = next(*receiver);
    ASSERT_TRUE(second);
    const signal::DecodeResult a = signal::decodeFrame(first->durationsUs);
    const signal::DecodeResult b = signal::decodeFrame(second->durationsUs);
    EXPECT_EQ(a.protocol, signal::Protocol::Nec);
    EXPECT_EQ(a.command, 0x08u);
    EXPECT_EQ(b.protocol, signal::Protocol::Sirc12);
    EXPECT_EQ(b.command, 0x15u);
    // Each file counts as preceded by a long silence, so the second burst also carries the cap and
    // not the time since the first.
    EXPECT_EQ(first->silenceBeforeUs, kQuietBeforeCapUs);
    EXPECT_EQ(second->silenceBeforeUs, kQuietBeforeCapUs);
    // An empty folder means that the timing files were removed as well.
    EXPECT_TRUE(std::filesystem::is_empty(incoming()));
    EXPECT_TRUE(hearsNothing(*receiver));
}

TEST_F(SimReceiverTest, HearsAFileThatArrivesWhileItWaits)
{
    std::unique_ptr<PressReceiver> receiver = open();
    ASSERT_NE(receiver, nullptr);
    // Opening the receiver creates incoming/, since neither SetUp nor a press has done so yet.
    EXPECT_TRUE(std::filesystem::is_directory(incoming()));
    std::jthread presser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        press("late.blc", signal::encodeFrame(signal::Protocol::Rc5, 0x05, 0x0c, true));
    });
    const std::optional<ReceivedBurst> burst = next(*receiver);
    ASSERT_TRUE(burst);
    const signal::DecodeResult code = signal::decodeFrame(burst->durationsUs);
    EXPECT_EQ(code.protocol, signal::Protocol::Rc5);
    EXPECT_TRUE(code.toggle);
    // Heard no sooner than it ended.
    EXPECT_LE(burst->end, std::chrono::steady_clock::now());
}

struct CutCase
{
    const char *name;
    std::uint32_t silenceUs;
    std::size_t bursts; // of a NEC press with two repeat frames
};

class SimReceiverCuts : public SimReceiverTest, public ::testing::WithParamInterface<CutCase>
{};

TEST_P(SimReceiverCuts, CutBurstsAtTheAskedSilence)
{
    const CutCase &c = GetParam();
    const std::vector<std::uint32_t> sent = necPress(0x04, 0x08, 2);
    press("held.blc", sent);
    std::unique_ptr<PressReceiver> receiver = open();
    ASSERT_NE(receiver, nullptr);
    std::vector<ReceivedBurst> bursts;
    for (std::size_t i = 0; i < c.bursts; ++i) {
        std::optional<ReceivedBurst> burst = next(*receiver, c.silenceUs);
        ASSERT_TRUE(burst);
        bursts.push_back(std::move(*burst));
    }
    // The loop takes only the expected number of bursts, so this is what catches one too many.
    EXPECT_TRUE(hearsNothing(*receiver));
    // Joined again with the silences between them, the bursts are what was sent.
    std::vector<std::uint32_t> heard;
    for (const ReceivedBurst &burst : bursts) {
        ASSERT_FALSE(burst.durationsUs.empty());
        // Durations alternate mark and space beginning with a mark, so an odd count ends with a
        // mark, and the silence after it belongs to the next burst.
        ASSERT_EQ(burst.durationsUs.size() % 2, 1u) << "a burst ends with a mark";
        if (!heard.empty()) {
            EXPECT_GE(burst.silenceBeforeUs, c.silenceUs);
            heard.push_back(burst.silenceBeforeUs);
        } else {
            EXPECT_EQ(burst.silenceBeforeUs, kQuietBeforeCapUs);
        }
        heard.insert(heard.end(), burst.durationsUs.begin(), burst.durationsUs.end());
    }
    ASSERT_EQ(heard.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // The samples are 10 us apart, so this allows an error of two samples.
        EXPECT_NEAR(heard[i], sent[i], 20.0) << "duration " << i;
    }
    for (std::size_t i = 1; i < bursts.size(); ++i) {
        EXPECT_LT(bursts[i - 1].end, bursts[i].end);
    }
}

// At 4000 us the 4.5 ms leader space splits the first frame in two, while the 2250 us space of a
// repeat frame does not cut: 2 + 1 + 1 = 4 bursts. At 200000 us even the 96190 us gap is too short
// to cut, which leaves one.
INSTANTIATE_TEST_SUITE_P(Engine, SimReceiverCuts,
                         ::testing::Values(CutCase{"FrameGapGivesEachFrame", kFrameSilenceUs, 3},
                                           CutCase{"LongSilenceGivesTheWholePress", 200'000, 1},
                                           CutCase{"ShortSilenceCutsInsideFrames", 4000, 4}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SimReceiverTest, WithoutATimingFileReadsTheParallelPortsPeriod)
{
    // Sampled at the very period the receiver has to assume. With another assumption the durations
    // would be scaled and would not decode as this NEC code.
    press("untimed.blc", signal::encodeFrame(signal::Protocol::Nec, 0x10, 0x20), signal::kAssumedSamplePeriodUs, false);
    std::unique_ptr<PressReceiver> receiver = open();
    ASSERT_NE(receiver, nullptr);
    const std::optional<ReceivedBurst> burst = next(*receiver);
    ASSERT_TRUE(burst);
    const signal::DecodeResult code = signal::decodeFrame(burst->durationsUs);
    EXPECT_EQ(code.protocol, signal::Protocol::Nec);
    EXPECT_EQ(code.address, 0x10u);
    EXPECT_FALSE(std::filesystem::exists(incoming() / "untimed.blc"));
}

TEST_F(SimReceiverTest, StopEndsAWaitAndAPressUnderWay)
{
    std::unique_ptr<PressReceiver> receiver = open();
    ASSERT_NE(receiver, nullptr);
    EXPECT_TRUE(hearsNothing(*receiver));
    // A long burst is being heard (due after two seconds): a stop still ends the wait for it.
    std::vector<std::uint32_t> longBurst{9000};
    // 9000 + 2000 * 1120 us comes to about 2.25 seconds. The 560 us spaces are far below the
    // silence asked for, so this is one burst, and the stop after 100 ms falls well inside it.
    for (int i = 0; i < 2000; ++i) {
        longBurst.insert(longBurst.end(), {560, 560});
    }
    press("long.blc", longBurst);
    EXPECT_TRUE(hearsNothing(*receiver));
}

TEST_F(SimReceiverTest, AMissingDeviceFolderIsRefused)
{
    std::string error;
    // Only incoming/ is created on opening. The device folder itself must exist, so a mistyped
    // path is reported and not silently made.
    EXPECT_EQ(openPressReceiver("sim:" + (root_ / "absent").string(), 1, error), nullptr);
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
}

} // namespace
} // namespace brelo::testing
