// Requests as lines, replies as bytes: every case here was answered the same
// way by lircd 0.10 with a remote "TV" of buttons POWER and Vol_up, except
// where the case says Brelo.

#include <gtest/gtest.h>

#include "protocol.h"

namespace brelo::daemon {
namespace {

RemoteCatalog tvCatalog()
{
    formats::RemoteSetCaptions captions;
    captions.remotes = {"TV", "Radio", ""};
    captions.buttons[0][0] = "POWER";
    captions.buttons[0][1] = "Vol_up";
    captions.setNumber = "735";
    return RemoteCatalog(captions, "/nowhere");
}

struct ReplyCase
{
    const char *name;
    std::string line;
    std::string reply;
};

class ProtocolReplyTest : public ::testing::TestWithParam<ReplyCase>
{};

TEST_P(ProtocolReplyTest, AnswersAsLircd)
{
    const Request request = interpretLine(GetParam().line, tvCatalog(), "1.2.3");
    ASSERT_EQ(request.action, Action::Reply);
    EXPECT_EQ(request.reply, GetParam().reply);
}

std::string error(const std::string &echo, const std::string &message)
{
    return "BEGIN\n" + echo + "\nERROR\nDATA\n1\n" + message + "\nEND\n";
}

const std::string kTvButtons = "0000000000000001 POWER\n0000000000000002 Vol_up\n0000000000000003 B3\n"
                               "0000000000000004 B4\n0000000000000005 B5\n0000000000000006 B6\n"
                               "0000000000000007 B7\n0000000000000008 B8\n0000000000000009 B9\n"
                               "000000000000000a B10\n000000000000000b B11\n000000000000000c B12\n";

INSTANTIATE_TEST_SUITE_P(
    Lines, ProtocolReplyTest,
    ::testing::Values(
        ReplyCase{"ListRemotes", "LIST", "BEGIN\nLIST\nSUCCESS\nDATA\n3\nTV\nRadio\nR3\nEND\n"},
        ReplyCase{"ListIgnoresCase", "list", "BEGIN\nlist\nSUCCESS\nDATA\n3\nTV\nRadio\nR3\nEND\n"},
        ReplyCase{"ListRemote", "LIST tv", "BEGIN\nLIST tv\nSUCCESS\nDATA\n12\n" + kTvButtons + "END\n"},
        ReplyCase{"ListOneButton", "LIST TV power",
                  "BEGIN\nLIST TV power\nSUCCESS\nDATA\n1\n0000000000000001 POWER\nEND\n"},
        ReplyCase{"ListUnknownRemote", "LIST nope", error("LIST nope", "unknown remote: \"nope\"")},
        ReplyCase{"ListUnknownButton", "LIST TV x", error("LIST TV x", "unknown command: \"x\"")},
        ReplyCase{"ListTooManyWords", "LIST TV POWER x", error("LIST TV POWER x", "bad send packet (trailing ws)")},
        ReplyCase{"VersionIgnoresWords", "VERSION x", "BEGIN\nVERSION x\nSUCCESS\nDATA\n1\n1.2.3\nEND\n"},
        ReplyCase{"EmptyLine", "", error("", "bad send packet")},
        ReplyCase{"BlankLine", " \t", error(" \t", "bad send packet")},
        ReplyCase{"CarriageReturnEndsLineButIsEchoed", "LIST \r",
                  "BEGIN\nLIST \r\nSUCCESS\nDATA\n3\nTV\nRadio\nR3\nEND\n"},
        ReplyCase{"CarriageReturnInsideIsNoBlank", "LIST\rTV", error("LIST\rTV", "unknown directive: \"LIST\rTV\"")},
        ReplyCase{"UnknownDirective", "FOO bar", error("FOO bar", "unknown directive: \"FOO\"")},
        ReplyCase{"BinaryDirective", "\x01\xff", error("\x01\xff", "unknown directive: \"\x01\xff\"")},
        ReplyCase{"SendWithoutRemote", "SEND_ONCE", error("SEND_ONCE", "remote missing")},
        ReplyCase{"SendWithoutButton", "SEND_ONCE TV", error("SEND_ONCE TV", "code missing")},
        ReplyCase{"StartWithoutRemote", "SEND_START", error("SEND_START", "remote missing")},
        ReplyCase{"SendUnknownRemote", "SEND_ONCE Y X", error("SEND_ONCE Y X", "unknown remote: \"Y\"")},
        ReplyCase{"SendUnknownButton", "SEND_ONCE TV X", error("SEND_ONCE TV X", "unknown command: \"X\"")},
        ReplyCase{"AccentsAreNoLetterCase", "SEND_ONCE \xc3\xa9 x",
                  error("SEND_ONCE \xc3\xa9 x", "unknown remote: \"\xc3\xa9\"")},
        ReplyCase{"CountNotANumber", "SEND_ONCE TV POWER 3x",
                  error("SEND_ONCE TV POWER 3x", "bad send packet (reps/eol)")},
        ReplyCase{"CountHex", "SEND_ONCE TV POWER 0x10",
                  error("SEND_ONCE TV POWER 0x10", "bad send packet (reps/eol)")},
        ReplyCase{"CountTooHigh", "SEND_ONCE TV POWER 601",
                  error("SEND_ONCE TV POWER 601", "too many repeats: \"601\" > \"600\"")},
        ReplyCase{"CountNegative", "SEND_ONCE TV POWER -1",
                  error("SEND_ONCE TV POWER -1", "too many repeats: \"-1\" > \"600\"")},
        ReplyCase{"CountBeyondInt", "SEND_ONCE TV POWER 99999999999",
                  error("SEND_ONCE TV POWER 99999999999", "too many repeats: \"1215752191\" > \"600\"")},
        ReplyCase{"SendTrailingWord", "SEND_ONCE TV POWER 1 2",
                  error("SEND_ONCE TV POWER 1 2", "bad send packet (trailing ws)")},
        ReplyCase{"StartTakesNoCount", "SEND_START TV POWER 3",
                  error("SEND_START TV POWER 3", "bad send packet (trailing ws)")},
        ReplyCase{"StopTakesNoCount", "SEND_STOP TV POWER 3",
                  error("SEND_STOP TV POWER 3", "bad send packet (trailing ws)")},
        ReplyCase{"StopUnknownRemote", "SEND_STOP Y X", error("SEND_STOP Y X", "unknown remote: \"Y\"")},
        ReplyCase{"TransmittersWithoutWords", "SET_TRANSMITTERS", error("SET_TRANSMITTERS", "no arguments given")},
        ReplyCase{"Transmitters", "SET_TRANSMITTERS 1 2",
                  error("SET_TRANSMITTERS 1 2", "hardware does not support multiple transmitters")},
        ReplyCase{"Simulate", "SIMULATE x", error("SIMULATE x", "SIMULATE command is disabled")},
        // Brelo: no receiver log and no driver options to set.
        ReplyCase{"InputLog", "SET_INPUTLOG /tmp/x", error("SET_INPUTLOG /tmp/x", "SET_INPUTLOG command is disabled")},
        ReplyCase{"DriverOption", "DRV_OPTION", error("DRV_OPTION", "DRV_OPTION command is disabled")}),
    [](const ::testing::TestParamInfo<ReplyCase> &info) { return std::string(info.param.name); });

struct SendCase
{
    const char *name;
    std::string line;
    Action action;
    int remote;
    int button;
    int repeats;
};

class ProtocolSendTest : public ::testing::TestWithParam<SendCase>
{};

TEST_P(ProtocolSendTest, GoesToTheDeviceQueue)
{
    const SendCase &c = GetParam();
    const Request request = interpretLine(c.line, tvCatalog(), "1.2.3");
    EXPECT_EQ(request.action, c.action);
    EXPECT_EQ(request.echo, c.line);
    EXPECT_EQ(request.remote, c.remote);
    EXPECT_EQ(request.button, c.button);
    EXPECT_EQ(request.repeats, c.repeats);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ProtocolSendTest,
    ::testing::Values(SendCase{"Once", "SEND_ONCE TV POWER", Action::SendOnce, 1, 1, 0},
                      SendCase{"OnceAnyCase", "send_once tv vol_UP", Action::SendOnce, 1, 2, 0},
                      SendCase{"OnceFallbackName", "SEND_ONCE R3 B12", Action::SendOnce, 3, 12, 0},
                      SendCase{"Repeats", "SEND_ONCE TV POWER 3", Action::SendOnce, 1, 1, 3},
                      SendCase{"RepeatsAsStrtolReads", "SEND_ONCE  TV\tPOWER +007 \r", Action::SendOnce, 1, 1, 7},
                      SendCase{"MostRepeats", "SEND_ONCE TV POWER 600", Action::SendOnce, 1, 1, 600},
                      SendCase{"Start", "SEND_START Radio B1", Action::SendStart, 2, 1, 0},
                      SendCase{"StopNamed", "SEND_STOP TV POWER", Action::SendStop, 1, 1, 0},
                      SendCase{"StopRemoteOnly", "SEND_STOP TV", Action::SendStop, 1, 0, 0},
                      SendCase{"StopAnything", "SEND_STOP", Action::SendStop, 0, 0, 0}),
    [](const ::testing::TestParamInfo<SendCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace brelo::daemon
