// Signal files made from marks and spaces: what fits, and what is refused before any sample
// is laid out.
#include <gtest/gtest.h>

#include <ostream>

#include "brelo/signal/synthesis.h"

using namespace brelo::signal;

namespace {

// One signal that cannot be made, with the fault and a part of the message it must give. Durations
// alternate, mark first; a carrierHz of 0 stands for marks without a carrier.
struct RefusalCase
{
    const char *name;
    std::vector<std::uint32_t> durationsUs;
    double periodUs;
    double carrierHz;
    SynthesisFault fault;
    const char *message;
};

// GoogleTest finds this by its name and prints the case's name instead of its raw bytes.
void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class SynthesisRefuses : public testing::TestWithParam<RefusalCase>
{};

TEST_P(SynthesisRefuses, NamesTheCause)
{
    const RefusalCase &c = GetParam();
    Modulation modulation;
    modulation.frequencyHz = c.carrierHz;
    std::string error;
    SynthesisFault fault{};
    // The 0 is the trailing silence, so each refusal comes from the durations, period or carrier
    // alone.
    EXPECT_FALSE(synthesizeSignal(c.durationsUs, 0, c.periodUs, modulation, &error, &fault));
    EXPECT_EQ(fault, c.fault) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

// A 38 kHz cycle lasts 26.3 us and needs two samples, so 13.2 us is the limit and 20 us fails. The
// long signal adds up to 501120 us; at 1 us a sample and eight samples a byte that is 62640 bytes,
// while 50000 bytes hold 400 ms. The case names become test names, so they must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Signals, SynthesisRefuses,
    testing::Values(
        RefusalCase{"ends_with_a_space", {560, 560}, 2, 0, SynthesisFault::NotMarkFirstAndLast, "ends with a mark"},
        RefusalCase{"carrier_faster_than_two_samples",
                    {9000, 4500, 560},
                    20,
                    38000,
                    SynthesisFault::CarrierTooFast,
                    "a 38.0 kHz carrier needs samples shorter than 13.2 us"},
        RefusalCase{
            "space_under_one_sample", {560, 1, 560}, 5, 0, SynthesisFault::SampleConversion, "shorter than one sample"},
        RefusalCase{"marks_beyond_a_signal_file",
                    {560, 560, 500000},
                    1,
                    0,
                    SynthesisFault::TooLong,
                    "the signal lasts 501.1 ms, which takes 62640 bytes at 1 us per sample; a signal file holds at "
                    "most 50000 bytes (400.0 ms)"},
        // With a carrier, laying out this mark would take gigabytes of pulses.
        RefusalCase{"hour_long_carrier_mark",
                    {4294967295U},
                    1,
                    38000,
                    SynthesisFault::TooLong,
                    "a signal file holds at most 50000 bytes"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Synthesis, TrailingSilenceIsCutToFitTheFile)
{
    std::string error;
    // 560 us at 10 us a sample, then ten seconds of silence: the file fills up, never over.
    const auto signal = synthesizeSignal(std::vector<std::uint32_t>{560}, 10000000, 10, Modulation{}, &error);
    ASSERT_TRUE(signal) << error;
    EXPECT_EQ(signal->bytes.size(), kMaxSignalBytes);
    EXPECT_FALSE(signal->runs.back().ir);
    // The mark takes 560 / 10 = 56 samples, and the silence gets what is left of the file, far
    // less than the 1000000 samples asked for.
    EXPECT_EQ(signal->runs.back().samples, kMaxSamples - 56);
}

} // namespace
