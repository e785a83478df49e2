// The same request lines to brelod and to LIRC's own lircd (its file driver,
// a lircd.conf with the same remote and button names) give the same replies,
// and a held imported button sends what lircd sends.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "brelo/formats/timing_file.h"
#include "daemon_rig.h"

namespace brelo::testing {
namespace {

SetLayout comparedSet()
{
    SetLayout layout;
    layout.remotes = {"Living room TV", "Radio", ""};
    layout.buttons[{1, 1}] = "Power";
    layout.buttons[{1, 2}] = "Vol +";
    layout.buttons[{1, 3}] = "Caf\xe9";
    layout.buttons[{2, 1}] = "On";
    return layout;
}

// The names brelod gives comparedSet(), in slot order.
const std::array<std::string, 3> kRemotes = {"Living_room_TV", "Radio", "R3"};
std::array<std::string, 12> buttonsOf(int remote)
{
    std::array<std::string, 12> names;
    for (int b = 1; b <= 12; ++b) {
        names[static_cast<std::size_t>(b - 1)] = "B" + std::to_string(b);
    }
    if (remote == 1) {
        names[0] = "Power";
        names[1] = "Vol_+";
        names[2] = "Caf\xc3\xa9";
    } else if (remote == 2) {
        names[0] = "On";
    }
    return names;
}

// Every button is the same short raw code, so lircd keeps the remotes in the
// file's order (it sorts them by their codes' bit counts) and numbers the
// buttons 1 to 12 in order, as brelod does.
std::string lircdConf()
{
    std::string conf;
    for (const int r : {1, 2, 3}) {
        conf += "begin remote\n  name " + kRemotes[static_cast<std::size_t>(r - 1)]
                + "\n  flags RAW_CODES\n  eps 30\n  aeps 100\n  gap 20000\n  begin raw_codes\n";
        for (const std::string &button : buttonsOf(r)) {
            conf += "    name " + button + "\n      900 450 900\n";
        }
        conf += "  end raw_codes\nend remote\n";
    }
    return conf;
}

// LIRC's lircd on its file driver, which writes what it sends to `folder`/sent
// as "pulse N" and "space N" lines; waits until its socket answers.
std::unique_ptr<RunningTool> startLircd(const std::string &program, const std::filesystem::path &folder,
                                        const std::string &conf, std::filesystem::path *socket)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "lircd.conf") << conf;
    std::ofstream(folder / "lirc_options.conf") << "[lircd]\n";
    *socket = folder / "lircd.sock";
    auto lircd = std::make_unique<RunningTool>(
        program,
        std::vector<std::string>{
            "--nodaemon", "--driver=file", "--device=" + (folder / "sent").string(), "--output=" + socket->string(),
            "--pidfile=" + (folder / "pid").string(), "--logfile=" + (folder / "log").string(),
            "--options-file=" + (folder / "lirc_options.conf").string(), (folder / "lircd.conf").string()},
        std::map<std::string, std::string>{}, folder);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Connection(*socket).connected()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "lircd did not start: " << readText(folder / "log");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lircd;
}

class LircdTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string lircd = findProgram("lircd");
        if (lircd.empty()) {
            GTEST_SKIP() << "lircd (Debian package lirc) is not installed";
        }
        writeRemoteSet(rig_.setFile(), comparedSet());
        rig_.record(1, 1, patternSignal(64, 1));
        rig_.start();

        lircd_ = startLircd(lircd, rig_.root() / "lircd", lircdConf(), &lircdSocket_);
    }

    // Both replies to bytes sent on a fresh connection to each; "" for a
    // connection closed without a reply.
    std::pair<std::string, std::string> replies(const std::string &bytes, int count = 1, bool thenEnd = false)
    {
        const auto ask = [&](const std::filesystem::path &socket) {
            Connection client(socket);
            client.sendBytes(bytes);
            if (thenEnd) {
                client.finishSending();
            }
            std::string all;
            for (int i = 0; i < count; ++i) {
                all += client.readReply(std::chrono::seconds(5));
            }
            return all;
        };
        return {ask(rig_.socketPath()), ask(lircdSocket_)};
    }

    DaemonRig rig_;
    std::unique_ptr<RunningTool> lircd_;
    std::filesystem::path lircdSocket_;
};

TEST_F(LircdTest, RepliesByteForByte)
{
    const std::vector<std::string> lines = {
        "LIST",
        "list",
        "LIST Living_room_TV",
        "LIST living_room_tv POWER",
        "LIST Radio",
        "LIST R3 b12",
        "LIST nope",
        "LIST Living_room_TV x",
        "LIST Living_room_TV Power x",
        "",
        " \t ",
        "LIST \r",
        "LIST\rRadio",
        "FOO bar",
        "\x01\xff",
        "SEND_ONCE",
        "SEND_ONCE Living_room_TV",
        "SEND_ONCE Y X",
        "SEND_ONCE Living_room_TV X",
        "SEND_ONCE \xc3\xa9 x",
        "SEND_ONCE Living_room_TV Power 3x",
        "SEND_ONCE Living_room_TV Power 0x10",
        "SEND_ONCE Living_room_TV Power 601",
        "SEND_ONCE Living_room_TV Power -1",
        "SEND_ONCE Living_room_TV Power 99999999999",
        "SEND_ONCE Living_room_TV Power 1 2",
        "SEND_ONCE Living_room_TV Power",
        "send_once living_room_tv power 2\r",
        "SEND_START",
        "SEND_START Living_room_TV",
        "SEND_START Living_room_TV Power 3",
        "SEND_STOP",
        "SEND_STOP Living_room_TV Power",
        "SEND_STOP Living_room_TV Power 3",
        "SEND_STOP Y X",
        "SEND_STOP Living_room_TV X",
        "SET_TRANSMITTERS",
        "SET_TRANSMITTERS 1 2",
        "SIMULATE x",
    };
    for (const std::string &line : lines) {
        const auto [brelod, lircd] = replies(line + "\n");
        EXPECT_FALSE(lircd.empty()) << "lircd gave no reply to \"" << line << "\"";
        EXPECT_EQ(brelod, lircd) << "request \"" << line << "\"";
    }
}

TEST_F(LircdTest, VersionHasTheSameForm)
{
    const auto [brelod, lircd] = replies("VERSION\n");
    const auto form = [](std::string reply) {
        const std::size_t data = reply.find("DATA\n1\n");
        const std::size_t end = reply.rfind("\nEND\n");
        if (data == std::string::npos || end == std::string::npos || end < data + 7) {
            return reply;
        }
        return reply.replace(data + 7, end - data - 7, "<version>");
    };
    EXPECT_EQ(form(brelod), form(lircd));
    EXPECT_EQ(form(brelod), "BEGIN\nVERSION\nSUCCESS\nDATA\n1\n<version>\nEND\n");
}

TEST_F(LircdTest, MalformedInputIsTreatedAlike)
{
    // Several requests in one packet are answered in order.
    {
        const auto [brelod, lircd] = replies("LIST Radio On\nSEND_ONCE\nLIST R3 B1\n", 3);
        EXPECT_EQ(brelod, lircd);
    }
    // Half a line and then the end of the connection: no reply; a NUL in a
    // line: the connection is closed without one.
    for (const std::string &bytes : {std::string("LIST"), std::string("LIST\0Radio\n", 11)}) {
        const auto [brelod, lircd] = replies(bytes, 1, true);
        EXPECT_EQ(brelod, "");
        EXPECT_EQ(lircd, "");
    }
}

// What a hold sent, in durations (us, mark first), without the idle time after the
// last frame: lircd's file driver writes "pulse N" and "space N" lines.
std::vector<std::uint32_t> lircdDurations(const std::string &sent)
{
    std::vector<std::uint32_t> us;
    std::istringstream lines(sent);
    std::string kind;
    std::uint32_t length = 0;
    while (lines >> kind >> length) {
        const bool mark = kind == "pulse";
        if (us.size() % 2 == (mark ? 0u : 1u)) {
            us.push_back(length);
        } else if (!us.empty()) {
            us.back() += length;
        }
    }
    if (us.size() % 2 == 0 && !us.empty()) {
        us.pop_back();
    }
    return us;
}

// The same from the simulated device's log, one byte per sample of periodUs.
std::vector<std::uint32_t> emitterDurations(const std::vector<std::uint8_t> &log, std::uint32_t periodUs)
{
    std::vector<std::uint32_t> us;
    for (const std::uint8_t value : log) {
        const bool mark = value != 0;
        if (us.size() % 2 == (mark ? 0u : 1u)) {
            us.push_back(periodUs);
        } else if (!us.empty()) {
            us.back() += periodUs;
        }
    }
    if (us.size() % 2 == 0 && !us.empty()) {
        us.pop_back();
    }
    return us;
}

// An NEC button imported with brelo-signal and held with SEND_START ... SEND_STOP
// sends what lircd sends for the same lircd.conf: the frame, then repeat codes, one
// per 108 ms. The device log holds the samples but not the player's waits between
// frames, so the spacing shows as the number of repeats in a hold of the same length
// (the stop may fall either side of one), the period as the set's timing file has it.
TEST(LircdHold, AnImportedNecButtonHoldsAsLircdSendsIt)
{
    const std::string lircd = findProgram("lircd");
    if (lircd.empty()) {
        GTEST_SKIP() << "lircd (Debian package lirc) is not installed";
    }
    const std::string conf = "begin remote\n  name tv\n  bits 16\n  flags SPACE_ENC|CONST_LENGTH\n"
                             "  header 9000 4500\n  one 560 1690\n  zero 560 560\n  ptrail 560\n"
                             "  repeat 9000 2250\n  pre_data_bits 16\n  pre_data 0x04FB\n  gap 108000\n"
                             "  begin codes\n    POWER 0x08F7\n  end codes\nend remote\n";
    constexpr std::uint32_t kPeriodUs = 10;
    constexpr std::uint32_t kToleranceUs = kPeriodUs + 5;
    constexpr std::size_t kFrameDurations = 67; // leader, 32 bits, trailing mark
    constexpr std::size_t kRepeatDurations = 4; // the space before it, 9000, 2250, 560

    DaemonRig rig;
    SetLayout layout; // set 735, nothing recorded
    layout.remotes = {"tv", "", ""};
    writeRemoteSet(rig.setFile(), layout);
    std::ofstream(rig.root() / "tv.lircd.conf") << conf;
    const ToolResult imported
        = runTool(BRELO_SIGNAL_TOOL,
                  {"import-remote", (rig.root() / "tv.lircd.conf").string(), "--remote", "tv", "--set",
                   rig.setFile().string(), "--slot", "1", "--period-us", std::to_string(kPeriodUs)},
                  rig.environment(), rig.root());
    ASSERT_EQ(imported.exitStatus, 0) << imported.out << imported.err;
    rig.start();
    std::filesystem::path lircdSocket;
    const std::unique_ptr<RunningTool> lircdTool = startLircd(lircd, rig.root() / "lircd", conf, &lircdSocket);

    Connection brelod(rig.socketPath());
    Connection lirc(lircdSocket);
    EXPECT_EQ(brelod.request("SEND_START tv POWER"), "BEGIN\nSEND_START tv POWER\nSUCCESS\nEND\n");
    EXPECT_EQ(lirc.request("SEND_START tv POWER"), "BEGIN\nSEND_START tv POWER\nSUCCESS\nEND\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(brelod.request("SEND_STOP tv POWER"), "BEGIN\nSEND_STOP tv POWER\nSUCCESS\nEND\n");
    EXPECT_EQ(lirc.request("SEND_STOP tv POWER"), "BEGIN\nSEND_STOP tv POWER\nSUCCESS\nEND\n");
    // Both end their hold after the repeat in flight.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const std::vector<std::uint32_t> expected = lircdDurations(readText(rig.root() / "lircd" / "sent"));
    const std::vector<std::uint32_t> sent = emitterDurations(readBytes(rig.emitterLog()), kPeriodUs);
    ASSERT_GE(expected.size(), kFrameDurations + 2 * kRepeatDurations);
    ASSERT_EQ((expected.size() - kFrameDurations) % kRepeatDurations, 0u) << "lircd sent an unexpected shape";
    ASSERT_GE(sent.size(), kFrameDurations + 2 * kRepeatDurations) << rig.log();
    ASSERT_EQ((sent.size() - kFrameDurations) % kRepeatDurations, 0u) << "brelod sent an unexpected shape";
    const long lircdRepeats = static_cast<long>((expected.size() - kFrameDurations) / kRepeatDurations);
    const long brelodRepeats = static_cast<long>((sent.size() - kFrameDurations) / kRepeatDurations);
    EXPECT_LE(std::abs(lircdRepeats - brelodRepeats), 1) << lircdRepeats << " repeats from lircd";

    for (std::size_t i = 0; i < std::min(expected.size(), sent.size()); ++i) {
        const bool spacing = i >= kFrameDurations && (i - kFrameDurations) % kRepeatDurations == 0;
        if (spacing) {
            continue; // the player's wait, not in the log
        }
        EXPECT_LE(std::abs(static_cast<long>(sent[i]) - static_cast<long>(expected[i])), long{kToleranceUs})
            << (i % 2 == 0 ? "mark " : "space ") << i << ": brelod " << sent[i] << " us, lircd " << expected[i];
    }

    // The repeat period, start to start, that lircd kept is the one the import stored.
    std::uint32_t firstToSecond = 0;
    for (std::size_t i = kFrameDurations + 1; i < kFrameDurations + 1 + kRepeatDurations; ++i) {
        firstToSecond += expected[i];
    }
    std::string error;
    const auto timing = formats::parseTimingText(readText(rig.root() / "data" / "735" / "R1B1.blc.timing"), &error);
    ASSERT_TRUE(timing && timing->holdRepeat) << error;
    EXPECT_NEAR(timing->holdRepeat->periodSamples * kPeriodUs, firstToSecond, kPeriodUs);
}

} // namespace
} // namespace brelo::testing
