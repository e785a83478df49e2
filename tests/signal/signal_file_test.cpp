/*
 * Checks how signal files are loaded and written together with the timing file that sits beside
 * each one. Loading takes the sample period from the caller first, then from the timing file, and
 * otherwise assumes one and says why in a note. Writing treats the two files as a pair: if either
 * exists, nothing is changed unless overwriting is asked for. The tests work on real files in a
 * scratch folder, and count its entries where a leftover temporary would matter.
 */
#include <gtest/gtest.h>

#include "brelo/formats/signal_file.h"
#include "brelo/signal/samples.h"
#include "brelo/signal/signal_file.h"
#include "test_support.h"

using namespace brelo::signal;
using brelo::formats::timingFilePath;
using test::TempDir;

namespace {

TEST(LoadSignal, PeriodFromSidecarGivenOrAssumed)
{
    TempDir dir;
    const auto path = dir / "R1B1.blc";
    // The length is given because the middle byte is zero; a plain C string would end there and
    // leave one byte.
    test::writeFile(path, std::string("\x80\x00\x01", 3));
    std::string error;

    auto loaded = loadSignalFile(path, std::nullopt, &error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->bytes, (std::vector<std::uint8_t>{0x80, 0x00, 0x01}));
    EXPECT_EQ(loaded->period.source, PeriodSource::Assumed);
    EXPECT_DOUBLE_EQ(loaded->period.microseconds, kAssumedSamplePeriodUs);
    EXPECT_NE(loaded->periodNote.find("no timing file"), std::string::npos);

    test::writeFile(timingFilePath(path.string()), "sample_period_us=3.5\n");
    loaded = loadSignalFile(path, std::nullopt, &error);
    EXPECT_EQ(loaded->period.source, PeriodSource::Measured);
    EXPECT_DOUBLE_EQ(loaded->period.microseconds, 3.5);
    EXPECT_FALSE(loaded->period.isEstimate());

    // The timing file still says 3.5, so this shows that a period given by the caller outranks it.
    loaded = loadSignalFile(path, 2.0, &error);
    EXPECT_EQ(loaded->period.source, PeriodSource::Given);
    EXPECT_DOUBLE_EQ(loaded->period.microseconds, 2.0);

    // A timing file without a value does not fail the load: the period falls back to the assumed
    // one, and the note calls the file unusable.
    test::writeFile(timingFilePath(path.string()), "sample_period_us=\n");
    loaded = loadSignalFile(path, std::nullopt, &error);
    EXPECT_EQ(loaded->period.source, PeriodSource::Assumed);
    EXPECT_NE(loaded->periodNote.find("unusable"), std::string::npos);
}

TEST(LoadSignal, NeverWaitsOnAPipe)
{
    TempDir dir;
    {
        // The block ends the pipe's life before the second half starts. dir is declared first so
        // that it outlives the pipes and removes their files afterwards.
        test::NamedPipe pipe(dir / "pipe.blc");
        std::string error;
        EXPECT_FALSE(loadSignalFile(dir / "pipe.blc", std::nullopt, &error));
        EXPECT_NE(error.find("pipe.blc is not an ordinary file"), std::string::npos) << error;
    }
    // A pipe in place of the timing file only makes the period an estimate.
    test::writeFile(dir / "R1B1.blc", "\x80");
    test::NamedPipe pipe(timingFilePath((dir / "R1B1.blc").string()));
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
    // 60000 bytes are cut to 50000 without an error; a long file is loaded in part, not refused.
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
    // One byte holds eight samples, hence samples=8. The note becomes a comment line; with an
    // empty note, as below, that line is left out.
    EXPECT_EQ(test::readFile(timingFilePath(path.string())), "# from a test\nsample_period_us=2.5\nsamples=8\n");

    EXPECT_FALSE(writeSignalFile(path, {0x0F, 0x0F}, 4.0, "", false, &error));
    EXPECT_NE(error.find("already exists; give --force"), std::string::npos) << error;
    // The refusal must leave both files as they were, or the old samples would be paired with the
    // new period.
    EXPECT_EQ(test::readFile(path), "\xF0");
    EXPECT_NE(test::readFile(timingFilePath(path.string())).find("2.5"), std::string::npos);

    ASSERT_TRUE(writeSignalFile(path, {0x0F, 0x0F}, 4.0, "", true, &error)) << error;
    EXPECT_EQ(test::readFile(path), "\x0F\x0F");
    EXPECT_EQ(test::readFile(timingFilePath(path.string())), "sample_period_us=4\nsamples=16\n");
    // Only the two files: no temporary left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// A timing file alone also blocks writing. Otherwise a new signal would silently replace a
// measured period, or be paired with one that is not its own.
TEST(WriteSignal, KeepsATimingFileWithoutItsSignalUnlessTold)
{
    TempDir dir;
    const auto path = dir / "R1B1.blc";
    test::writeFile(timingFilePath(path.string()), "sample_period_us=2.5\nsamples=8\n");
    std::string error;
    EXPECT_FALSE(writeSignalFile(path, {0xF0, 0x0F}, 4.0, "", false, &error));
    EXPECT_NE(error.find("R1B1.blc.timing already exists; give --force"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(test::readFile(timingFilePath(path.string())), "sample_period_us=2.5\nsamples=8\n");

    ASSERT_TRUE(writeSignalFile(path, {0xF0, 0x0F}, 4.0, "", true, &error)) << error;
    EXPECT_EQ(test::readFile(timingFilePath(path.string())), "sample_period_us=4\nsamples=16\n");
}

// Written anew, a signal file and its timing file keep who may read them.
TEST(WriteSignal, KeepsTheModeOfWhatItReplaces)
{
    TempDir dir;
    const auto path = dir / "R1B1.blc";
    std::string error;
    ASSERT_TRUE(writeSignalFile(path, {0xF0}, 2.5, "", false, &error)) << error;
    using enum std::filesystem::perms;
    // Narrows both files to their owner, so that a replacement created with default permissions
    // would normally be noticed.
    for (const auto &file : {path, std::filesystem::path(timingFilePath(path.string()))})
        std::filesystem::permissions(file, owner_read | owner_write);
    ASSERT_TRUE(writeSignalFile(path, {0x0F}, 4.0, "", true, &error)) << error;
    for (const auto &file : {path, std::filesystem::path(timingFilePath(path.string()))})
        EXPECT_EQ(std::filesystem::status(file).permissions(), owner_read | owner_write) << file;
    EXPECT_EQ(test::readFile(path), "\x0F");
}

TEST(WriteSignal, NamesAsLongAsTheFolderTakes)
{
    TempDir dir;
    // 247 letters and the 8 of ".blc.txt" make 255, the usual limit for one file name. A temporary
    // named by adding to this name could not be created, so the writer must name it some other
    // way.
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
    // One byte over the limit is enough for a refusal, and no file may be left. Loading differs:
    // there the excess is cut off.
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
