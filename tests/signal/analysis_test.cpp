#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "brelo/signal/analysis.h"
#include "brelo/signal/samples.h"
#include "test_support.h"

using namespace brelo::signal;
using brelo::signal::test::pack;
using brelo::signal::test::receive;

namespace {

// NEC header and the first bits: marks and spaces of clearly different lengths.
const std::vector<std::uint32_t> kBurstsUs = {9000, 4500, 560, 560, 560, 1690, 560, 560, 560};

Analysis analyzeSamples(const std::vector<bool> &samples, double periodUs)
{
    const auto bytes = pack(samples);
    return analyze(SampleView(bytes), periodUs);
}

void expectWithin(const std::vector<std::uint32_t> &actualSamples, const std::vector<std::uint32_t> &expectedUs,
                  double periodUs, double toleranceUs)
{
    ASSERT_EQ(actualSamples.size(), expectedUs.size());
    for (std::size_t i = 0; i < expectedUs.size(); ++i)
        EXPECT_NEAR(actualSamples[i] * periodUs, expectedUs[i], toleranceUs) << "duration " << i;
}

TEST(SampleRuns, PackingUndoesRunLength)
{
    // Bit 7 first: 0x80 0x00 0x01 is one IR sample, 22 silent ones, one IR sample.
    const std::vector<std::uint8_t> bytes = {0x80, 0x00, 0x01};
    const auto runs = toRuns(SampleView(bytes));
    EXPECT_EQ(runs, (std::vector<brelo::signal::Run>{{true, 1}, {false, 22}, {true, 1}}));
    EXPECT_EQ(packRuns(runs), bytes);
}

// Runs read one sample at a time, the reference for toRuns(), which reads whole words.
std::vector<Run> runsSampleBySample(const SampleView &view)
{
    std::vector<Run> runs;
    for (std::size_t i = 0; i < view.size(); ++i) {
        if (runs.empty() || runs.back().ir != view.at(i))
            runs.push_back(Run{view.at(i), 0});
        ++runs.back().samples;
    }
    return runs;
}

TEST(SampleRuns, LongRunsEndWhereTheirBytesDo)
{
    // Runs of whole bytes of every length around the eight-byte words compared at once,
    // at the start or after a byte with edges, ended by the end of the data or by one byte
    // of the other level or with an edge, which the run's level follows again.
    for (const bool leadingEdges : {false, true}) {
        for (const std::uint8_t fill : {0x00, 0xFF}) {
            for (std::size_t length = 1; length <= 20; ++length) {
                for (const int after : {-1, 0x00, 0xFF, 0x0F, 0xF0}) {
                    std::vector<std::uint8_t> bytes;
                    if (leadingEdges)
                        bytes.push_back(0x3C);
                    bytes.insert(bytes.end(), length, fill);
                    if (after >= 0) {
                        bytes.push_back(static_cast<std::uint8_t>(after));
                        bytes.insert(bytes.end(), 8, fill);
                    }
                    const SampleView view(bytes);
                    EXPECT_EQ(toRuns(view), runsSampleBySample(view))
                        << length << " bytes of " << int{fill} << ", then " << after;
                }
            }
        }
    }
}

struct CarrierCase
{
    const char *name;
    double carrierHz;
    double duty;
    double periodUs;
};

void PrintTo(const CarrierCase &c, std::ostream *os)
{
    *os << c.name << " (" << c.carrierHz << " Hz, duty " << c.duty << ", period " << c.periodUs << " us)";
}

class CarrierDetection : public testing::TestWithParam<CarrierCase>
{};

TEST_P(CarrierDetection, MeasuresCarrierAndKeepsMarks)
{
    const CarrierCase &c = GetParam();
    const Analysis a = analyzeSamples(receive(kBurstsUs, c.periodUs, c.carrierHz, c.duty), c.periodUs);
    ASSERT_TRUE(a.carrier.present);
    EXPECT_NEAR(a.carrier.frequencyHz, c.carrierHz, c.carrierHz * 0.03);
    EXPECT_NEAR(a.carrier.dutyCycle, c.duty, 0.12);
    // A mark ends with its last carrier pulse, so it may lose up to one cycle.
    expectWithin(a.durations, kBurstsUs, c.periodUs, 1e6 / c.carrierHz + c.periodUs);
    EXPECT_EQ(a.frames.size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Receivers, CarrierDetection,
                         testing::Values(CarrierCase{"khz36_fine", 36000, 0.33, 0.5},
                                         CarrierCase{"khz38_typical_port", 38000, 0.33, 1.0},
                                         CarrierCase{"khz40_coarse", 40000, 0.5, 2.5},
                                         CarrierCase{"khz56_quarter_duty", 56000, 0.25, 1.0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CarrierDetection, DemodulatedSignalHasNone)
{
    const Analysis a = analyzeSamples(receive(kBurstsUs, 4.0), 4.0);
    EXPECT_FALSE(a.carrier.present);
    expectWithin(a.durations, kBurstsUs, 4.0, 4.0);
}

TEST(CarrierDetection, DropoutsInDemodulatedMarksAreNoCarrier)
{
    // A weak demodulating receiver drops single samples inside marks.
    auto samples = receive(kBurstsUs, 1.0);
    for (std::size_t i = 100; i < 9000; i += 2000)
        samples[i] = false;
    samples[13700] = false; // inside the first bit's mark
    const Analysis a = analyzeSamples(samples, 1.0);
    EXPECT_FALSE(a.carrier.present);
    EXPECT_EQ(a.glitchesRemoved, 6U);
    expectWithin(a.durations, kBurstsUs, 1.0, 1.0);
}

struct GlitchCase
{
    const char *name;
    double periodUs;
    double atUs; // where a single sample flips
};

void PrintTo(const GlitchCase &c, std::ostream *os)
{
    *os << c.name << " (period " << c.periodUs << " us, flip at " << c.atUs << " us)";
}

class NoiseSpikes : public testing::TestWithParam<GlitchCase>
{};

TEST_P(NoiseSpikes, OneSampleIsIgnored)
{
    const GlitchCase &c = GetParam();
    // 2 ms of silence before the signal and 3 ms after it, as the file may hold.
    auto bits = receive(kBurstsUs, c.periodUs);
    std::vector<bool> signal(static_cast<std::size_t>(std::lround(2000 / c.periodUs)), false);
    signal.insert(signal.end(), bits.begin(), bits.end());
    signal.resize(signal.size() + static_cast<std::size_t>(std::lround(3000 / c.periodUs)), false);
    const auto at = static_cast<std::size_t>(std::lround((2000 + c.atUs) / c.periodUs));
    signal[at] = !signal[at];

    const Analysis a = analyzeSamples(signal, c.periodUs);
    EXPECT_EQ(a.glitchesRemoved, 1U);
    expectWithin(a.durations, kBurstsUs, c.periodUs, c.periodUs);
}

INSTANTIATE_TEST_SUITE_P(Positions, NoiseSpikes,
                         testing::Values(GlitchCase{"spike_in_header_space", 1.0, 11000},
                                         GlitchCase{"dropout_in_header_mark", 1.0, 4000},
                                         GlitchCase{"spike_before_first_mark", 1.0, -1000},
                                         GlitchCase{"spike_after_last_mark", 1.0, 18500},
                                         GlitchCase{"dropout_coarse_period", 10.0, 4000},
                                         // 40 us from an edge: the piece beside it is no glitch.
                                         GlitchCase{"dropout_near_mark_start", 1.0, 13540},
                                         GlitchCase{"spike_near_space_start", 1.0, 14100}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Frames, LongSpacesSplitFrames)
{
    // A frame, a 40 ms gap, a repeat frame, a 96 ms gap, another repeat frame.
    std::vector<std::uint32_t> us = kBurstsUs;
    for (int i = 0; i < 2; ++i) {
        us.push_back(i == 0 ? 40000 : 96000);
        us.insert(us.end(), {9000, 2250, 560});
    }
    const Analysis a = analyzeSamples(receive(us, 4.0), 4.0);
    ASSERT_EQ(a.frames.size(), 3U);
    EXPECT_EQ(a.frames[0].count, kBurstsUs.size());
    EXPECT_NEAR(a.frames[0].gapAfterSamples * 4.0, 40000, 4);
    EXPECT_EQ(a.frames[1].count, 3U);
    EXPECT_EQ(a.frames[2].first, a.durations.size() - 3);
    EXPECT_EQ(a.frames[2].gapAfterSamples, 0U);
}

TEST(Frames, SilentFileHasNone)
{
    const std::vector<std::uint8_t> silence(100, 0);
    const Analysis a = analyze(SampleView(silence), 1.0);
    EXPECT_TRUE(a.durations.empty());
    EXPECT_TRUE(a.frames.empty());
    EXPECT_EQ(a.totalSamples, 800U);
}

TEST(TimeConversion, LongSignalsDoNotDrift)
{
    // 3 samples of 1.3333 us are 3.9999 us: rounding each alone would lose time on every one.
    const std::vector<std::uint32_t> samples(1001, 3);
    const auto us = samplesToMicroseconds(samples, 1.3333);
    const auto total = std::accumulate(us.begin(), us.end(), std::uint64_t{0});
    EXPECT_EQ(total, static_cast<std::uint64_t>(std::lround(3003 * 1.3333)));
    const auto back = microsecondsToSamples(us, 1.3333);
    ASSERT_TRUE(back.error.empty());
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_NEAR(back.samples[i], samples[i], 1.0);
}

TEST(TimeConversion, DurationShorterThanASampleIsRefused)
{
    const std::vector<std::uint32_t> us = {560, 2, 560};
    const auto result = microsecondsToSamples(us, 10.0);
    EXPECT_TRUE(result.samples.empty());
    EXPECT_NE(result.error.find("space of 2 us is shorter than one sample"), std::string::npos) << result.error;
}

TEST(Modulation, CarrierMarksMeasureAsLongAsGiven)
{
    const std::vector<std::uint32_t> samples = {9000, 4500, 560, 1690, 561};
    const auto runs = durationsToRuns(samples, 1.0, Modulation{38000, 0.33});
    const Analysis a = analyzeRuns(runs, 1.0);
    EXPECT_TRUE(a.carrier.present);
    EXPECT_EQ(a.durations, samples);
}

} // namespace
