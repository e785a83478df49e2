// Many clients at once, and clients that misbehave: every request is
// answered, the device sends one whole signal at a time, and the daemon
// keeps serving.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "daemon_rig.h"

namespace brelo::testing {
namespace {

SetLayout tvSet()
{
    SetLayout layout;
    layout.remotes = {"TV", "Radio", "Lamp"};
    layout.buttons[{1, 1}] = "Power";
    layout.buttons[{1, 2}] = "Mute";
    return layout;
}

std::vector<std::uint8_t> repeated(const std::vector<std::uint8_t> &once, std::size_t count)
{
    std::vector<std::uint8_t> all;
    for (std::size_t i = 0; i < count; ++i) {
        all.insert(all.end(), once.begin(), once.end());
    }
    return all;
}

class LoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeRemoteSet(rig_.setFile(), tvSet());
        // Longer than the simulated device writes to its log at once, so
        // two signals sent together would show up mixed.
        rig_.record(1, 1, power_);
        once_ = rig_.playedOnce(power_);
    }

    DaemonRig rig_;
    const std::vector<std::uint8_t> power_ = patternSignal(1100, 5);
    std::vector<std::uint8_t> once_;
};

TEST_F(LoadTest, EightClientsSendFiftyEachOneSignalAtATime)
{
    rig_.start();
    constexpr int kClients = 8;
    constexpr int kSends = 50;
    std::atomic<int> succeeded{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            Connection client(rig_.socketPath());
            for (int i = 0; i < kSends; ++i) {
                if (client.request("SEND_ONCE TV Power") == "BEGIN\nSEND_ONCE TV Power\nSUCCESS\nEND\n") {
                    ++succeeded;
                }
            }
        });
    }
    for (std::thread &client : clients) {
        client.join();
    }
    EXPECT_EQ(succeeded.load(), kClients * kSends);
    const std::vector<std::uint8_t> sent = readBytes(rig_.emitterLog());
    EXPECT_EQ(sent.size(), once_.size() * kClients * kSends);
    EXPECT_TRUE(sent == repeated(once_, kClients * kSends)) << "signals interleaved or cut";
    EXPECT_EQ(rig_.stop(), 0);
}

TEST_F(LoadTest, AFullQueueIsAnErrorReply)
{
    // Slow accesses keep the device busy while 40 clients ask at once.
    rig_.setEnvironment("BRELO_SIM_ACCESS_NS", "5000");
    rig_.start();
    constexpr int kClients = 40;
    std::vector<std::unique_ptr<Connection>> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.push_back(std::make_unique<Connection>(rig_.socketPath()));
        clients.back()->sendBytes("SEND_ONCE TV Power\n");
    }
    int succeeded = 0;
    int refused = 0;
    for (const std::unique_ptr<Connection> &client : clients) {
        const std::string reply = client->readReply(std::chrono::seconds(60));
        if (reply == "BEGIN\nSEND_ONCE TV Power\nSUCCESS\nEND\n") {
            ++succeeded;
        } else if (reply.find("ERROR\nDATA\n1\nbusy: ") != std::string::npos) {
            ++refused;
        } else {
            ADD_FAILURE() << "reply: " << reply;
        }
    }
    EXPECT_EQ(succeeded + refused, kClients);
    EXPECT_GE(refused, 1);
    EXPECT_TRUE(readBytes(rig_.emitterLog()) == repeated(once_, static_cast<std::size_t>(succeeded)));
}

TEST_F(LoadTest, MisbehavingClientsNeitherDelayOthersNorStopTheDaemon)
{
    rig_.start();
    int asked = 0;
    const auto serves = [&] {
        Connection client(rig_.socketPath());
        ++asked;
        return client.request("SEND_ONCE TV Power") == "BEGIN\nSEND_ONCE TV Power\nSUCCESS\nEND\n";
    };

    // Half a line, then silence: the others are served meanwhile.
    Connection halfLine(rig_.socketPath());
    halfLine.sendBytes("SEND_ONCE TV Po");
    EXPECT_TRUE(serves());

    // A line of 1 MiB: that client is closed, nothing is sent for it.
    Connection huge(rig_.socketPath());
    huge.sendBytes("SEND_ONCE TV Power " + std::string(1 << 20, 'x') + "\n");
    EXPECT_TRUE(huge.closedByPeer(std::chrono::seconds(10)));
    EXPECT_TRUE(serves());

    // Binary bytes, NULs and newlines among them.
    std::mt19937 random(20);
    std::string noise(64 * 1024, '\0');
    for (char &byte : noise) {
        byte = static_cast<char>(random() & 0xff);
    }
    Connection binary(rig_.socketPath());
    binary.sendBytes(noise);
    EXPECT_TRUE(binary.closedByPeer(std::chrono::seconds(10)));
    EXPECT_TRUE(serves());

    // 200 connections at once: 64 are served, the rest closed at once, and
    // the daemon serves again when they are gone.
    {
        std::vector<std::unique_ptr<Connection>> crowd;
        for (int i = 0; i < 200; ++i) {
            crowd.push_back(std::make_unique<Connection>(rig_.socketPath()));
        }
        int closed = 0;
        for (const std::unique_ptr<Connection> &c : crowd) {
            if (c->closedByPeer(std::chrono::milliseconds(20))) {
                ++closed;
            }
        }
        EXPECT_GE(closed, 200 - 64 - 1) << "the half-line client counts as one of the 64";
        EXPECT_EQ(crowd.front()->request("VERSION").substr(0, 22), "BEGIN\nVERSION\nSUCCESS\n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(serves());

    // Nothing was sent for the misbehaving clients; the emitter ends off.
    const std::vector<std::uint8_t> sent = readBytes(rig_.emitterLog());
    EXPECT_TRUE(sent == repeated(once_, static_cast<std::size_t>(asked)));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), 0);
    EXPECT_TRUE(rig_.running());
    EXPECT_EQ(rig_.stop(), 0);
}

TEST_F(LoadTest, TheSetFileRewrittenDuringASend)
{
    rig_.setEnvironment("BRELO_SIM_ACCESS_NS", "50000");
    rig_.start();
    Connection client(rig_.socketPath());
    client.sendBytes("SEND_ONCE TV Power\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(rig_.emitterLog()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    SetLayout renamed = tvSet();
    renamed.remotes[0] = "Telly";
    writeRemoteSet(rig_.setFile(), renamed);
    const std::string written = readText(rig_.setFile());

    EXPECT_EQ(client.readReply(), "BEGIN\nSEND_ONCE TV Power\nSUCCESS\nEND\n");
    EXPECT_TRUE(readBytes(rig_.emitterLog()) == once_) << "the signal went out whole";
    EXPECT_EQ(client.request("LIST"), "BEGIN\nLIST\nSUCCESS\nDATA\n3\nTelly\nRadio\nLamp\nEND\n");
    EXPECT_EQ(readText(rig_.setFile()), written) << "the daemon never writes the set file";
}

TEST_F(LoadTest, IdleClientsAreClosed)
{
    rig_.start({"--idle-timeout", "1"});
    Connection idle(rig_.socketPath());
    EXPECT_EQ(idle.request("VERSION").substr(0, 22), "BEGIN\nVERSION\nSUCCESS\n");
    EXPECT_TRUE(idle.closedByPeer(std::chrono::seconds(5)));
    Connection next(rig_.socketPath());
    EXPECT_EQ(next.request("SEND_ONCE TV Power"), "BEGIN\nSEND_ONCE TV Power\nSUCCESS\nEND\n");
}

} // namespace
} // namespace brelo::testing
