/*
 * Checks that inspecting a fixture recording takes it from loading through analysis to decoding,
 * with the period read from its timing file.
 */
#include <gtest/gtest.h>

#include "brelo/signal/signal_report.h"
#include "test_support.h"

using namespace brelo::signal;

namespace {

TEST(Inspection, RecordingWithRepeatFrame)
{
    std::string error;
    const auto seen = inspectSignalFile(test::dataPath("data/735/R1B2.blc"), std::nullopt, &error);
    ASSERT_TRUE(seen) << error;
    EXPECT_EQ(seen->signal.period.source, PeriodSource::Measured);
    EXPECT_EQ(seen->durationsUs.size(), seen->analysis.durations.size());
    EXPECT_NEAR(seen->durationsUs.front(), 9000, 900); // the NEC header mark
    // One full code and one repeat: the repeat counts as a frame too.
    ASSERT_EQ(seen->decode.frames.size(), 2U);
    EXPECT_EQ(seen->decode.code.protocol, Protocol::Nec);
    EXPECT_EQ(seen->decode.code.command, 0x02U);
    EXPECT_EQ(seen->decode.repeats, 1U);
}

} // namespace
