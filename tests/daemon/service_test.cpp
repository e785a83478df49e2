// brelod as its clients see it: the real irsend over the Unix socket and TCP,
// on the simulated device, whose log must hold exactly the signals asked for.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "daemon_rig.h"

namespace brelo::testing {
namespace {

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::uint8_t> times(const std::vector<std::uint8_t> &once, int count)
{
    std::vector<std::uint8_t> all;
    for (int i = 0; i < count; ++i) {
        all = all + once;
    }
    return all;
}

// A set with blanks, an accent and a duplicate among its captions.
SetLayout livingRoom()
{
    SetLayout layout;
    layout.remotes = {"Living room TV", "Radio", ""};
    layout.buttons[{1, 1}] = "Power";
    layout.buttons[{1, 2}] = "Vol +";
    layout.buttons[{1, 3}] = "Caf\xe9"; // Windows-1252
    layout.buttons[{1, 4}] = "power";
    layout.buttons[{2, 1}] = "On";
    return layout;
}

enum class Transport { Unix, Tcp };

class IrsendTest : public ::testing::TestWithParam<Transport>
{
protected:
    void SetUp() override
    {
        irsend_ = findProgram("irsend");
        if (irsend_.empty()) {
            GTEST_SKIP() << "irsend (Debian package lirc) is not installed";
        }
        writeRemoteSet(rig_.setFile(), livingRoom());
        rig_.record(1, 1, power_);
        rig_.record(1, 3, cafe_);
        if (GetParam() == Transport::Tcp) {
            port_ = freeTcpPort();
            rig_.start({"--listen", std::to_string(port_)});
        } else {
            rig_.start();
        }
    }

    ToolResult irsend(std::vector<std::string> args)
    {
        std::vector<std::string> all;
        if (GetParam() == Transport::Tcp) {
            all = {"-a", "127.0.0.1:" + std::to_string(port_)};
        } else {
            all = {"-d", rig_.socketPath().string()};
        }
        all.insert(all.end(), args.begin(), args.end());
        const std::filesystem::path scratch = rig_.root() / "irsend";
        std::filesystem::create_directories(scratch);
        return runTool(irsend_, all, {}, scratch);
    }

    DaemonRig rig_;
    std::string irsend_;
    unsigned short port_ = 0;
    const std::vector<std::uint8_t> power_ = patternSignal(600, 1);
    const std::vector<std::uint8_t> cafe_ = patternSignal(900, 2);
};

TEST_P(IrsendTest, ListsTheSetUnderItsProtocolNames)
{
    const ToolResult remotes = irsend({"LIST", "", ""});
    EXPECT_EQ(remotes.exitStatus, 0) << remotes.err;
    EXPECT_NE((remotes.out + remotes.err).find("Living_room_TV\nRadio\nR3\n"), std::string::npos)
        << remotes.out << remotes.err;

    const ToolResult buttons = irsend({"LIST", "Living_room_TV", ""});
    EXPECT_EQ(buttons.exitStatus, 0) << buttons.err;
    const std::string text = buttons.out + buttons.err;
    for (const char *line : {"0000000000000001 Power", "0000000000000002 Vol_+", "0000000000000003 Caf\xc3\xa9",
                             "0000000000000004 B4", "000000000000000c B12"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    }
}

TEST_P(IrsendTest, SendsExactlyTheSignalsAskedFor)
{
    const std::vector<std::uint8_t> power = rig_.playedOnce(power_);
    const std::vector<std::uint8_t> cafe = rig_.playedOnce(cafe_);

    EXPECT_EQ(irsend({"SEND_ONCE", "Living_room_TV", "Power"}).exitStatus, 0);
    // Names as LIRC compares them; a count is that many repeats more.
    const ToolResult counted = irsend({"--count=2", "SEND_ONCE", "living_room_tv", "CAF\xc3\xa9"});
    EXPECT_EQ(counted.exitStatus, 0) << counted.err;
    const ToolResult twoButtons = irsend({"SEND_ONCE", "Living_room_TV", "Power", "Caf\xc3\xa9"});
    EXPECT_EQ(twoButtons.exitStatus, 0) << twoButtons.err;

    // The duplicate caption's fallback name: known, but nothing recorded.
    const ToolResult unrecorded = irsend({"SEND_ONCE", "Living_room_TV", "B4"});
    EXPECT_NE(unrecorded.exitStatus, 0);
    EXPECT_NE((unrecorded.out + unrecorded.err).find("Command does not exist"), std::string::npos)
        << unrecorded.out << unrecorded.err;
    const ToolResult unknown = irsend({"SEND_ONCE", "Living_room_TV", "Living room TV"});
    EXPECT_NE(unknown.exitStatus, 0);

    EXPECT_EQ(readBytes(rig_.emitterLog()), power + times(cafe, 3) + power + cafe);
}

INSTANTIATE_TEST_SUITE_P(Transports, IrsendTest, ::testing::Values(Transport::Unix, Transport::Tcp),
                         [](const ::testing::TestParamInfo<Transport> &info) {
                             return std::string(info.param == Transport::Unix ? "UnixSocket" : "Tcp");
                         });

class DaemonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeRemoteSet(rig_.setFile(), livingRoom());
        rig_.record(1, 1, power_);
    }
    DaemonRig rig_;
    const std::vector<std::uint8_t> power_ = patternSignal(1200, 3);
};

TEST_F(DaemonTest, FollowsTheSetFileAndKeepsTheLastGoodOne)
{
    rig_.start();
    Connection client(rig_.socketPath());
    EXPECT_EQ(client.request("LIST"), "BEGIN\nLIST\nSUCCESS\nDATA\n3\nLiving_room_TV\nRadio\nR3\nEND\n");

    // The window saves new names and a new set number: the next request sees them.
    SetLayout renamed = livingRoom();
    renamed.remotes[0] = "Kitchen";
    renamed.buttons[{1, 1}] = "Toggle";
    renamed.setNumber = 12;
    writeRemoteSet(rig_.setFile(), renamed);
    rig_.record(1, 1, patternSignal(300, 9), "12");
    EXPECT_EQ(client.request("LIST"), "BEGIN\nLIST\nSUCCESS\nDATA\n3\nKitchen\nRadio\nR3\nEND\n");
    EXPECT_EQ(client.request("SEND_ONCE Kitchen Toggle"), "BEGIN\nSEND_ONCE Kitchen Toggle\nSUCCESS\nEND\n");
    EXPECT_EQ(readBytes(rig_.emitterLog()), rig_.playedOnce(patternSignal(300, 9)));

    // A set file that cannot be read: the daemon goes on with the last good set.
    std::filesystem::remove(rig_.setFile());
    EXPECT_EQ(client.request("LIST"), "BEGIN\nLIST\nSUCCESS\nDATA\n3\nKitchen\nRadio\nR3\nEND\n");
    EXPECT_NE(rig_.log().find("last set that could be read"), std::string::npos) << rig_.log();
    EXPECT_EQ(rig_.stop(), 0);
}

// A signal file brelod cannot or must not send: nothing goes out, and the
// reply names the file and the cause.
struct BadSignalCase
{
    const char *name;
    std::function<void(DaemonRig &, const std::filesystem::path &signal)> make;
    std::string cause;
};

void PrintTo(const BadSignalCase &c, std::ostream *out)
{
    *out << c.name;
}

class BadSignalFileTest : public DaemonTest, public ::testing::WithParamInterface<BadSignalCase>
{};

TEST_P(BadSignalFileTest, IsRefusedWithItsNameAndCause)
{
    const BadSignalCase &c = GetParam();
    const std::filesystem::path signal = rig_.root() / "data" / "735" / "R1B2.blc";
    c.make(rig_, signal);
    if (c.cause == "Permission denied" && ::geteuid() == 0) {
        GTEST_SKIP() << "root reads any file";
    }
    rig_.start();
    Connection client(rig_.socketPath());
    const std::string reply = client.request("SEND_ONCE Living_room_TV Vol_+");
    EXPECT_NE(reply.find("\nERROR\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find(signal.string()), std::string::npos) << reply;
    EXPECT_NE(reply.find(c.cause), std::string::npos) << reply;
    EXPECT_TRUE(!std::filesystem::exists(rig_.emitterLog()) || readBytes(rig_.emitterLog()).empty());
    // The others are still served.
    EXPECT_EQ(client.request("SEND_ONCE Living_room_TV Power"),
              "BEGIN\nSEND_ONCE Living_room_TV Power\nSUCCESS\nEND\n");
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadSignalFileTest,
    ::testing::Values(BadSignalCase{"Empty",
                                    [](DaemonRig &, const std::filesystem::path &signal) { writeBytes(signal, {}); },
                                    "the signal file is empty"},
                      BadSignalCase{"Unreadable",
                                    [](DaemonRig &, const std::filesystem::path &signal) {
                                        writeBytes(signal, patternSignal(100, 4));
                                        std::filesystem::permissions(signal, std::filesystem::perms::none);
                                    },
                                    "Permission denied"},
                      BadSignalCase{"LinkLeadingOutside",
                                    [](DaemonRig &rig, const std::filesystem::path &signal) {
                                        writeBytes(rig.root() / "elsewhere.blc", patternSignal(100, 5));
                                        std::filesystem::create_symlink(rig.root() / "elsewhere.blc", signal);
                                    },
                                    "leads outside the set's data folder"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DaemonTest, PlaysALinkWithinTheDataFolder)
{
    std::filesystem::create_symlink("R1B1.blc", rig_.root() / "data" / "735" / "R1B2.blc");
    rig_.start();
    Connection client(rig_.socketPath());
    EXPECT_EQ(client.request("SEND_ONCE Living_room_TV Vol_+"),
              "BEGIN\nSEND_ONCE Living_room_TV Vol_+\nSUCCESS\nEND\n");
    EXPECT_EQ(readBytes(rig_.emitterLog()), rig_.playedOnce(power_));
}

TEST_F(DaemonTest, SaysPlainlyWhenThereIsNoSet)
{
    std::filesystem::remove(rig_.setFile());
    rig_.start();
    Connection client(rig_.socketPath());
    EXPECT_EQ(client.request("LIST"), "BEGIN\nLIST\nSUCCESS\nDATA\n3\nR1\nR2\nR3\nEND\n");
    EXPECT_NE(rig_.log().find(rig_.setFile().string() + ": there is none there yet"), std::string::npos) << rig_.log();
    EXPECT_EQ(rig_.log().find("last set"), std::string::npos) << rig_.log();
    // Once saved, it is served.
    writeRemoteSet(rig_.setFile(), livingRoom());
    EXPECT_EQ(client.request("LIST"), "BEGIN\nLIST\nSUCCESS\nDATA\n3\nLiving_room_TV\nRadio\nR3\nEND\n");
}

TEST_F(DaemonTest, SaysWhenTheSetFileIsNoRemoteSet)
{
    std::ofstream(rig_.setFile()) << "TV Power Vol+ Vol-\n";
    rig_.start();
    Connection client(rig_.socketPath());
    // Served as the window reads it: no names of its own.
    EXPECT_EQ(client.request("LIST"), "BEGIN\nLIST\nSUCCESS\nDATA\n3\nR1\nR2\nR3\nEND\n");
    EXPECT_NE(rig_.log().find("does not look like a remote set"), std::string::npos) << rig_.log();
}

TEST_F(DaemonTest, StopsCleanlyAfterTheSignalBeingSent)
{
    // Slow port accesses make the send last long enough (about half a second)
    // to stop the daemon in the middle of it.
    rig_.setEnvironment("BRELO_SIM_ACCESS_NS", "50000");
    rig_.start();
    Connection client(rig_.socketPath());
    client.sendBytes("SEND_ONCE Living_room_TV Power\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(rig_.emitterLog()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(rig_.stop(), 0);
    const std::vector<std::uint8_t> sent = readBytes(rig_.emitterLog());
    EXPECT_EQ(sent, rig_.playedOnce(power_)) << "the signal goes out whole";
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), 0) << "the emitter ends off";
    EXPECT_FALSE(std::filesystem::exists(rig_.socketPath())) << "the socket file goes with the daemon";
}

TEST_F(DaemonTest, RefusesASocketPathThatIsNotItsOwn)
{
    const std::filesystem::path taken = rig_.root() / "taken";
    std::ofstream(taken) << "precious";
    const ToolResult refused = runTool(BRELO_DAEMON, {"--set", rig_.setFile().string(), "--socket", taken.string()},
                                       rig_.environment(), rig_.root());
    EXPECT_NE(refused.exitStatus, 0);
    EXPECT_NE(refused.err.find("left alone"), std::string::npos) << refused.err;
    EXPECT_EQ(readText(taken), "precious");

    // A second daemon on the same socket is refused too; the first keeps it.
    rig_.start();
    const ToolResult second
        = runTool(BRELO_DAEMON, {"--set", rig_.setFile().string()}, rig_.environment(), rig_.root() / "data");
    EXPECT_NE(second.exitStatus, 0);
    EXPECT_NE(second.err.find("another daemon"), std::string::npos) << second.err;
    struct stat info
    {};
    ASSERT_EQ(::stat(rig_.socketPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(rig_.socketPath().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    Connection client(rig_.socketPath());
    EXPECT_EQ(client.request("VERSION").substr(0, 24), "BEGIN\nVERSION\nSUCCESS\nDA");
}

TEST_F(DaemonTest, ServesTheSocketSystemdHandsOver)
{
    const std::string activate = findProgram("systemd-socket-activate");
    if (activate.empty()) {
        GTEST_SKIP() << "systemd-socket-activate is not installed";
    }
    const std::filesystem::path socket = rig_.root() / "activated";
    // It hands the daemon only the environment it is told to.
    std::vector<std::string> args{"-l", socket.string()};
    for (const auto &[name, value] : rig_.environment()) {
        args.insert(args.end(), {"-E", name + "=" + value});
    }
    args.insert(args.end(), {BRELO_DAEMON, "--set", rig_.setFile().string()});
    RunningTool daemon(activate, args, rig_.environment(), rig_.root());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Connection client(socket);
    EXPECT_EQ(client.request("SEND_ONCE Living_room_TV Power"),
              "BEGIN\nSEND_ONCE Living_room_TV Power\nSUCCESS\nEND\n");
    EXPECT_EQ(readBytes(rig_.emitterLog()), rig_.playedOnce(power_));
    EXPECT_FALSE(std::filesystem::exists(rig_.socketPath())) << "no socket of its own beside systemd's";
    client.close();
    daemon.sendSignal(SIGTERM);
    EXPECT_EQ(daemon.wait().exitStatus, 0);
    EXPECT_TRUE(std::filesystem::exists(socket)) << "systemd's socket stays for the next start";
}

} // namespace
} // namespace brelo::testing
