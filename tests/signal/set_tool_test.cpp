// brelo-signal set: a remote set made, named, recorded and cleared without the window.
#include <gtest/gtest.h>

#include "brelo/formats/remote_set_record.h"
#include "brelo/signal/analysis.h"
#include "brelo/signal/protocols.h"
#include "brelo/signal/remote_set_reader.h"
#include "brelo/signal/samples.h"
#include "brelo/signal/signal_report.h"
#include "test_support.h"

#include <fstream>

using namespace brelo::signal;
using test::dataPath;
using test::TempDir;

namespace fs = std::filesystem;

namespace {

// Puts the tool's path in front of args and runs it with dir as the working folder, so the bare
// file names in these tests land in the scratch folder. args is taken by value because it is added
// to here.
test::ProcessResult tool(std::vector<std::string> args, const TempDir &dir, const std::string &port = {})
{
    // This insert has to come before the one for env, since each puts its words at the front. The
    // finished command reads: env, the assignments, the tool, then the caller's arguments.
    args.insert(args.begin(), BRELO_SIGNAL_TOOL);
    // With a port, the program run is env, which sets the variables for the tool alone; the test
    // process keeps its own environment. An empty port means the tool runs directly, with nothing
    // set for a simulated device.
    if (!port.empty())
        args.insert(args.begin(), {"env", "BRELO_PORT=" + port, "BRELO_SIM_ACCESS_NS=20000", "BRELO_RX_SAMPLES=16000"});
    return test::runProcess(args, dir.path());
}

// What the simulated receiver sees: a quiet start, then an NEC frame and its repeat code,
// sampled as the simulated device reads it (20 us a read).
void writeReceiver(const fs::path &file)
{
    // Must agree with BRELO_SIM_ACCESS_NS in tool(): 20000 ns is 20 us. If the two differ, the
    // recorded durations are scaled and the frame is no longer NEC.
    constexpr double kPeriodUs = 20;
    // The frame ends with a mark, so the durations added next start with a space: 40000 us of gap,
    // then the repeat code's 9000 us mark, 2250 us space and closing 560 us mark.
    std::vector<std::uint32_t> us = encodeFrame(Protocol::Nec, 0x04, 0x08, false);
    for (const std::uint32_t d : {40000U, 9000U, 2250U, 560U})
        us.push_back(d);
    // At 20 us a sample the 9000 us mark becomes 450 samples and a 560 us mark 28.
    const SampleConversion samples = microsecondsToSamples(us, kPeriodUs);
    // 400 samples without IR, 8 ms at 20 us each, so that the recording does not open in the
    // middle of a mark.
    std::vector<Run> runs{{false, 400}};
    const auto signal = durationsToRuns(samples.samples, kPeriodUs, {});
    runs.insert(runs.end(), signal.begin(), signal.end());
    const std::vector<std::uint8_t> bytes = packRuns(runs);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the tool reads it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One set goes through its whole life here, and each step builds on the files the one before left:
// the name given to button 3 must show up later, and the recording must be there for the second
// attempt to be refused.
TEST(SetTool, MakesNamesRecordsShowsAndClearsASet)
{
    TempDir dir;
    const auto made = tool({"set", "new", "remotes.blr"}, dir);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::string error;
    auto set = readRemoteSetCaptions(dir / "remotes.blr", &error);
    ASSERT_TRUE(set) << error;
    EXPECT_NE(set->setNumber, "0");
    // The set's number is also the name of its signal folder, under data beside the .blr file.
    EXPECT_TRUE(fs::is_directory(dir / "data" / set->setNumber));
    EXPECT_EQ(fs::file_size(dir / "remotes.blr"), 5 * brelo::formats::kRecordBytes);
    // A second set never shares the first one's number.
    ASSERT_EQ(tool({"set", "new", "other.blr"}, dir).exitCode, 0);
    EXPECT_NE(readRemoteSetCaptions(dir / "other.blr", nullptr)->setNumber, set->setNumber);

    // Windows-1252 holds the euro sign; a check mark is stored as "?", and the user is told.
    ASSERT_EQ(tool({"set", "name", "remotes.blr", "--remote", "2", "TV \xE2\x82\xAC"}, dir).exitCode, 0);
    // The "--" ends the options; without it the caption "-Vol" would be read as one, because it
    // starts with a dash.
    const auto named
        = tool({"set", "name", "remotes.blr", "--remote", "2", "--button", "3", "--", "-Vol \xE2\x9C\x93"}, dir);
    ASSERT_EQ(named.exitCode, 0) << named.err;
    EXPECT_NE(named.out.find("stored as \"?\""), std::string::npos) << named.out;
    set = readRemoteSetCaptions(dir / "remotes.blr", &error);
    // Slots count from 1 on the command line and from 0 in the arrays, so remote 2 is remotes[1]
    // and its button 3 is buttons[1][2]. Captions read back as UTF-8.
    EXPECT_EQ(set->remotes[1], "TV \xE2\x82\xAC");
    EXPECT_EQ(set->buttons[1][2], "-Vol ?");

    fs::create_directory(dir / "device");
    // The simulated port is a folder, and receiver.blc in it is what the device "receives". It
    // must be in place before the first run that is given the port.
    writeReceiver(dir / "device/receiver.blc");
    const std::string port = "sim:" + (dir / "device").string();
    const auto recorded = tool({"set", "record", "remotes.blr", "--remote", "2", "--button", "3"}, dir, port);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.out << recorded.err;
    // The address and command are those writeReceiver() encoded, so this covers the path from
    // samples through recording to decoding.
    EXPECT_NE(recorded.out.find("Learned: NEC, address 0x04, command 0x08"), std::string::npos) << recorded.out;
    EXPECT_NE(recorded.out.find("A clean capture."), std::string::npos) << recorded.out;
    // The slots make the file name: remote 2, button 3 gives R2B3.blc, with its timing file beside
    // it.
    const fs::path signal = dir / "data" / set->setNumber / "R2B3.blc";
    ASSERT_TRUE(fs::exists(signal));
    ASSERT_TRUE(fs::exists(signal.string() + ".timing"));

    // The same command a second time is refused, because a recording is replaced only with
    // --force.
    const auto again = tool({"set", "record", "remotes.blr", "--remote", "2", "--button", "3"}, dir, port);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("already holds a signal; give --force"), std::string::npos) << again.err;

    const auto shown = tool({"set", "show", "remotes.blr"}, dir);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("remote 2: \"TV \xE2\x82\xAC\""), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("  button 3: \"-Vol ?\"  recorded"), std::string::npos) << shown.out;

    const auto cleared = tool({"set", "clear", "remotes.blr", "--remote", "2", "--button", "3"}, dir);
    ASSERT_EQ(cleared.exitCode, 0) << cleared.err;
    EXPECT_FALSE(fs::exists(signal));
    EXPECT_FALSE(fs::exists(signal.string() + ".timing"));
    set = readRemoteSetCaptions(dir / "remotes.blr", &error);
    // Clearing a button takes its caption along with both files, but the name of the remote it
    // belongs to stays.
    EXPECT_EQ(set->buttons[1][2], "");
    EXPECT_EQ(set->remotes[1], "TV \xE2\x82\xAC");
}

// Each case starts from a new copy of the fixture set, so no case sees what another did. Exit code
// 2 stands for a command line that makes no sense, 1 for a sound one that cannot be carried out.
TEST(SetTool, RefusesWithCauseAndChangesNothing)
{
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        // A part of the expected stderr text, also used to tell the cases apart when one fails.
        const char *error;
    };
    // The caption of 125 characters is one over the limit of 124. Slot 4 is well formed as a
    // number but names no remote.
    const Case cases[] = {
        {{"set", "new", "living_room.blr"}, 1, "living_room.blr already exists"},
        {{"set", "name", "missing.blr", "--remote", "1", "TV"}, 1, "make it with brelo-signal set new missing.blr"},
        {{"set", "name", "living_room.blr", "--remote", "1", std::string(125, 'x')}, 1, "at most 124"},
        {{"set", "name", "living_room.blr", "--remote", "4", "TV"}, 2, "--remote 4 is no slot"},
        {{"set", "name", "living_room.blr", "TV"}, 2, "set name needs FILE --remote N"},
        {{"set", "record", "living_room.blr", "--remote", "1", "--button", "1"}, 1, "already holds a signal"},
        {{"set", "record", "living_room.blr", "--remote", "1"}, 2, "set record needs"},
        {{"set", "paint", "living_room.blr"}, 2, "unknown set command paint"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        fs::copy_file(dataPath("living_room.blr"), dir / "living_room.blr");
        // The signals are copied too: the record case counts on remote 1, button 1 being taken
        // already. It gets no port, so the refusal has to come without a simulated receiver.
        fs::copy(dataPath("data"), dir / "data", fs::copy_options::recursive);
        const std::string before = test::readFile(dir / "living_room.blr");
        const auto run = tool(c.args, dir);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.error;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        // Compares the whole file byte for byte, so even a rewrite that only touched a caption
        // would show.
        EXPECT_EQ(test::readFile(dir / "living_room.blr"), before) << c.error;
        // Naming a remote in a set that is not there must not create the set.
        EXPECT_FALSE(fs::exists(dir / "missing.blr"));
    }
}

TEST(SetTool, ImportRemoteMakesASetThatDoesNotExistYet)
{
    TempDir dir;
    // Only POWER is asked for, so it takes the first button of slot 1: buttons[0][0] and R1B1.blc.
    const auto run = tool({"import-remote", dataPath("universal.lircd.conf").string(), "--remote", "tv_nec", "--set",
                           "remotes.blr", "--slot", "1", "--buttons", "POWER"},
                          dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string error;
    const auto set = readRemoteSetCaptions(dir / "remotes.blr", &error);
    ASSERT_TRUE(set) << error;
    EXPECT_EQ(set->buttons[0][0], "POWER");
    EXPECT_TRUE(fs::exists(dir / "data" / set->setNumber / "R1B1.blc"));

    // A failure --force cannot mend does not suggest it.
    fs::create_directory(dir / "folder.blr");
    const auto refused = tool({"import-remote", dataPath("universal.lircd.conf").string(), "--remote", "tv_nec",
                               "--set", "folder.blr", "--slot", "1"},
                              dir);
    EXPECT_EQ(refused.exitCode, 1);
    // Here npos is the wanted result: the hint must be absent.
    EXPECT_EQ(refused.err.find("--force"), std::string::npos) << refused.err;
}

// A set made by import-remote names the remote as LIRC's file does, in the
// code page a set holds; a set that was there keeps its names.
TEST(SetTool, ImportRemoteIntoANewSetNamesTheRemote)
{
    struct Case
    {
        std::string name;    // in the LIRC file
        std::string caption; // as the set then reads back
        std::string warning; // on stderr, when the name cannot be the caption
    };
    const std::string tooLong(125, 'x');
    // é exists in Windows-1252 and survives; the star does not and becomes "?", with nothing on
    // stderr. 125 characters are one too many, so the caption stays empty and a warning is given,
    // yet the import succeeds.
    const Case cases[] = {
        {"Salon_Télé", "Salon_Télé", ""},
        {"TV_★_2", "TV_?_2", ""},
        {tooLong, "", "left without a name"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        // A minimal NEC remote. 0x04FB is address 0x04 followed by its complement 0xFB, and 0x08F7
        // is command 0x08 followed by 0xF7; together they make the 32 bits of a frame.
        std::ofstream(dir / "one.lircd.conf") << "begin remote\n  name " << c.name
                                              << "\n  bits 16\n  flags SPACE_ENC|CONST_LENGTH\n"
                                                 "  header 9000 4500\n  one 560 1690\n  zero 560 560\n"
                                                 "  ptrail 560\n  pre_data_bits 16\n  pre_data 0x04FB\n"
                                                 "  gap 108000\n  begin codes\n    POWER 0x08F7\n  end codes\n"
                                                 "end remote\n";
        const auto run
            = tool({"import-remote", "one.lircd.conf", "--remote", c.name, "--set", "remotes.blr", "--slot", "2"}, dir);
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        if (c.warning.empty()) {
            EXPECT_EQ(run.err, "") << c.name;
        } else {
            EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
        }
        std::string error;
        const auto set = readRemoteSetCaptions(dir / "remotes.blr", &error);
        ASSERT_TRUE(set) << error;
        EXPECT_EQ(set->remotes[1], c.caption) << c.name;
        EXPECT_EQ(set->remotes[0], "") << c.name;
        EXPECT_EQ(set->buttons[1][0], "POWER") << c.name;

        // Imported again into the set that is now there: the name stays as it was.
        const auto again = tool({"import-remote", dataPath("universal.lircd.conf").string(), "--remote", "tv_nec",
                                 "--set", "remotes.blr", "--slot", "2", "--buttons", "POWER", "--force"},
                                dir);
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(readRemoteSetCaptions(dir / "remotes.blr", &error)->remotes[1], c.caption) << c.name;
    }
}

} // namespace
