#include <gtest/gtest.h>

#include "brelo/signal/samples.h"
#include "brelo/signal/signal_file.h"
#include "test_support.h"

using namespace brelo::signal;
using test::TempDir;

namespace {

struct SidecarCase
{
    const char *name;
    const char *text;
    double periodUs; // 0: refused
    std::optional<std::uint64_t> samples;
};

void PrintTo(const SidecarCase &c, std::ostream *os)
{
    *os << c.name << ": " << testing::PrintToString(c.text);
}

class Sidecar : public testing::TestWithParam<SidecarCase>
{};

TEST_P(Sidecar, Parses)
{
    std::string error;
    const auto sidecar = parseTimingSidecar(GetParam().text, &error);
    if (GetParam().periodUs == 0) {
        EXPECT_FALSE(sidecar);
        EXPECT_FALSE(error.empty());
        return;
    }
    ASSERT_TRUE(sidecar) << error;
    EXPECT_DOUBLE_EQ(sidecar->samplePeriodUs, GetParam().periodUs);
    EXPECT_EQ(sidecar->samples, GetParam().samples);
}

INSTANTIATE_TEST_SUITE_P(Texts, Sidecar,
                         testing::Values(SidecarCase{"plain", "sample_period_us=2.5\nsamples=400000\n", 2.5, 400000},
                                         SidecarCase{
                                             "comments_blanks_unknown_keys",
                                             "# measured\n\n port = 0x378\n sample_period_us = 1.125 # mean\r\n",
                                             1.125,
                                             {}},
                                         SidecarCase{"missing_period", "samples=400000\n", 0, {}},
                                         SidecarCase{"not_a_number", "sample_period_us=fast\n", 0, {}},
                                         SidecarCase{"trailing_unit", "sample_period_us=2.5us\n", 0, {}},
                                         SidecarCase{"zero", "sample_period_us=0\n", 0, {}},
                                         SidecarCase{"negative", "sample_period_us=-1\n", 0, {}},
                                         SidecarCase{"absurd", "sample_period_us=1e9\n", 0, {}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SidecarCarrier, IsKeptWhenPlausibleAndWrittenBack)
{
    const struct
    {
        const char *line;
        std::optional<double> hz;
    } cases[] = {{"carrier_hz=38000\n", 38000.0}, {"carrier_hz=455000\n", 455000.0}, {"carrier_hz=0\n", {}},
                 {"carrier_hz=38kHz\n", {}},      {"carrier_hz=9e9\n", {}},          {"", {}}};
    for (const auto &c : cases) {
        std::string error;
        const auto sidecar = parseTimingSidecar(std::string("sample_period_us=10\n") + c.line, &error);
        ASSERT_TRUE(sidecar) << c.line << error; // a bad carrier never costs the period
        EXPECT_EQ(sidecar->carrierHz, c.hz) << c.line;
        const auto again = parseTimingSidecar(formatTimingSidecar(*sidecar, "again"), &error);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->carrierHz, c.hz) << c.line;
    }
}

TEST(LoadSignal, PeriodFromSidecarGivenOrAssumed)
{
    TempDir dir;
    const auto path = dir / "R1B1.blc";
    test::writeFile(path, std::string("\x80\x00\x01", 3));
    std::string error;

    auto loaded = loadSignalFile(path, std::nullopt, &error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->bytes, (std::vector<std::uint8_t>{0x80, 0x00, 0x01}));
    EXPECT_EQ(loaded->period.source, PeriodSource::Assumed);
    EXPECT_DOUBLE_EQ(loaded->period.microseconds, kAssumedSamplePeriodUs);
    EXPECT_NE(loaded->periodNote.find("no timing file"), std::string::npos);

    test::writeFile(sidecarPath(path), "sample_period_us=3.5\n");
    loaded = loadSignalFile(path, std::nullopt, &error);
    EXPECT_EQ(loaded->period.source, PeriodSource::Measured);
    EXPECT_DOUBLE_EQ(loaded->period.microseconds, 3.5);
    EXPECT_FALSE(loaded->period.isEstimate());

    loaded = loadSignalFile(path, 2.0, &error);
    EXPECT_EQ(loaded->period.source, PeriodSource::Given);
    EXPECT_DOUBLE_EQ(loaded->period.microseconds, 2.0);

    test::writeFile(sidecarPath(path), "sample_period_us=\n");
    loaded = loadSignalFile(path, std::nullopt, &error);
    EXPECT_EQ(loaded->period.source, PeriodSource::Assumed);
    EXPECT_NE(loaded->periodNote.find("unusable"), std::string::npos);
}

struct TimingMatchCase
{
    const char *name;
    const char *sidecar;
    PeriodSource source;
    const char *note; // part of the note, for an estimate
};

void PrintTo(const TimingMatchCase &c, std::ostream *os)
{
    *os << c.name << ": " << testing::PrintToString(c.sidecar);
}

class TimingFileOfAnotherRecording : public testing::TestWithParam<TimingMatchCase>
{};

// A timing file whose sample count does not fit the signal beside it was left by another
// recording (a replacement cut short): its period must not pass as measured.
TEST_P(TimingFileOfAnotherRecording, IsNotTakenAsMeasured)
{
    TempDir dir;
    const auto path = dir / "R1B1.blc";
    test::writeFile(path, std::string("\x80\x00\x01", 3));
    test::writeFile(sidecarPath(path), GetParam().sidecar);
    std::string error;
    const auto loaded = loadSignalFile(path, std::nullopt, &error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->period.source, GetParam().source);
    EXPECT_NE(loaded->periodNote.find(GetParam().note), std::string::npos) << loaded->periodNote;
}

INSTANTIATE_TEST_SUITE_P(
    Sidecars, TimingFileOfAnotherRecording,
    testing::Values(TimingMatchCase{"same_count", "sample_period_us=3.5\nsamples=24\n", PeriodSource::Measured, ""},
                    TimingMatchCase{"no_count", "sample_period_us=3.5\n", PeriodSource::Measured, ""},
                    TimingMatchCase{"shorter_recording", "sample_period_us=3.5\nsamples=16\n", PeriodSource::Assumed,
                                    "another recording"},
                    TimingMatchCase{"longer_recording", "sample_period_us=3.5\nsamples=400000\n", PeriodSource::Assumed,
                                    "another recording"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LoadSignal, NeverWaitsOnAPipe)
{
    TempDir dir;
    {
        test::NamedPipe pipe(dir / "pipe.blc");
        std::string error;
        EXPECT_FALSE(loadSignalFile(dir / "pipe.blc", std::nullopt, &error));
        EXPECT_NE(error.find("pipe.blc is not an ordinary file"), std::string::npos) << error;
    }
    // A pipe in place of the timing file only makes the period an estimate.
    test::writeFile(dir / "R1B1.blc", "\x80");
    test::NamedPipe pipe(sidecarPath(dir / "R1B1.blc"));
    std::string error;
    const auto loaded = loadSignalFile(dir / "R1B1.blc", std::nullopt, &error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->period.source, PeriodSource::Assumed);
    EXPECT_NE(loaded->periodNote.find("not an ordinary file"), std::string::npos) << loaded->periodNote;
}

TEST(LoadSignal, FolderIsNamedAsSuch)
{
    TempDir dir;
    std::string error;
    EXPECT_FALSE(loadSignalFile(dir.path(), std::nullopt, &error));
    EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
}

TEST(LoadSignal, OnlyTheFirst50000BytesCount)
{
    TempDir dir;
    test::writeFile(dir / "long.blc", std::string(60000, '\xff'));
    std::string error;
    const auto loaded = loadSignalFile(dir / "long.blc", 1.0, &error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->bytes.size(), kMaxSignalBytes);
}

TEST(LoadSignal, MissingFileNamesIt)
{
    std::string error;
    EXPECT_FALSE(loadSignalFile("/nonexistent/R1B1.blc", std::nullopt, &error));
    EXPECT_NE(error.find("/nonexistent/R1B1.blc"), std::string::npos);
}

TEST(WriteSignal, NeverOverwritesUnlessTold)
{
    TempDir dir;
    const auto path = dir / "R1B1.blc";
    std::string error;
    ASSERT_TRUE(writeSignalFile(path, {0xF0}, 2.5, "from a test", false, &error)) << error;
    EXPECT_EQ(test::readFile(sidecarPath(path)), "# from a test\nsample_period_us=2.5\nsamples=8\n");

    EXPECT_FALSE(writeSignalFile(path, {0x0F, 0x0F}, 4.0, "", false, &error));
    EXPECT_NE(error.find("already exists; give --force"), std::string::npos) << error;
    EXPECT_EQ(test::readFile(path), "\xF0");
    EXPECT_NE(test::readFile(sidecarPath(path)).find("2.5"), std::string::npos);

    ASSERT_TRUE(writeSignalFile(path, {0x0F, 0x0F}, 4.0, "", true, &error)) << error;
    EXPECT_EQ(test::readFile(path), "\x0F\x0F");
    EXPECT_EQ(test::readFile(sidecarPath(path)), "sample_period_us=4\nsamples=16\n");
    // Only the two files: no temporary left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(WriteSignal, KeepsATimingFileWithoutItsSignalUnlessTold)
{
    TempDir dir;
    const auto path = dir / "R1B1.blc";
    test::writeFile(sidecarPath(path), "sample_period_us=2.5\nsamples=8\n");
    std::string error;
    EXPECT_FALSE(writeSignalFile(path, {0xF0, 0x0F}, 4.0, "", false, &error));
    EXPECT_NE(error.find("R1B1.blc.timing already exists; give --force"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(test::readFile(sidecarPath(path)), "sample_period_us=2.5\nsamples=8\n");

    ASSERT_TRUE(writeSignalFile(path, {0xF0, 0x0F}, 4.0, "", true, &error)) << error;
    EXPECT_EQ(test::readFile(sidecarPath(path)), "sample_period_us=4\nsamples=16\n");
}

TEST(WriteSignal, NamesAsLongAsTheFolderTakes)
{
    TempDir dir;
    const auto path = dir / (std::string(247, 'n') + ".blc.txt"); // 255 bytes
    std::string error;
    ASSERT_TRUE(writeTextFile(path, "text", false, &error)) << error;
    EXPECT_EQ(test::readFile(path), "text");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WriteSignal, RefusesMoreThanAFileHolds)
{
    TempDir dir;
    std::string error;
    EXPECT_FALSE(
        writeSignalFile(dir / "big.blc", std::vector<std::uint8_t>(kMaxSignalBytes + 1), 1.0, "", false, &error));
    EXPECT_NE(error.find("at most 50000"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir / "big.blc"));
}

TEST(WriteSignal, MissingFolderIsNamed)
{
    std::string error;
    EXPECT_FALSE(writeSignalFile("/nonexistent/x.blc", {1}, 1.0, "", false, &error));
    EXPECT_NE(error.find("/nonexistent"), std::string::npos) << error;
}

} // namespace
