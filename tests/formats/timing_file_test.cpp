#include "brelo/formats/timing_file.h"

#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace brelo::formats;
using brelo::formats::test::ScratchFolder;

struct TimingTextCase
{
    const char *name;
    const char *text;
    double periodUs; // 0: refused
    std::optional<std::uint64_t> samples;
};

void PrintTo(const TimingTextCase &c, std::ostream *os)
{
    *os << c.name << ": " << testing::PrintToString(c.text);
}

class TimingText : public testing::TestWithParam<TimingTextCase>
{};

TEST_P(TimingText, Parses)
{
    std::string error;
    const auto timing = parseTimingText(GetParam().text, &error);
    if (GetParam().periodUs == 0) {
        EXPECT_FALSE(timing);
        EXPECT_FALSE(error.empty());
        return;
    }
    ASSERT_TRUE(timing) << error;
    EXPECT_DOUBLE_EQ(timing->samplePeriodUs, GetParam().periodUs);
    EXPECT_EQ(timing->samples, GetParam().samples);
}

INSTANTIATE_TEST_SUITE_P(Texts, TimingText,
                         testing::Values(TimingTextCase{"plain", "sample_period_us=2.5\nsamples=400000\n", 2.5, 400000},
                                         TimingTextCase{
                                             "comments_blanks_unknown_keys",
                                             "# measured\n\n port = 0x378\n sample_period_us = 1.125 # mean\r\n",
                                             1.125,
                                             {}},
                                         TimingTextCase{"missing_period", "samples=400000\n", 0, {}},
                                         TimingTextCase{"not_a_number", "sample_period_us=fast\n", 0, {}},
                                         TimingTextCase{"trailing_unit", "sample_period_us=2.5us\n", 0, {}},
                                         TimingTextCase{"zero", "sample_period_us=0\n", 0, {}},
                                         TimingTextCase{"negative", "sample_period_us=-1\n", 0, {}},
                                         TimingTextCase{"absurd", "sample_period_us=1e9\n", 0, {}},
                                         TimingTextCase{"no_final_newline", "samples=8\nsample_period_us=4", 4, 8}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TimingCarrier, IsKeptWhenPlausibleAndWrittenBack)
{
    const struct
    {
        const char *line;
        std::optional<double> hz;
    } cases[] = {{"carrier_hz=38000\n", 38000.0}, {"carrier_hz=455000\n", 455000.0}, {"carrier_hz=0\n", {}},
                 {"carrier_hz=38kHz\n", {}},      {"carrier_hz=9e9\n", {}},          {"", {}}};
    for (const auto &c : cases) {
        std::string error;
        const auto timing = parseTimingText(std::string("sample_period_us=10\n") + c.line, &error);
        ASSERT_TRUE(timing) << c.line << error; // a bad carrier never costs the period
        EXPECT_EQ(timing->carrierHz, c.hz) << c.line;
        const auto again = parseTimingText(timingText(*timing, "again"), &error);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->carrierHz, c.hz) << c.line;
    }
}

TEST(TimingToggle, IsKeptWhenWellFormedAndWrittenBack)
{
    const struct
    {
        const char *line;
        std::optional<ToggleMark> mark;
    } cases[] = {{"toggle=rc5:2\n", ToggleMark{"rc5", 2}},
                 {" toggle = rc6-mce:21 # MCE\n", ToggleMark{"rc6-mce", 21}},
                 {"toggle=rc5:255\n", ToggleMark{"rc5", 255}},
                 {"toggle=rc5:256\n", {}},
                 {"toggle=RC5:2\n", {}},
                 {"toggle=rc5\n", {}},
                 {"toggle=:2\n", {}},
                 {"toggle=rc5:-1\n", {}},
                 {"toggle=rc5:2x\n", {}},
                 {"toggle=a-very-long-protocol-name:2\n", {}},
                 {"", {}}};
    for (const auto &c : cases) {
        std::string error;
        const auto timing = parseTimingText(std::string("sample_period_us=10\n") + c.line, &error);
        ASSERT_TRUE(timing) << c.line << error; // a bad mark never costs the period
        EXPECT_EQ(timing->toggle, c.mark) << c.line;
        const std::string text = timingText(*timing, "");
        EXPECT_EQ(text.find("toggle=") != std::string::npos, c.mark.has_value()) << text;
        const auto again = parseTimingText(text, &error);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->toggle, c.mark) << c.line;
    }
}

TEST(TimingHoldRepeat, IsKeptWhenItMakesAFrameAndWrittenBack)
{
    const struct
    {
        const char *lines;
        std::optional<HoldRepeat> repeat;
    } cases[] = {{"hold_repeat=67504,79264,108000\n", HoldRepeat{67504, 79264, 108000}},
                 {" hold_repeat = 800,900,110.25 # NEC\n", HoldRepeat{800, 900, 110.25}},
                 {"samples=1000\nhold_repeat=800,1000,300\n", HoldRepeat{800, 1000, 300}},
                 {"samples=1000\nhold_repeat=800,1001,300\n", {}}, // past the signal
                 {"hold_repeat=0,900,1000\n", {}},                 // no press before it
                 {"hold_repeat=900,900,1000\n", {}},               // an empty frame
                 {"hold_repeat=800,900,50\n", {}},                 // sooner than it lasts
                 {"hold_repeat=800,900\n", {}},
                 {"hold_repeat=800,900,nan\n", {}},
                 {"hold_repeat=-8,900,1000\n", {}},
                 {"", {}}};
    for (const auto &c : cases) {
        std::string error;
        const auto timing = parseTimingText(std::string("sample_period_us=1\n") + c.lines, &error);
        ASSERT_TRUE(timing) << c.lines << error; // a bad frame never costs the period
        EXPECT_EQ(timing->holdRepeat, c.repeat) << c.lines;
        const auto again = parseTimingText(timingText(*timing, ""), &error);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->holdRepeat, c.repeat) << c.lines;
    }
}

// The period must come back as the very number measured: a period cut to a
// few decimals plays a fast port's recording at the wrong speed.
TEST(TimingPeriod, ReadsBackExactly)
{
    for (const double period : {2.5, 10.0, 1.0 / 3.0, 0.0001234567, 1.0000001, 9999.99}) {
        std::string error;
        const auto timing = parseTimingText(timingText({period, 8, {}}, ""), &error);
        ASSERT_TRUE(timing) << period << error;
        EXPECT_EQ(timing->samplePeriodUs, period);
    }
    EXPECT_EQ(timingText({2.5, 64, 38000.4}, "measured"),
              "# measured\nsample_period_us=2.5\nsamples=64\ncarrier_hz=38000\n");
}

// The files both earlier writers left, and a hand-made one: each must still
// give its recording's period, sample count and carrier.
struct EarlierFileCase
{
    const char *name;
    const char *text;
    double periodUs;
    std::optional<double> carrierHz;
};

void PrintTo(const EarlierFileCase &c, std::ostream *os)
{
    *os << c.name << ": " << testing::PrintToString(c.text);
}

class EarlierTimingFile : public ScratchFolder, public testing::WithParamInterface<EarlierFileCase>
{};

TEST_P(EarlierTimingFile, IsStillRead)
{
    const std::string signal = path("R1B1.blc");
    writeText(signal, std::string(8, '\xF0'));
    writeText(signal + ".timing", GetParam().text);
    std::string whyNot;
    const auto timing = readTimingFile(signal, 8, &whyNot);
    ASSERT_TRUE(timing) << whyNot;
    EXPECT_EQ(timing->samplePeriodUs, GetParam().periodUs);
    EXPECT_EQ(timing->samples, 64u);
    EXPECT_EQ(timing->carrierHz, GetParam().carrierHz);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, EarlierTimingFile,
    testing::Values(EarlierFileCase{"Recorder",
                                    "# sample timing of the signal file beside this one, measured by rxbeam\n"
                                    "sample_period_us=1.234567\nsamples=64\n",
                                    1.234567,
                                    {}},
                    EarlierFileCase{"RecorderOnAnIrDevice",
                                    "# sample timing of the signal file beside this one, measured by rxbeam\n"
                                    "sample_period_us=50.000000\nsamples=64\ncarrier_hz=38000\n",
                                    50.0, 38000.0},
                    EarlierFileCase{
                        "SignalTool",
                        "# written by brelo-signal import from tv.mode2\nsample_period_us=2.5\nsamples=64\n",
                        2.5,
                        {}},
                    EarlierFileCase{"SignalToolWithoutComment", "sample_period_us=4\nsamples=64\n", 4.0, {}},
                    EarlierFileCase{"DemoScript", "sample_period_us=1\nsamples=64\n", 1.0, {}}),
    [](const auto &info) { return std::string(info.param.name); });

struct TimingMatchCase
{
    const char *name;
    const char *timing;
    bool taken;       // the period counts as measured
    const char *note; // part of the note, when it does not
};

void PrintTo(const TimingMatchCase &c, std::ostream *os)
{
    *os << c.name << ": " << testing::PrintToString(c.timing);
}

class TimingFileOfAnotherRecording : public ScratchFolder, public testing::WithParamInterface<TimingMatchCase>
{};

// A timing file whose sample count does not fit the signal beside it was left by another
// recording (a replacement cut short): its period must not pass as measured.
TEST_P(TimingFileOfAnotherRecording, IsNotTakenAsMeasured)
{
    const std::string signal = path("R1B1.blc");
    writeText(signal, std::string("\x80\x00\x01", 3));
    writeText(signal + ".timing", GetParam().timing);
    std::string whyNot;
    const auto timing = readTimingFile(signal, 3, &whyNot);
    EXPECT_EQ(timing.has_value(), GetParam().taken);
    EXPECT_NE(whyNot.find(GetParam().note), std::string::npos) << whyNot;
}

INSTANTIATE_TEST_SUITE_P(
    Sidecars, TimingFileOfAnotherRecording,
    testing::Values(
        TimingMatchCase{"same_count", "sample_period_us=3.5\nsamples=24\n", true, ""},
        TimingMatchCase{"no_count", "sample_period_us=3.5\n", true, ""},
        // Other tools count the samples taken, the last byte part full.
        TimingMatchCase{"exact_count_last_byte_part_full", "sample_period_us=3.5\nsamples=17\n", true, ""},
        TimingMatchCase{"exact_count_one_short", "sample_period_us=3.5\nsamples=23\n", true, ""},
        TimingMatchCase{"shorter_recording", "sample_period_us=3.5\nsamples=16\n", false, "holds 17 to 24"},
        TimingMatchCase{"one_sample_more", "sample_period_us=3.5\nsamples=25\n", false, "another recording"},
        TimingMatchCase{"longer_recording", "sample_period_us=3.5\nsamples=400000\n", false, "another recording"}),
    [](const auto &info) { return std::string(info.param.name); });

class TimingFileReader : public ScratchFolder
{};

TEST_F(TimingFileReader, SaysWhyThereIsNoTiming)
{
    const std::string signal = path("R1B1.blc");
    writeText(signal, "\x80");
    std::string whyNot;
    EXPECT_FALSE(readTimingFile(signal, 1, &whyNot));
    EXPECT_EQ(whyNot, "no timing file " + signal + ".timing");

    writeText(signal + ".timing", "sample_period_us=\n");
    EXPECT_FALSE(readTimingFile(signal, 1, &whyNot));
    EXPECT_NE(whyNot.find("is unusable: sample_period_us= is not a period"), std::string::npos) << whyNot;

    // Far more than a few lines is no timing file, whatever its first lines say.
    writeText(signal + ".timing", "sample_period_us=2.5\n" + std::string(kMaxTimingFileBytes, '#'));
    EXPECT_FALSE(readTimingFile(signal, 1, &whyNot));
    EXPECT_NE(whyNot.find("larger than 4096 bytes"), std::string::npos) << whyNot;

    // Nor is a pipe, which must not hold the reader either.
    ASSERT_EQ(::unlink((signal + ".timing").c_str()), 0);
    ASSERT_EQ(::mkfifo((signal + ".timing").c_str(), 0600), 0);
    EXPECT_FALSE(readTimingFile(signal, 1, &whyNot));
    EXPECT_NE(whyNot.find("not an ordinary file"), std::string::npos) << whyNot;
}

} // namespace
