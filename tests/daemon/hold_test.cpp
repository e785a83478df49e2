// SEND_START and SEND_STOP hold a button through the player's hold
// (txbeam --hold), one hold at a time, as lircd repeats one code at a time.

#include <gtest/gtest.h>

#include <thread>

#include "daemon_rig.h"

namespace brelo::testing {
namespace {

const std::filesystem::path kPress = BRELO_PRESS_SIGNAL; // an NEC press with a repeat frame

class HoldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(playerHolds(kPress)) << "txbeam --hold fails on a press with a repeat frame";
        SetLayout layout;
        layout.remotes = {"TV", "Radio", "Lamp"};
        layout.buttons[{1, 1}] = "Power";
        layout.buttons[{1, 2}] = "Mute";
        writeRemoteSet(rig_.setFile(), layout);
        rig_.recordFile(1, 1, kPress);
        rig_.start();
    }

    static std::string success(const std::string &line) { return "BEGIN\n" + line + "\nSUCCESS\nEND\n"; }
    static std::string error(const std::string &line, const std::string &message)
    {
        return "BEGIN\n" + line + "\nERROR\nDATA\n1\n" + message + "\nEND\n";
    }

    // Until the hold is over, a send is refused as busy.
    bool sendsAgain(std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        Connection client(rig_.socketPath());
        while (std::chrono::steady_clock::now() < deadline) {
            if (client.request("SEND_ONCE TV Power") == success("SEND_ONCE TV Power")) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void expectEmitterOff()
    {
        const std::vector<std::uint8_t> sent = readBytes(rig_.emitterLog());
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), 0);
    }

    DaemonRig rig_;
};

TEST_F(HoldTest, StartsAndStopsAsLircdDoes)
{
    Connection holder(rig_.socketPath());
    Connection other(rig_.socketPath());
    EXPECT_EQ(holder.request("SEND_START TV Power"), success("SEND_START TV Power"));
    EXPECT_EQ(other.request("SEND_ONCE TV Power"), error("SEND_ONCE TV Power", "busy: repeating"));
    EXPECT_EQ(other.request("SEND_START TV Mute"), error("SEND_START TV Mute", "already repeating"));
    EXPECT_EQ(other.request("SEND_STOP TV Mute"), error("SEND_STOP TV Mute", "specified code does not match"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(other.request("SEND_STOP TV"), success("SEND_STOP TV"));
    EXPECT_EQ(holder.request("SEND_STOP TV Power"), error("SEND_STOP TV Power", "not repeating"));
    expectEmitterOff();
    // The hold played the press and repeated it: more than one plain send.
    EXPECT_GT(readBytes(rig_.emitterLog()).size(), rig_.playedOnce(readBytes(kPress)).size() / 2);
}

// lircd keeps repeating after the client that started the hold has gone,
// until a SEND_STOP for that button from any client: irsend connects once per
// command, so its SEND_START and SEND_STOP come on two connections.
TEST_F(HoldTest, TheHoldOutlivesTheClientThatStartedIt)
{
    {
        Connection holder(rig_.socketPath());
        EXPECT_EQ(holder.request("SEND_START TV Power"), success("SEND_START TV Power"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Connection other(rig_.socketPath());
    EXPECT_EQ(other.request("SEND_ONCE TV Power"), error("SEND_ONCE TV Power", "busy: repeating"));
    EXPECT_EQ(other.request("SEND_STOP TV Power"), success("SEND_STOP TV Power"));
    EXPECT_TRUE(sendsAgain(std::chrono::seconds(10)));
    expectEmitterOff();
    EXPECT_EQ(rig_.stop(), 0);
}

TEST_F(HoldTest, IrsendHoldsFromSendStartToSendStop)
{
    const std::string irsend = findProgram("irsend");
    if (irsend.empty()) {
        GTEST_SKIP() << "irsend (Debian package lirc) is not installed";
    }
    const std::filesystem::path scratch = rig_.root() / "irsend";
    std::filesystem::create_directories(scratch);
    const auto run = [&](const std::string &directive) {
        return runTool(irsend, {"-d", rig_.socketPath().string(), directive, "TV", "Power"}, {}, scratch);
    };
    const ToolResult started = run("SEND_START");
    EXPECT_EQ(started.exitStatus, 0) << started.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        Connection other(rig_.socketPath());
        EXPECT_EQ(other.request("SEND_ONCE TV Power"), error("SEND_ONCE TV Power", "busy: repeating"));
    }
    const std::size_t midway = readBytes(rig_.emitterLog()).size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const ToolResult stopped = run("SEND_STOP");
    EXPECT_EQ(stopped.exitStatus, 0) << stopped.err;
    expectEmitterOff();
    // Still repeating after the first irsend had gone.
    EXPECT_GT(readBytes(rig_.emitterLog()).size(), midway);
    EXPECT_NE(run("SEND_STOP").exitStatus, 0); // not repeating any more
}

TEST_F(HoldTest, StoppingTheDaemonEndsTheHold)
{
    Connection holder(rig_.socketPath());
    EXPECT_EQ(holder.request("SEND_START TV Power"), success("SEND_START TV Power"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(rig_.stop(), 0);
    expectEmitterOff();
    EXPECT_FALSE(std::filesystem::exists(rig_.socketPath()));
}

} // namespace
} // namespace brelo::testing
