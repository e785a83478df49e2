// Listening on an emulated /dev/lirc0 (umockdev) that hands out durations as
// a kernel IR device does. The program runs itself again with umockdev's
// preload library when started without it.

#include <gtest/gtest.h>

#include <linux/lirc.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "brelo/signal/protocols.h"
#include "emulated_devices.h"
#include "engine/lirc_press_receiver.h"

namespace brelo::testing {
namespace {

using namespace std::chrono_literals;
using signal::Protocol;

std::vector<std::uint8_t> mode2(const std::vector<std::uint32_t> &values)
{
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// A frame as the kernel hands it out: pulses and spaces.
std::vector<std::uint32_t> asMode2(const std::vector<std::uint32_t> &durationsUs)
{
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i < durationsUs.size(); ++i) {
        words.push_back(i % 2 == 0 ? LIRC_PULSE(durationsUs[i]) : LIRC_SPACE(durationsUs[i]));
    }
    return words;
}

std::vector<std::uint32_t> operator+(std::vector<std::uint32_t> a, const std::vector<std::uint32_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class LircReceiverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        devices_.add("lirc0", "61:0", [this](unsigned long request, std::uint32_t &value) {
            switch (request) {
            case LIRC_GET_FEATURES:
                value = LIRC_CAN_REC_MODE2;
                return 0;
            case LIRC_SET_REC_MODE:
                return value == LIRC_MODE_MODE2 ? refuseMode_ : EINVAL;
            default:
                return ENOTTY;
            }
        });
    }

    std::unique_ptr<PressReceiver> open()
    {
        std::string error;
        std::unique_ptr<PressReceiver> receiver = openLircPressReceiver("/dev/lirc0", error);
        EXPECT_TRUE(receiver) << error;
        return receiver;
    }

    EmulatedDevices devices_;
    int refuseMode_ = 0;
};

const std::vector<std::uint32_t> kNec = signal::encodeFrame(Protocol::Nec, 0x04, 0x08);
const std::vector<std::uint32_t> kRepeat = signal::encodeFrame(Protocol::NecRepeat, 0, 0);

// A silence the device did not report, seen on the clock instead: no longer
// than the test has taken so far.
constexpr std::uint32_t kOnTheClock = UINT32_MAX;

struct BurstCase
{
    const char *name;
    std::vector<std::uint32_t> words; // fed at once
    std::uint32_t silenceUs;
    // Each burst expected: its durations, its silence before, its carrier.
    std::vector<std::vector<std::uint32_t>> bursts;
    std::vector<std::uint32_t> silencesBefore; // or kOnTheClock
    double carrierHz;
};

void PrintTo(const BurstCase &c, std::ostream *out)
{
    *out << c.name;
}

class LircBursts : public LircReceiverTest, public ::testing::WithParamInterface<BurstCase>
{};

TEST_P(LircBursts, ComeOutAsTheDeviceReportedThem)
{
    const BurstCase &c = GetParam();
    std::unique_ptr<PressReceiver> receiver = open();
    ASSERT_TRUE(receiver);
    const auto fed = std::chrono::steady_clock::now();
    devices_.feed("lirc0", mode2(c.words));
    for (std::size_t i = 0; i < c.bursts.size(); ++i) {
        std::string error;
        const std::optional<ReceivedBurst> burst = receiver->next(c.silenceUs, {}, error);
        ASSERT_TRUE(burst) << error;
        EXPECT_EQ(burst->durationsUs, c.bursts[i]) << "burst " << i;
        if (c.silencesBefore[i] == kOnTheClock) {
            const auto taken = std::chrono::steady_clock::now() - fed;
            EXPECT_LE(std::chrono::microseconds(burst->silenceBeforeUs), taken) << "burst " << i;
        } else {
            EXPECT_EQ(burst->silenceBeforeUs, c.silencesBefore[i]) << "burst " << i;
        }
        EXPECT_EQ(burst->carrierHz, i == 0 ? c.carrierHz : 0) << "burst " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, LircBursts,
    ::testing::Values(
        // The long space a device reports when it starts, a frame with its
        // carrier, then its timeout.
        BurstCase{"FrameEndsAtTheTimeout",
                  std::vector<std::uint32_t>{LIRC_SPACE(16777215)} + asMode2(kNec)
                      + std::vector<std::uint32_t>{LIRC_FREQUENCY(38000), LIRC_TIMEOUT(125000)},
                  200'000,
                  {kNec},
                  {kQuietBeforeCapUs},
                  38000},
        BurstCase{"SplitAtASpaceOfTheSilence",
                  asMode2(kNec) + std::vector<std::uint32_t>{LIRC_SPACE(40000)} + asMode2(kRepeat)
                      + std::vector<std::uint32_t>{LIRC_TIMEOUT(125000)},
                  20'000,
                  {kNec, kRepeat},
                  {kQuietBeforeCapUs, 40000},
                  0},
        BurstCase{"JoinedAcrossAShorterSpace",
                  asMode2(kNec) + std::vector<std::uint32_t>{LIRC_SPACE(40000)} + asMode2(kRepeat)
                      + std::vector<std::uint32_t>{LIRC_TIMEOUT(125000)},
                  60'000,
                  {kNec + std::vector<std::uint32_t>{40000} + kRepeat},
                  {kQuietBeforeCapUs},
                  0},
        // After its timeout the device reports the whole silence as a space;
        // after an overflow nobody knows the silence, and the clock tells it.
        BurstCase{"SilenceAfterATimeout",
                  asMode2(kRepeat) + std::vector<std::uint32_t>{LIRC_TIMEOUT(125000), LIRC_SPACE(300000)}
                      + asMode2(kRepeat) + std::vector<std::uint32_t>{LIRC_OVERFLOW(0)} + asMode2(kRepeat),
                  20'000,
                  {kRepeat, kRepeat, kRepeat},
                  {kQuietBeforeCapUs, 300000, kOnTheClock},
                  0}),
    [](const auto &info) { return std::string(info.param.name); });

// Without a timeout report the silence is seen on the clock; the space the
// device reports once the next mark begins gives the next burst's silence.
TEST_F(LircReceiverTest, BurstEndsAtTheSilenceOnTheClock)
{
    std::unique_ptr<PressReceiver> receiver = open();
    ASSERT_TRUE(receiver);
    devices_.feed("lirc0", mode2(asMode2(kNec)));
    std::string error;
    const std::optional<ReceivedBurst> first = receiver->next(30'000, {}, error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(first->durationsUs, kNec);
    devices_.feed("lirc0", mode2(std::vector<std::uint32_t>{LIRC_SPACE(70000)} + asMode2(kRepeat)));
    const std::optional<ReceivedBurst> second = receiver->next(30'000, {}, error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(second->durationsUs, kRepeat);
    EXPECT_EQ(second->silenceBeforeUs, 70000u);
}

TEST_F(LircReceiverTest, StopEndsTheWait)
{
    std::unique_ptr<PressReceiver> receiver = open();
    ASSERT_TRUE(receiver);
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        stop.request_stop();
    });
    std::string error;
    EXPECT_FALSE(receiver->next(30'000, stop.get_token(), error));
    EXPECT_TRUE(error.empty()) << error;
    stopper.join();
}

TEST_F(LircReceiverTest, UnpluggedDeviceIsReportedOnceAndForAll)
{
    std::unique_ptr<PressReceiver> receiver = open();
    ASSERT_TRUE(receiver);
    devices_.unplug("lirc0");
    // A stop ends the wait if the failure goes unseen.
    std::stop_source stop;
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        for (int i = 0; i < 500 && !done; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        stop.request_stop();
    });
    for (int call = 0; call < 2; ++call) {
        std::string error;
        EXPECT_FALSE(receiver->next(30'000, stop.get_token(), error));
        EXPECT_NE(error.find("cannot receive on /dev/lirc0: "), std::string::npos) << error;
        EXPECT_NE(error.find("check that the receiver is plugged in"), std::string::npos) << error;
    }
    done = true;
    stopper.join();
}

TEST_F(LircReceiverTest, DeviceRefusingMode2IsNotOpened)
{
    refuseMode_ = EINVAL;
    std::string error;
    EXPECT_FALSE(openPressReceiver("lirc:/dev/lirc0", 1, error));
    EXPECT_NE(error.find("/dev/lirc0 refused to receive pulse and space durations"), std::string::npos) << error;
}

} // namespace
} // namespace brelo::testing

int main(int argc, char **argv)
{
    const char *preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::strstr(preload, "libumockdev-preload") == nullptr) {
        // The emulated nodes exist only for a program that runs with the
        // preload library (which a sanitized program must accept after its
        // runtime).
        const char *asan = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
        setenv("LD_PRELOAD", "libumockdev-preload.so.0", 1);
        execv("/proc/self/exe", argv);
        std::perror("cannot run again with libumockdev-preload.so.0");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
