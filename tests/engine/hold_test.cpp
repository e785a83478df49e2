#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "brelo/signal/analysis.h"
#include "brelo/signal/protocols.h"
#include "engine/hold_loop.h"
#include "engine_fixture.h"
#include "timed_port.h"

namespace brelo::testing {
namespace {

// A buffer whose lead (samples 0-39) and repeat unit (48-63) differ, with edges all over.
const std::vector<std::uint8_t> kSamples = {0xF0, 0x0F, 0xAA, 0xC3, 0x81, 0x00, 0xE7, 0x5A};
constexpr std::int64_t kPeriodNs = 1000; // the recording's 1 us per sample

std::vector<std::uint8_t> bitsOf(std::size_t begin, std::size_t end)
{
    std::vector<std::uint8_t> values;
    for (std::size_t i = begin; i < end; ++i) {
        values.push_back(((kSamples[i / 8] >> (7 - i % 8)) & 1) != 0 ? kEmitterOn : kAllOff);
    }
    return values;
}

HoldPlan basePlan()
{
    HoldPlan plan;
    plan.leadBegin = 0;
    plan.leadEnd = 40;
    plan.leadFrames = 1;
    plan.unitBegin = 48;
    plan.unitEnd = 64;
    plan.firstUnitSamples = 200;
    // Not a whole number of samples: the due times must not drift over the hold.
    plan.unitPeriodSamples = 150.5;
    return plan;
}

struct HoldCase
{
    const char *name;
    std::int64_t writeCostNs; // 1000: sample for sample; less: paced by the clock
    std::int64_t stopAtNs;    // from the start; max: never
    std::size_t minimumRepeats;
    std::size_t maxRepeats;
    std::int64_t maxDurationNs;
    bool withUnit;
    std::size_t units; // repeat units expected
    bool limited;
};

void PrintTo(const HoldCase &c, std::ostream *out)
{
    *out << c.name;
}

class HoldLoop : public ::testing::TestWithParam<HoldCase>
{};

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

TEST_P(HoldLoop, PlaysLeadThenWholeUnitsOnTimeUntilStopped)
{
    const HoldCase &c = GetParam();
    HoldPlan plan = basePlan();
    plan.minimumRepeats = c.minimumRepeats;
    plan.maxRepeats = c.maxRepeats;
    plan.maxDuration = std::chrono::nanoseconds(c.maxDurationNs);
    if (!c.withUnit) {
        plan.unitEnd = plan.unitBegin;
    }
    FakeClock::nowNs = 1'000'000;
    FakeClock::readCostNs = 40;
    const std::int64_t startNs = FakeClock::nowNs + FakeClock::readCostNs;
    TimedPort port;
    port.writeCostNs = c.writeCostNs;
    const bool paced = c.writeCostNs != kPeriodNs;
    const auto stop = [&] { return c.stopAtNs != kNever && FakeClock::nowNs - startNs >= c.stopAtNs; };

    // The gaps here are too short to rest in.
    const auto rest = [] { ADD_FAILURE() << "rested in a gap shorter than the margin"; };
    const HoldOutcome outcome = holdLoop<TimedPort, FakeClock>(port, kSamples.data(), plan, 1.0, paced, stop, rest);

    EXPECT_EQ(outcome.frames, 1 + c.units);
    EXPECT_EQ(outcome.limited, c.limited);
    // What the emitter shows: the lead, then whole units, the emitter off after each.
    std::vector<std::uint8_t> expected = bitsOf(plan.leadBegin, plan.leadEnd);
    expected.push_back(kAllOff);
    for (std::size_t unit = 0; unit < c.units; ++unit) {
        const std::vector<std::uint8_t> bits = bitsOf(plan.unitBegin, plan.unitEnd);
        expected.insert(expected.end(), bits.begin(), bits.end());
        expected.push_back(kAllOff);
    }
    std::vector<std::uint8_t> written;
    for (const Write &write : port.writes) {
        written.push_back(write.value);
    }
    ASSERT_EQ(written, expected);
    // Each unit starts at its due time, never before, and late by no more than a clock read
    // and a write.
    const std::size_t leadWrites = plan.leadEnd - plan.leadBegin + 1;
    const std::size_t unitWrites = plan.unitEnd - plan.unitBegin + 1;
    for (std::size_t unit = 0; unit < c.units; ++unit) {
        const std::int64_t dueNs = startNs
                                   + static_cast<std::int64_t>((plan.firstUnitSamples + unit * plan.unitPeriodSamples)
                                                               * static_cast<double>(kPeriodNs));
        const std::int64_t atNs = port.writes[leadWrites + unit * unitWrites].atNs;
        EXPECT_GE(atNs, dueNs) << "unit " << unit;
        EXPECT_LE(atNs, dueNs + 3 * FakeClock::readCostNs + c.writeCostNs) << "unit " << unit;
    }
    // A stop ends the hold within one frame period: the emitter is off by then.
    if (c.stopAtNs != kNever && c.units > c.minimumRepeats) {
        EXPECT_LE(port.writes.back().atNs - (startNs + c.stopAtNs),
                  static_cast<std::int64_t>(plan.unitPeriodSamples * kPeriodNs));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, HoldLoop,
    ::testing::Values(
        // Unit k is due at 200 + 150.5 k us and lasts 16 us.
        HoldCase{"StopInAGap", kPeriodNs, 380'000, 0, 600, 120'000'000'000, true, 2, false},
        HoldCase{"StopInsideAUnitFinishesIt", kPeriodNs, 355'000, 0, 600, 120'000'000'000, true, 2, false},
        HoldCase{"StopInsideTheLeadPlaysTheLeadOnly", kPeriodNs, 10'000, 0, 600, 120'000'000'000, true, 0, false},
        HoldCase{"StopBeforeTheShortestPressStillPlaysIt", kPeriodNs, 0, 2, 600, 120'000'000'000, true, 2, false},
        HoldCase{"PacedOnAFasterPort", 300, 700'000, 0, 600, 120'000'000'000, true, 4, false},
        HoldCase{"EndsByItselfAfterTheLastRepeatAllowed", kPeriodNs, kNever, 0, 5, 120'000'000'000, true, 5, true},
        HoldCase{"EndsByItselfAtTheTimeLimit", kPeriodNs, kNever, 0, 600, 2'000'000, true, 12, true},
        HoldCase{"WithoutARepeatUnitTheLeadPlaysOnce", kPeriodNs, kNever, 0, 600, 120'000'000'000, false, 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(HoldLoopGaps, RestsOnlyInLongGapsAndStillStartsEachUnitOnTime)
{
    HoldPlan plan = basePlan();
    plan.firstUnitSamples = 20000; // 20 ms gaps at 1 us a sample
    plan.unitPeriodSamples = 20000.5;
    plan.maxRepeats = 3;
    FakeClock::nowNs = 0;
    FakeClock::readCostNs = 40;
    const std::int64_t startNs = FakeClock::readCostNs;
    TimedPort port;
    port.writeCostNs = kPeriodNs;
    std::size_t rests = 0;
    const auto rest = [&] {
        EXPECT_EQ(port.writes.back().value, kAllOff) << "rested with the emitter on";
        FakeClock::nowNs += 500'000; // as a sleep moves the real clock
        ++rests;
    };
    const HoldOutcome outcome = holdLoop<TimedPort, FakeClock>(
        port, kSamples.data(), plan, 1.0, false, [] { return false; }, rest);
    EXPECT_EQ(outcome.frames, 4U);
    EXPECT_GT(rests, 3U);
    const std::size_t leadWrites = plan.leadEnd - plan.leadBegin + 1;
    const std::size_t unitWrites = plan.unitEnd - plan.unitBegin + 1;
    for (std::size_t unit = 0; unit < 3; ++unit) {
        const auto dueNs
            = startNs + static_cast<std::int64_t>((plan.firstUnitSamples + unit * plan.unitPeriodSamples) * kPeriodNs);
        const std::int64_t atNs = port.writes[leadWrites + unit * unitWrites].atNs;
        EXPECT_GE(atNs, dueNs) << "unit " << unit;
        EXPECT_LE(atNs, dueNs + 3 * FakeClock::readCostNs + kPeriodNs) << "unit " << unit;
    }
}

// Held through the engine as txbeam and the library hold: a NEC press with its repeats
// recorded every 10 us.
std::vector<std::uint8_t> necHeldPress()
{
    std::vector<std::uint32_t> us = signal::encodeFrame(signal::Protocol::Nec, 0x20, 0x10);
    const std::vector<std::uint32_t> repeat = signal::encodeFrame(signal::Protocol::NecRepeat, 0, 0);
    std::uint32_t frameUs = 0;
    for (const std::uint32_t d : us) {
        frameUs += d;
    }
    us.push_back(108000 - frameUs);
    for (int i = 0; i < 3; ++i) {
        us.insert(us.end(), repeat.begin(), repeat.end());
        us.push_back(108000 - (repeat[0] + repeat[1] + repeat[2]));
    }
    us.pop_back();
    const signal::SampleConversion samples = signal::microsecondsToSamples(us, 10);
    return signal::packRuns(signal::durationsToRuns(samples.samples, 10, {}));
}

TEST_F(EngineTest, HoldPlansTheRecordingsOwnPress)
{
    const std::vector<std::uint8_t> press = necHeldPress();
    const HoldPlan plan = planHold(press.data(), press.size(), 10);
    EXPECT_EQ(plan.leadBegin, 0U);
    EXPECT_EQ(plan.leadFrames, 1U);
    std::uint32_t frameUs = 0;
    for (const std::uint32_t d : signal::encodeFrame(signal::Protocol::Nec, 0x20, 0x10)) {
        frameUs += d;
    }
    EXPECT_NEAR(static_cast<double>(plan.leadEnd), frameUs / 10.0, 1);
    EXPECT_NEAR(static_cast<double>(plan.unitBegin), 3 * 10800, 1);
    EXPECT_NEAR(static_cast<double>(plan.unitEnd - plan.unitBegin), 1181, 1); // 9 ms + 2.25 ms + 0.56 ms
    EXPECT_NEAR(plan.unitPeriodSamples, 10800, 1);
    EXPECT_NEAR(plan.firstUnitSamples, 10800, 1);

    // Without a timing file the samples count as 1 us each: the same recording is then a
    // tenth as long, and its gaps part no frames.
    const HoldPlan untimed = planHold(press.data(), press.size(), 0);
    EXPECT_FALSE(untimed.repeats());
}

TEST_F(EngineTest, ReleaseBeforeTheHoldPlaysTheLeadAndIsThenForgotten)
{
    const std::vector<std::uint8_t> press = necHeldPress();
    releaseHold();
    const HoldResult result = hold(press.data(), static_cast<std::uint32_t>(press.size()), PlayTiming{10, 0, {}, {}});
    EXPECT_TRUE(result.played);
    EXPECT_EQ(result.frames, 1U);
    EXPECT_FALSE(result.limited);
    EXPECT_FALSE(holdStopRequested());
    ASSERT_FALSE(backend_.log.writes.empty());
    EXPECT_EQ(backend_.log.writes.back().second, kAllOff);
    EXPECT_STREQ(BreloLastError(), "");
}

TEST_F(EngineTest, HoldOnAnUnusablePortIsReportedAsFailure)
{
    backend_.failure = "cannot open /dev/parport0: permission denied; add the user to group lp";
    const std::vector<std::uint8_t> press = necHeldPress();
    std::uint32_t frames = 99;
    EXPECT_EQ(TxBeamHold(press.data(), static_cast<std::uint32_t>(press.size()), 10, 0, &frames), 0);
    EXPECT_EQ(frames, 0U);
    EXPECT_STREQ(BreloLastError(), backend_.failure.c_str());
    EXPECT_EQ(TxBeamHold(nullptr, 4, 10, 0, nullptr), 0);
    EXPECT_STREQ(BreloLastError(), "TxBeam was given no data");
}

} // namespace
} // namespace brelo::testing
