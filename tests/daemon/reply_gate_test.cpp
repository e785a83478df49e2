// The gate through which the player's thread answers a client at once: on a
// real socket pair, as a client would read what it lets through.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "reply_gate.h"

namespace brelo::daemon {
namespace {

using Early = ReplyGate::Early;

const std::string kReply = "BEGIN\nSEND_ONCE TV Power\nSUCCESS\nEND\n";

class ReplyGateTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0); }
    void TearDown() override
    {
        for (const int end : ends_) {
            if (end >= 0) {
                ::close(end);
            }
        }
    }

    // What the client has been sent so far.
    std::string received()
    {
        std::string all;
        char chunk[65536];
        ssize_t got = 0;
        while ((got = ::recv(ends_[1], chunk, sizeof chunk, MSG_DONTWAIT)) > 0) {
            all.append(chunk, static_cast<std::size_t>(got));
        }
        return all;
    }

    int ends_[2] = {-1, -1}; // brelod's end, the client's
};

TEST_F(ReplyGateTest, AnswersWholeOnlyWhileTheLoopWritesNothing)
{
    ReplyGate gate(ends_[0]);
    std::string rest;
    ASSERT_TRUE(gate.claim()); // the loop writes a line
    EXPECT_EQ(gate.answer(kReply, rest), Early::None);
    EXPECT_FALSE(gate.claim());
    gate.release();
    EXPECT_EQ(received(), "");

    EXPECT_EQ(gate.answer(kReply, rest), Early::Whole);
    EXPECT_EQ(received(), kReply);
    EXPECT_FALSE(gate.writing());
    // One early reply per request: a second waits until the loop has taken the first.
    EXPECT_EQ(gate.answer(kReply, rest), Early::None);
    EXPECT_EQ(gate.takeEarly(), Early::Whole);
    EXPECT_EQ(gate.takeEarly(), Early::None);
    EXPECT_EQ(received(), "");
}

TEST_F(ReplyGateTest, WhatTheSocketDoesNotTakeIsLeftToTheLoopAhead)
{
    const int small = 4096;
    ASSERT_EQ(::setsockopt(ends_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    const std::string reply(256 * 1024, 'x');
    ReplyGate gate(ends_[0]);
    std::string rest;
    ASSERT_EQ(gate.answer(reply, rest), Early::Part);
    ASSERT_FALSE(rest.empty());
    // Claimed for the rest: the loop's next line waits behind it.
    EXPECT_FALSE(gate.claim());
    EXPECT_TRUE(gate.writing());
    EXPECT_EQ(gate.takeEarly(), Early::Part);
    EXPECT_EQ(received() + rest, reply);
}

TEST_F(ReplyGateTest, FullSocketTakesNothingAndNeverBlocks)
{
    const int small = 4096;
    ASSERT_EQ(::setsockopt(ends_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    const std::string filler(1024, 'f');
    while (::send(ends_[0], filler.data(), filler.size(), MSG_DONTWAIT) > 0) {}
    ReplyGate gate(ends_[0]);
    std::string rest;
    EXPECT_EQ(gate.answer(kReply, rest), Early::None);
    EXPECT_TRUE(gate.claim()); // the loop writes it
}

TEST_F(ReplyGateTest, ClosedSocketIsNeverWrittenEvenWhenItsNumberIsReused)
{
    ReplyGate gate(ends_[0]);
    const int number = ends_[0];
    gate.close([&] { ::close(ends_[0]); });
    // Another connection gets the same descriptor number.
    int other[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
    if (other[0] != number) {
        ASSERT_EQ(::dup2(other[0], number), number);
        ::close(other[0]);
    }
    std::string rest;
    EXPECT_EQ(gate.answer(kReply, rest), Early::None);
    char byte = 0;
    EXPECT_EQ(::recv(other[1], &byte, 1, MSG_DONTWAIT), -1);
    ::close(other[1]);
    // ends_[0] now names the other connection's end; TearDown closes it.
}

} // namespace
} // namespace brelo::daemon
