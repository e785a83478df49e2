/*
 * Checks paced playback, the timing of a port and the choice between paced and plain playback, all
 * but the last in simulated time. FakeClock and TimedPort share static clock state, so each test
 * that uses them sets the time and the cost of a read before its loop runs. The logged writes are
 * then judged by value and, for playback, by time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "engine/sample_loops.h"
#include "timed_port.h"

namespace brelo::testing {
namespace {

struct PaceCase
{
    const char *name;
    std::int64_t writeCostNs;
    std::int64_t clockReadNs;
};

void PrintTo(const PaceCase &c, std::ostream *out)
{
    *out << c.name;
}

class PacedPlayback : public ::testing::TestWithParam<PaceCase>
{};

// A recording at 1 us per sample: alternating bytes make every edge visible.
TEST_P(PacedPlayback, WritesEachSampleAtItsTimeNeverAhead)
{
    const std::vector<std::uint8_t> samples = {0xF0, 0x0F, 0xAA, 0xFF, 0x00, 0x81, 0x3C, 0xC3};
    constexpr double kPeriodUs = 1.0;
    constexpr std::int64_t kPeriodNs = 1000;
    FakeClock::nowNs = 5'000'000;
    FakeClock::readCostNs = GetParam().clockReadNs;
    TimedPort port;
    port.writeCostNs = GetParam().writeCostNs;
    // The first clock read already costs readCostNs, so slot 0 begins there and not at the time
    // set above.
    const std::int64_t startNs = FakeClock::nowNs + FakeClock::readCostNs;

    pacedEmitLoop<TimedPort, FakeClock>(port, samples.data(), samples.size(), kPeriodUs);

    ASSERT_FALSE(port.writes.empty());
    const std::size_t total = samples.size() * 8;
    std::int64_t lastSlot = -1;
    for (const Write &write : port.writes) {
        // Each write shows the sample whose time slot it falls in: never one
        // whose time has not come, never one already over.
        const std::int64_t slot = (write.atNs - startNs) / kPeriodNs;
        ASSERT_GE(slot, 0);
        ASSERT_LT(slot, static_cast<std::int64_t>(total));
        // Slots may be skipped, as a slow port must do, but not repeated or revisited; starting
        // from -1 lets slot 0 pass.
        ASSERT_GT(slot, lastSlot) << "a sample written twice";
        // Samples are packed highest bit first: slot 9 is bit 6 of byte 1, which is 0 in 0x0F, so
        // the emitter must be off.
        const bool ir = (samples[slot / 8] >> (7 - slot % 8)) & 1;
        EXPECT_EQ(write.value, ir ? kEmitterOn : kAllOff) << "at sample " << slot;
        lastSlot = slot;
    }
    // The signal keeps its length: it is still playing in its last slots.
    const std::int64_t slack = GetParam().writeCostNs / kPeriodNs + 2;
    // At 4100 ns a write the slack is 4 + 2 slots, so the last write must fall in slot 58 or later
    // of 64.
    EXPECT_GE(lastSlot, static_cast<std::int64_t>(total) - slack);
    if (GetParam().writeCostNs < kPeriodNs) {
        // Slots strictly rise within 0 to 63, so 64 writes mean that none was skipped.
        EXPECT_EQ(port.writes.size(), total) << "a port faster than the recording plays every sample";
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, PacedPlayback,
                         ::testing::Values(PaceCase{"FasterPort", 300, 20}, PaceCase{"MuchFasterPort", 10, 7},
                                           PaceCase{"SlowerPort", 1700, 25}, PaceCase{"MuchSlowerPort", 4100, 30}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PortPeriod, IsTheMeanTimeOfAWriteOfZero)
{
    FakeClock::nowNs = 0;
    // Free clock reads leave only the writes to measure, so the mean is exactly 1.5 us.
    FakeClock::readCostNs = 0;
    TimedPort port;
    port.writeCostNs = 1500;
    EXPECT_DOUBLE_EQ((measureWritePeriodUs<TimedPort, FakeClock>(port)), 1.5);
    ASSERT_EQ(port.writes.size(), kPeriodProbeWrites);
    for (const Write &write : port.writes) {
        ASSERT_EQ(write.value, kAllOff) << "the emitter must stay off while the port is timed";
    }
}

TEST(PortPeriod, PacesOnlyBeyondAQuarterPercent)
{
    struct Case
    {
        double recordedUs;
        double portUs;
        bool paced;
    };
    // The limit is tried from both sides: 0.24 percent off is not paced, 0.3 percent is. A
    // recorded period of 0 must never be paced, however far it is from the port's.
    const Case cases[] = {{1.0, 1.0, false},  {1.0, 1.0024, false}, {1.0, 0.9976, false}, {1.0, 1.003, true},
                          {1.0, 0.997, true}, {10.0, 1.2, true},    {0.8, 10.0, true},    {0.0, 1.0, false}};
    for (const Case &c : cases) {
        EXPECT_EQ(needsPacing(c.recordedUs, c.portUs), c.paced)
            << c.recordedUs << " us recorded, " << c.portUs << " us port";
    }
}

} // namespace
} // namespace brelo::testing
