// The same request lines to brelod and to LIRC's own lircd (its file driver,
// a lircd.conf with the same remote and button names) give the same replies.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

        const std::filesystem::path folder = rig_.root() / "lircd";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "lircd.conf") << lircdConf();
        std::ofstream(folder / "lirc_options.conf") << "[lircd]\n";
        lircdSocket_ = folder / "lircd.sock";
        lircd_ = std::make_unique<RunningTool>(
            lircd,
            std::vector<std::string>{"--nodaemon", "--driver=file", "--device=" + (folder / "sent").string(),
                                     "--output=" + lircdSocket_.string(), "--pidfile=" + (folder / "pid").string(),
                                     "--logfile=" + (folder / "log").string(),
                                     "--options-file=" + (folder / "lirc_options.conf").string(),
                                     (folder / "lircd.conf").string()},
            std::map<std::string, std::string>{}, folder);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Connection(lircdSocket_).connected()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << readText(folder / "log");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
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

} // namespace
} // namespace brelo::testing
