// brelo-signal remotes and import-remote as a user runs them.
#include <gtest/gtest.h>

#include "brelo/signal/remote_set_reader.h"
#include "brelo/signal/signal_report.h"
#include "test_support.h"

using namespace brelo::signal;
using test::dataPath;
using test::TempDir;

namespace fs = std::filesystem;

namespace {

// Relative paths in the arguments, such as living_room.blr, resolve against dir, so a test has to
// put its files there before calling this. args is taken by value: putting the program's path in
// front leaves the caller's list as it was.
test::ProcessResult tool(std::vector<std::string> args, const TempDir &dir)
{
    args.insert(args.begin(), BRELO_SIGNAL_TOOL);
    return test::runProcess(args, dir.path());
}

// A copy of the fixture set: remote 1 has buttons 1 and 2 recorded, remote 2 button 12.
void copySet(const TempDir &dir)
{
    fs::copy_file(dataPath("living_room.blr"), dir / "living_room.blr");
    // Recordings lie a level down, as in data/735/R1B2.blc; without the recursive option the copy
    // would leave subdirectories out.
    fs::copy(dataPath("data"), dir / "data", fs::copy_options::recursive);
}

// The set is named by a relative path, so these arguments work only when run in a directory that
// holds a living_room.blr. The slot is left to the caller, which passes it in extra along with
// options such as --buttons or --force.
std::vector<std::string> importArgs(std::vector<std::string> extra)
{
    std::vector<std::string> args = {
        "import-remote", dataPath("universal.lircd.conf").string(), "--remote", "tv_nec", "--set", "living_room.blr"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST(ImportRemote, FillsTheSlotWithDefaultButtonsAtTheSetsPeriod)
{
    TempDir dir;
    copySet(dir);
    // Read before the run, since the import rewrites this same file; the comparisons further down
    // need the old captions.
    const auto before = readRemoteSetCaptions(dir / "living_room.blr", nullptr);
    const auto run = tool(importArgs({"--slot", "3"}), dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::string error;
    const auto after = readRemoteSetCaptions(dir / "living_room.blr", &error);
    ASSERT_TRUE(after) << error;
    // With no --buttons given, the slot takes the first twelve of the remote's 15 buttons, in
    // order and with the names spelled as the remote has them (Vol+ beside KEY_MUTE).
    const std::array<std::string, 12> expected
        = {"POWER", "Vol+", "Vol-", "KEY_MUTE", "KEY_1", "KEY_2", "KEY_3", "KEY_4", "KEY_5", "KEY_6", "KEY_7", "KEY_8"};
    // Slots count from 1 on the command line and from 0 here: --slot 3 is buttons[2], and its
    // signals are the files R3B1 to R3B12.
    EXPECT_EQ(after->buttons[2], expected);
    // Nothing else in the file changed.
    EXPECT_EQ(after->buttons[0], before->buttons[0]);
    // This covers the caption of remote 3 too: an import fills in the names of buttons but does
    // not rename the remote.
    EXPECT_EQ(after->remotes, before->remotes);
    EXPECT_EQ(after->setNumber, before->setNumber);

    // The recorded set runs at 2.5 us per sample; the imported power button decodes as sent.
    const auto power = inspectSignalFile(dir / "data/735/R3B1.blc", std::nullopt, &error);
    ASSERT_TRUE(power) << error;
    EXPECT_EQ(power->signal.period.microseconds, 2.5);
    EXPECT_EQ(power->decode.code.protocol, Protocol::Nec);
    EXPECT_EQ(power->decode.code.address, 0x20U);
    EXPECT_EQ(power->decode.code.command, 0x10U);
    EXPECT_TRUE(fs::exists(dir / "data/735/R3B12.blc.timing"));
    // Its recordings were made at two periods: it says which it took and why.
    EXPECT_NE(run.out.find("sample period 2.5 us: the period of this set's first recording"), std::string::npos)
        << run.out;
}

// Just the caption file is copied, without the data directory, so there is no first recording
// whose period could be taken. The port setting then decides, unless --period-us is given: the
// same lirc port yields 10 us in the first case and 3 us in the last.
TEST(ImportRemote, SetWithoutRecordingsTakesTheDevicesPeriodAndSaysWhy)
{
    struct Case
    {
        std::string portSetting;
        std::vector<std::string> extra;
        double periodUs;
        const char *says;
    };
    const Case cases[] = {
        {"lirc:/dev/lirc9",
         {},
         10,
         "sample period 10 us: the period rxbeam records at on the kernel IR device "
         "/dev/lirc9"},
        {"sim:/tmp/brelo-device", {}, 1, "sample period 1 us: a typical parallel port's"},
        {"lirc:/dev/lirc9", {"--period-us", "3"}, 3, "sample period 3 us: given with --period-us"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        fs::copy_file(dataPath("living_room.blr"), dir / "living_room.blr");
        std::vector<std::string> args = importArgs({"--slot", "2", "--buttons", "POWER"});
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // The env program sets BRELO_PORT for the child alone, so the cases don't affect one
        // another or the test process. It has to stand ahead of the tool's path, which is why
        // tool() is not used here.
        args.insert(args.begin(), {"env", "BRELO_PORT=" + c.portSetting, BRELO_SIGNAL_TOOL});
        const auto run = test::runProcess(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << c.portSetting << ": " << run.err;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        std::string error;
        const auto power = inspectSignalFile(dir / "data/735/R2B1.blc", std::nullopt, &error);
        ASSERT_TRUE(power) << error;
        EXPECT_EQ(power->signal.period.microseconds, c.periodUs) << c.portSetting;
        EXPECT_EQ(power->decode.code.protocol, Protocol::Nec) << c.portSetting;
    }
}

// Slot 1 already holds recordings for buttons 1 and 2, exactly the two that a pair of imported
// buttons would land on. The refused run must come first, because the forced one overwrites the
// file that the refusal is checked against.
TEST(ImportRemote, ReplacesRecordedSignalsOnlyWithForce)
{
    TempDir dir;
    copySet(dir);
    const std::string recorded = test::readFile(dir / "data/735/R1B2.blc");
    const auto refused = tool(importArgs({"--slot", "1", "--buttons", "KEY_0,KEY_9"}), dir);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("buttons 1, 2 of remote 1 hold recorded signals"), std::string::npos) << refused.err;
    EXPECT_EQ(test::readFile(dir / "data/735/R1B2.blc"), recorded);

    // The lower-case key_0 is deliberate: names match regardless of case, and the caption checked
    // below is stored as the remote spells it, KEY_0.
    const auto forced = tool(importArgs({"--slot", "1", "--buttons", "key_0,KEY_9", "--force"}), dir);
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_NE(forced.out.find("2 recorded signals replaced"), std::string::npos) << forced.out;
    EXPECT_NE(test::readFile(dir / "data/735/R1B2.blc"), recorded);
    EXPECT_EQ(readRemoteSetCaptions(dir / "living_room.blr", nullptr)->buttons[0][0], "KEY_0");
}

TEST(ImportRemote, RefusesWithCauseAndWritesNothing)
{
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        const char *error;
    };
    // Exit code 2 goes with arguments outside fixed limits (13 buttons, slot 4), 1 with requests
    // that fail on the remote, the set or the resulting timings. The name tv must not match tv_nec
    // by its beginning. The set in empty.blr gets a period explicitly, so that the lack of a set
    // number is what stops it.
    const Case cases[] = {
        {importArgs({"--slot", "3", "--buttons", "KEY_1,KEY_EJECT"}), 1, "has no button KEY_EJECT"},
        {importArgs({"--slot", "3", "--buttons", "1,2,3,4,5,6,7,8,9,10,11,12,13"}), 2, "1 to 12 buttons"},
        {importArgs({"--slot", "4"}), 2, "no remote slot"},
        {importArgs({"--slot", "3", "--period-us", "1000", "--buttons", "POWER"}), 1, "at 1000"},
        {{"import-remote", dataPath("universal.lircd.conf").string(), "--remote", "usb_receiver", "--set",
          "living_room.blr", "--slot", "3"},
         1,
         "no bit timings"},
        {{"import-remote", dataPath("universal.lircd.conf").string(), "--remote", "tv", "--set", "living_room.blr",
          "--slot", "3"},
         1,
         "no remote named tv"},
        {{"import-remote", dataPath("universal.lircd.conf").string(), "--remote", "tv_nec", "--set", "empty.blr",
          "--slot", "3", "--period-us", "2"},
         1,
         "no set number"},
    };
    for (const Case &c : cases) {
        // A fresh directory for each case keeps a file written by one from being blamed on the
        // next.
        TempDir dir;
        copySet(dir);
        test::writeFile(dir / "empty.blr", "");
        const std::string captions = test::readFile(dir / "living_room.blr");
        const auto run = tool(c.args, dir);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.error;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_EQ(test::readFile(dir / "living_room.blr"), captions) << c.error;
        // In the first case KEY_1 is a valid name and would become R3B1, so its absence shows that
        // one unknown name stops the whole import, not just its own button.
        EXPECT_FALSE(fs::exists(dir / "data/735/R3B1.blc")) << c.error;
    }
}

// A search ignores case (USB finds usb_receiver) and exits with 1 when nothing matches. Listing
// one remote goes past the twelve buttons an import takes by default: KEY_INFO is not among those.
// The last case names no file, so it passes only where LIRC's database is installed.
TEST(RemotesCommand, ListsSearchesAndShowsButtons)
{
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::vector<const char *> shown;
        std::vector<const char *> hidden;
    };
    const std::string file = dataPath("universal.lircd.conf").string();
    const Case cases[] = {
        {{"remotes", file}, 0, {"tv_nec  (15 buttons, SPACE_ENC)", "usb_receiver  (1 buttons, not supported: "}, {}},
        {{"remotes", file, "--search", "USB"}, 0, {"usb_receiver"}, {"tv_nec"}},
        {{"remotes", file, "--remote", "tv_nec"}, 0, {"\n  POWER\n  Vol+\n", "  KEY_INFO\n"}, {"usb_receiver"}},
        {{"remotes", file, "--search", "radio"}, 1, {}, {"tv_nec"}},
        // LIRC's installed database (Debian package lirc-compat-remotes).
        {{"remotes", "--search", "hauppauge"}, 0, {"Hauppauge_350  (45 buttons, RC5)"}, {"RM-0010"}},
    };
    for (const Case &c : cases) {
        TempDir dir;
        const auto run = tool(c.args, dir);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.back() << run.err;
        for (const char *text : c.shown)
            EXPECT_NE(run.out.find(text), std::string::npos) << text << " in:\n" << run.out;
        // Without these checks a search that filtered nothing would still pass, as the wanted
        // remote would be in the output anyway.
        for (const char *text : c.hidden)
            EXPECT_EQ(run.out.find(text), std::string::npos) << text << " in:\n" << run.out;
    }
}

} // namespace

// Imports an RC5 remote into slot 2 and a NEC one into slot 3 of the same set, then compares their
// timing files. The fixture's recording in slot 2 is button 12, so buttons 1 and 2 are free and no
// --force is needed.
TEST(ImportRemote, MarksTheButtonsOfAToggleBitRemote)
{
    TempDir dir;
    copySet(dir);
    const auto rc5
        = tool({"import-remote", dataPath("rc5_toggle_remote.lircd.conf").string(), "--remote", "brelo_rc5_toggle",
                "--set", "living_room.blr", "--slot", "2", "--buttons", "KEY_VOLUMEUP,KEY_MUTE"},
               dir);
    ASSERT_EQ(rc5.exitCode, 0) << rc5.err;
    const auto nec = tool(importArgs({"--slot", "3", "--buttons", "POWER"}), dir);
    ASSERT_EQ(nec.exitCode, 0) << nec.err;
    for (const char *button : {"R2B1", "R2B2"}) {
        const std::string timing = test::readFile(dir / "data/735" / (std::string(button) + ".blc.timing"));
        // The line breaks on both sides make this match a whole line; a longer value such as
        // rc5:20 would not pass.
        EXPECT_NE(timing.find("\ntoggle=rc5:2\n"), std::string::npos) << button << ": " << timing;
    }
    // The counterpart: NEC has no toggle bit, so a mark here would mean that imports are marked
    // whatever their protocol.
    EXPECT_EQ(test::readFile(dir / "data/735/R3B1.blc.timing").find("toggle="), std::string::npos);
    // Reads the mark back through the tool itself, which shows that info understands what
    // import-remote wrote.
    const auto info = tool({"info", (dir / "data/735/R2B1.blc").string()}, dir);
    EXPECT_NE(info.out.find("toggle bit: marked (rc5 bit 2)"), std::string::npos) << info.out;
}
