#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "brelo/signal/analysis.h"
#include "brelo/signal/protocols.h"
#include "brelo/signal/samples.h"
#include "engine/pulse_conversion.h"

namespace brelo::testing {
namespace {

// One frame of a protocol as a receiver would have sampled it every periodUs,
// demodulated (carrierHz 0) or with the carrier itself in the marks.
std::vector<std::uint8_t> sampledFrame(signal::Protocol protocol, double periodUs, double carrierHz)
{
    const std::vector<std::uint32_t> us = signal::encodeFrame(protocol, 0x12, 0x34);
    std::vector<std::uint32_t> samples;
    for (std::uint32_t d : us) {
        samples.push_back(static_cast<std::uint32_t>(std::lround(d / periodUs)));
    }
    std::vector<signal::Run> runs{{false, 100}};
    for (const signal::Run &run : signal::durationsToRuns(samples, periodUs, signal::Modulation{carrierHz, 1.0 / 3})) {
        runs.push_back(run);
    }
    runs.push_back({false, 800});
    return signal::packRuns(runs);
}

struct CarrierCase
{
    const char *name;
    signal::Protocol protocol;
    double periodUs;
    double recordedCarrierHz; // in the samples themselves
    double timingCarrierHz;   // from the timing file
    double expectedHz;
    bool demodulated;
};

void PrintTo(const CarrierCase &c, std::ostream *out)
{
    *out << c.name;
}

class PulseCarrier : public ::testing::TestWithParam<CarrierCase>
{};

TEST_P(PulseCarrier, ComesFromTheRecordingTheTimingFileOrTheProtocol)
{
    const CarrierCase &c = GetParam();
    const std::vector<std::uint8_t> bytes = sampledFrame(c.protocol, c.periodUs, c.recordedCarrierHz);
    const PulseTrain train = pulsesFromSamples(bytes.data(), bytes.size(), c.periodUs, c.timingCarrierHz);
    EXPECT_NEAR(train.carrierHz, c.expectedHz, c.expectedHz * 0.03);
    EXPECT_EQ(train.demodulated, c.demodulated);
    // The marks and spaces are the protocol's, however the carrier was found.
    const std::vector<std::uint32_t> nominal = signal::encodeFrame(c.protocol, 0x12, 0x34);
    ASSERT_EQ(train.durationsUs.size(), nominal.size());
    for (std::size_t i = 0; i < nominal.size(); ++i) {
        EXPECT_NEAR(train.durationsUs[i], nominal[i], 60.0) << "duration " << i;
    }
    EXPECT_EQ(signal::decodeFrame(train.durationsUs).protocol, c.protocol);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, PulseCarrier,
    ::testing::Values(CarrierCase{"NecGetsItsUsualCarrier", signal::Protocol::Nec, 10, 0, 0, 38000, false},
                      CarrierCase{"SonyGetsItsUsualCarrier", signal::Protocol::Sirc12, 10, 0, 0, 40000, false},
                      CarrierCase{"Rc5GetsItsUsualCarrier", signal::Protocol::Rc5, 1, 0, 0, 36000, false},
                      CarrierCase{"TimingFileCarrierWins", signal::Protocol::Sirc12, 10, 0, 56000, 56000, false},
                      CarrierCase{"CarrierInTheMarksIsMeasured", signal::Protocol::Nec, 1, 33000, 0, 33000, true},
                      CarrierCase{"MeasuredCarrierBeatsTimingFile", signal::Protocol::Nec, 1, 33000, 38000, 33000,
                                  true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PulseTrainTest, UnknownCodeGetsTheFallbackCarrierAndSilenceIsNothing)
{
    // Three odd marks that fit no protocol.
    std::vector<signal::Run> runs{{true, 30}, {false, 500}, {true, 70}, {false, 900}, {true, 200}, {false, 40}};
    const std::vector<std::uint8_t> bytes = signal::packRuns(runs);
    const PulseTrain train = pulsesFromSamples(bytes.data(), bytes.size(), 10, 0);
    EXPECT_EQ(train.carrierHz, kFallbackCarrierHz);
    EXPECT_EQ(train.durationsUs, (std::vector<std::uint32_t>{300, 5000, 700, 9000, 2000}));

    const std::vector<std::uint8_t> silence(100, 0);
    EXPECT_TRUE(pulsesFromSamples(silence.data(), silence.size(), 10, 0).durationsUs.empty());
    EXPECT_TRUE(pulsesFromSamples(nullptr, 0, 10, 0).durationsUs.empty());
}

// A recording read at the period it was taken at keeps its marks, spikes
// and dropouts aside; read at a tenth of it, it keeps only its leader.
TEST(PulseTrainTest, TellsWhenMostOfTheSignalIsLostAtThePeriod)
{
    const std::vector<std::uint8_t> nec = sampledFrame(signal::Protocol::Nec, 10, 0);
    // A dropout inside the leader's mark and a spike inside its space.
    std::vector<signal::Run> runs = signal::toRuns(signal::SampleView(nec));
    ASSERT_TRUE(runs.at(1).ir);
    const std::uint32_t mark = runs[1].samples;
    const std::uint32_t space = runs[2].samples;
    runs.erase(runs.begin() + 1, runs.begin() + 3);
    runs.insert(runs.begin() + 1, {{true, mark / 2},
                                   {false, 2},
                                   {true, mark - mark / 2 - 2},
                                   {false, space / 2},
                                   {true, 1},
                                   {false, space - space / 2 - 1}});
    const std::vector<std::uint8_t> withNoise = signal::packRuns(runs);
    const struct
    {
        const char *name;
        const std::vector<std::uint8_t> &bytes;
        double periodUs;
        std::size_t marks;
        std::size_t dropped;
        bool lost;
    } cases[] = {{"as recorded", nec, 10, 34, 0, false},
                 {"with a spike and a dropout", withNoise, 10, 34, 2, false},
                 {"at a tenth of its period", nec, 1, 1, 33, true}};
    for (const auto &c : cases) {
        const PulseTrain train = pulsesFromSamples(c.bytes.data(), c.bytes.size(), c.periodUs, 0);
        EXPECT_EQ(train.marks(), c.marks) << c.name;
        EXPECT_EQ(train.marksDropped, c.dropped) << c.name;
        EXPECT_EQ(train.lostMostOfTheSignal(), c.lost) << c.name;
    }
}

TEST(SamplePackerTest, RoundsTheRunningTotalSoLongSignalsDoNotDrift)
{
    // 1000 pulses and spaces of 15 us at a 10 us period: each alone rounds to
    // 2 samples (20 us), but together they must stay at 30000 us.
    std::vector<std::uint8_t> buffer(4000, 0xFF);
    SamplePacker packer(buffer.data(), buffer.size(), 10);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(packer.append(i % 2 == 0, 15));
    }
    EXPECT_EQ(packer.samples(), 1500u);
    EXPECT_EQ(buffer[0], 0xDB);   // 1 1 0 1 1 0 1 1: IR for 2 samples, silence for 1, in turn
    EXPECT_EQ(buffer[200], 0x00); // cleared beyond what was written
}

TEST(SamplePackerTest, StopsAtTheEndOfTheBuffer)
{
    std::vector<std::uint8_t> buffer(2);
    SamplePacker packer(buffer.data(), buffer.size(), 10);
    EXPECT_TRUE(packer.append(true, 40));
    EXPECT_TRUE(packer.append(false, 80));
    EXPECT_FALSE(packer.append(true, 1000));
    EXPECT_TRUE(packer.full());
    EXPECT_FALSE(packer.append(false, 10));
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{0xF0, 0x0F}));
}

} // namespace
} // namespace brelo::testing
