#include "brelo/formats/atomic_file.h"
#include "brelo/formats/remote_set_record.h"
#include "brelo/formats/signal_file.h"

#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace brelo::formats;
using brelo::formats::test::ScratchFolder;

struct PathCase
{
    const char *name;
    std::string root;
    std::string set;
    int remote;
    int button;
    std::optional<std::string> path;
};

void PrintTo(const PathCase &c, std::ostream *os)
{
    *os << c.name << ": " << testing::PrintToString(c.root) << ", set " << testing::PrintToString(c.set) << ", R"
        << c.remote << "B" << c.button;
}

class SignalPath : public testing::TestWithParam<PathCase>
{};

TEST_P(SignalPath, JoinsTheNamesAsTextOrGivesNone)
{
    const PathCase &c = GetParam();
    EXPECT_EQ(signalFilePath(c.root, c.set, c.remote, c.button), c.path);
    if (c.path) {
        EXPECT_EQ(timingFilePath(*c.path), *c.path + ".timing");
    }
}

INSTANTIATE_TEST_SUITE_P(Slots, SignalPath,
                         testing::Values(PathCase{"First", "/home/u", "735", 1, 1, "/home/u/data/735/R1B1.blc"},
                                         PathCase{"Last", "/home/u", "735", 3, 12, "/home/u/data/735/R3B12.blc"},
                                         PathCase{"LeadingZerosStay", "/home/u", "00735", 2, 10,
                                                  "/home/u/data/00735/R2B10.blc"},
                                         PathCase{"RootKeepsTheDoubledSlash", "/", "735", 1, 1, "//data/735/R1B1.blc"},
                                         PathCase{"EmptyRootIsHere", "", "735", 1, 1, "./data/735/R1B1.blc"},
                                         PathCase{"RemoteZero", "/r", "735", 0, 1, std::nullopt},
                                         PathCase{"RemoteFour", "/r", "735", 4, 1, std::nullopt},
                                         PathCase{"ButtonZero", "/r", "735", 1, 0, std::nullopt},
                                         PathCase{"ButtonThirteen", "/r", "735", 1, 13, std::nullopt},
                                         PathCase{"SetLeadsOut", "/r", "../735", 1, 1, std::nullopt},
                                         PathCase{"NoSet", "/r", "", 1, 1, std::nullopt}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SignalFileName, ReadsBackTheSlotsOfEveryButtonAndNoOtherName)
{
    for (int remote = 1; remote <= kRemoteCount; ++remote) {
        for (int button = 1; button <= kButtonCount; ++button) {
            const std::string path = *signalFilePath("/r", "735", remote, button);
            const auto slot = parseSignalFileName(path.substr(path.rfind('/') + 1));
            ASSERT_TRUE(slot) << path;
            EXPECT_EQ(slot->remote, remote) << path;
            EXPECT_EQ(slot->button, button) << path;
        }
    }
    for (const char *name :
         {"", "R1B1", "R1B1.BLC", "r1b1.blc", "R1b1.blc", "R01B1.blc", "R1B01.blc", "R0B1.blc", "R4B1.blc", "R1B13.blc",
          "R1B120.blc", "R99999999999B1.blc", "RB1.blc", "R1B.blc", "R1B1.blc.timing", "R1B1x.blc", "xR1B1.blc"})
        EXPECT_FALSE(parseSignalFileName(name)) << name;
}

// What a replaced file takes over from what stood at its name.
struct ReplaceCase
{
    const char *name;
    mode_t oldMode;   // 0: nothing there
    bool throughLink; // the name is a link to a file elsewhere with oldMode
    mode_t newMode;
};

void PrintTo(const ReplaceCase &c, std::ostream *os)
{
    *os << c.name << ": old mode " << std::oct << c.oldMode << (c.throughLink ? " behind a link" : "") << std::dec;
}

class ReplacedFile : public ScratchFolder, public testing::WithParamInterface<ReplaceCase>
{
protected:
    void SetUp() override
    {
        ScratchFolder::SetUp();
        savedMask_ = ::umask(027);
    }
    void TearDown() override
    {
        ::umask(savedMask_);
        ScratchFolder::TearDown();
    }
    mode_t savedMask_ = 0;
};

TEST_P(ReplacedFile, KeepsOnlyTheReadAndWriteBitsAndNeverWritesThroughALink)
{
    const ReplaceCase &c = GetParam();
    const std::string target = path("power.blc");
    const std::string old = c.throughLink ? path("elsewhere.blc") : target;
    if (c.oldMode != 0) {
        writeText(old, "old");
        ASSERT_EQ(::chmod(old.c_str(), c.oldMode), 0);
    }
    if (c.throughLink) {
        ASSERT_EQ(::symlink(old.c_str(), target.c_str()), 0);
    }

    std::string error;
    ASSERT_EQ(replaceFile(target, "new", Existing::Replace, &error), WriteStatus::Written) << error;
    struct stat info
    {};
    ASSERT_EQ(::lstat(target.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, c.newMode);
    EXPECT_EQ(readText(target), "new");
    if (c.throughLink) {
        EXPECT_EQ(readText(old), "old");
        ASSERT_EQ(::stat(old.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.oldMode);
    }
    EXPECT_EQ(names().size(), c.throughLink ? 2u : 1u) << "no temporary file stays";
}

INSTANTIATE_TEST_SUITE_P(Modes, ReplacedFile,
                         testing::Values(ReplaceCase{"NewFileTakesTheUmask", 0, false, 0640},
                                         ReplaceCase{"PrivateFile", 0600, false, 0600},
                                         ReplaceCase{"SharedFile", 0666, false, 0666},
                                         ReplaceCase{"SetUidProgram", 04755, false, 0644},
                                         ReplaceCase{"LinkToSetGidFile", 02660, true, 0660}),
                         [](const auto &info) { return std::string(info.param.name); });

class AtomicReplace : public ScratchFolder
{};

TEST_F(AtomicReplace, RefusesWhatARenameMustNotReplace)
{
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(path("folder").c_str(), 0700), 0);
    for (const auto &[name, kind] : {std::pair{"pipe", "it is a named pipe"}, std::pair{"folder", "it is a folder"}}) {
        std::string error;
        EXPECT_EQ(replaceFile(path(name), "x", Existing::Replace, &error), WriteStatus::Failed) << name;
        EXPECT_NE(error.find(path(name) + ": " + kind + ", not an ordinary file"), std::string::npos) << error;
    }
    struct stat info
    {};
    ASSERT_EQ(::lstat(path("pipe").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(names(), (std::set<std::string>{"pipe", "folder"}));
}

TEST_F(AtomicReplace, KeepsAnExistingNameWhenTold)
{
    writeText(path("a.txt"), "old");
    std::string error;
    EXPECT_EQ(replaceFile(path("a.txt"), "new", Existing::Keep, &error), WriteStatus::NameTaken);
    EXPECT_EQ(error, path("a.txt") + " already exists");
    EXPECT_EQ(readText(path("a.txt")), "old");
    EXPECT_EQ(replaceFile(path("b.txt"), "new", Existing::Keep, &error), WriteStatus::Written) << error;
    EXPECT_EQ(readText(path("b.txt")), "new");
    EXPECT_EQ(names(), (std::set<std::string>{"a.txt", "b.txt"}));
}

TEST_F(AtomicReplace, MissingFolderIsNamed)
{
    std::string error;
    EXPECT_EQ(replaceFile(path("none/a.txt"), "x", Existing::Replace, &error), WriteStatus::Failed);
    EXPECT_NE(error.find(path("none/a.txt")), std::string::npos) << error;
}

class SignalPair : public ScratchFolder
{
protected:
    SignalWriteStatus write(const std::string &name, std::vector<std::uint8_t> signal, const std::string &timing,
                            Existing existing = Existing::Replace, TimingNeed need = TimingNeed::Optional)
    {
        return replaceSignalFile(path(name), signal, timing, existing, need, &error_);
    }
    std::string error_;
};

TEST_F(SignalPair, ReplacesBothAndLeavesNothingElse)
{
    writeText(path("R1B1.blc"), "old");
    writeText(path("R1B1.blc.timing"), "old timing");
    ASSERT_EQ(write("R1B1.blc", {0xF0, 0x0F}, "sample_period_us=4\nsamples=16\n"), SignalWriteStatus::Written)
        << error_;
    EXPECT_EQ(readText(path("R1B1.blc")), "\xF0\x0F");
    EXPECT_EQ(readText(path("R1B1.blc.timing")), "sample_period_us=4\nsamples=16\n");
    EXPECT_EQ(names(), (std::set<std::string>{"R1B1.blc", "R1B1.blc.timing"}));
}

TEST_F(SignalPair, KeepsEitherExistingNameWhenTold)
{
    for (const char *existing : {"R1B1.blc", "R1B1.blc.timing"}) {
        writeText(path(existing), "old");
        EXPECT_EQ(write("R1B1.blc", {0xF0}, "sample_period_us=4\n", Existing::Keep), SignalWriteStatus::NameTaken);
        EXPECT_EQ(error_, path(existing) + " already exists");
        EXPECT_EQ(names(), std::set<std::string>{existing});
        EXPECT_EQ(readText(path(existing)), "old");
        ASSERT_EQ(::unlink(path(existing).c_str()), 0);
    }
}

TEST_F(SignalPair, RefusesMoreThanASignalFileHoldsAndStrangeNodes)
{
    EXPECT_EQ(write("big.blc", std::vector<std::uint8_t>(kMaxSignalBytes + 1), "x"), SignalWriteStatus::Failed);
    EXPECT_NE(error_.find("at most 50000"), std::string::npos) << error_;
    ASSERT_EQ(::mkfifo(path("R1B1.blc.timing").c_str(), 0600), 0);
    EXPECT_EQ(write("R1B1.blc", {0xF0}, "sample_period_us=4\n"), SignalWriteStatus::Failed);
    EXPECT_NE(error_.find("R1B1.blc.timing: it is a named pipe, not an ordinary file"), std::string::npos) << error_;
    EXPECT_EQ(names(), std::set<std::string>{"R1B1.blc.timing"});
}

// A timing file that cannot be written (here: larger than the process may
// write) costs a recording only its timing, and a made signal everything.
struct TimingFailureCase
{
    const char *name;
    TimingNeed need;
    SignalWriteStatus status;
    std::string signal; // what the signal file holds afterwards
    bool oldTimingStays;
};

void PrintTo(const TimingFailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnwritableTiming : public SignalPair, public testing::WithParamInterface<TimingFailureCase>
{};

TEST_P(UnwritableTiming, CostsWhatItsNeedSays)
{
    const TimingFailureCase &c = GetParam();
    writeText(path("R1B1.blc"), "old");
    writeText(path("R1B1.blc.timing"), "old timing");
    const std::string timing(64 * 1024, '#');
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const SignalWriteStatus status = write("R1B1.blc", {0xF0}, timing, Existing::Replace, c.need);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(status, c.status);
    EXPECT_NE(error_.find(path("R1B1.blc.timing")), std::string::npos) << error_;
    EXPECT_EQ(readText(path("R1B1.blc")), c.signal);
    const std::set<std::string> expected
        = c.oldTimingStays ? std::set<std::string>{"R1B1.blc", "R1B1.blc.timing"} : std::set<std::string>{"R1B1.blc"};
    EXPECT_EQ(names(), expected) << "an old timing file never stays beside a new signal";
    if (c.oldTimingStays) {
        EXPECT_EQ(readText(path("R1B1.blc.timing")), "old timing");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Needs, UnwritableTiming,
    testing::Values(TimingFailureCase{"Recording", TimingNeed::Optional, SignalWriteStatus::SignalOnly, "\xF0", false},
                    TimingFailureCase{"MadeSignal", TimingNeed::Required, SignalWriteStatus::Failed, "old", true}),
    [](const auto &info) { return std::string(info.param.name); });

// Names up to the longest a folder takes, whatever room the temporary files
// need; the timing file goes only where its longer name fits.
TEST_F(SignalPair, LongestNameGoesWithoutItsTimingFile)
{
    const std::string name = std::string(251, 'n') + ".blc"; // 255 bytes
    EXPECT_EQ(write(name, {0xF0}, "sample_period_us=4\n", Existing::Replace, TimingNeed::Required),
              SignalWriteStatus::SignalOnly);
    EXPECT_EQ(readText(path(name)), "\xF0");
    EXPECT_EQ(names(), std::set<std::string>{name});
}

} // namespace
