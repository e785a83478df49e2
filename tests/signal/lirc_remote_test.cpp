#include <gtest/gtest.h>

#include "brelo/signal/lirc_remote.h"
#include "brelo/signal/protocols.h"
#include "brelo/signal/remote_import.h"
#include "test_support.h"

using namespace brelo::signal;

namespace {

constexpr const char *kNecRemote = R"(
# a comment line
begin remote
  name  tv
  bits           16
  flags SPACE_ENC|CONST_LENGTH
  header       9000  4500
  one           560  1690
  zero          560   560
  ptrail        560
  repeat       9000  2250
  pre_data_bits   16
  pre_data       0x20DF   # the address and its inverse
  gap          108000
  frequency    38000
  begin codes
    KEY_POWER   0x10EF
    #           0x22DD
  end codes
end remote
)";

LircRemote parseOne(const std::string &text)
{
    std::string error;
    const auto remotes = readLircRemotes(text, &error);
    EXPECT_TRUE(remotes) << error;
    return remotes ? remotes->front() : LircRemote{};
}

TEST(LircRemote, ReadsParametersButtonsAndHashNamedButton)
{
    const LircRemote r = parseOne(kNecRemote);
    EXPECT_EQ(r.name, "tv");
    EXPECT_EQ(r.preData, 0x20DFU);
    EXPECT_EQ(r.header.spaceUs, 4500U);
    ASSERT_EQ(r.buttons.size(), 2U);
    EXPECT_EQ(r.buttons[1].name, "#");
    EXPECT_EQ(r.buttons[1].codes, std::vector<std::uint64_t>{0x22DD});
    EXPECT_TRUE(r.unsupported.empty()) << r.unsupported;
}

// The encoder and the NEC decoder must agree on the same press, repeat frame included.
TEST(LircRemote, NecPressDecodesAsItsCodeThenRepeat)
{
    const LircRemote r = parseOne(kNecRemote);
    std::string why;
    const auto press = encodeLircPress(r, r.buttons[0], 1, false, &why);
    ASSERT_TRUE(press) << why;
    // Frame, gap (108 ms minus the frame), repeat frame.
    const std::vector<std::uint32_t> frame(press->durationsUs.begin(), press->durationsUs.begin() + 67);
    const DecodeResult code = decodeFrame(frame);
    EXPECT_EQ(code.protocol, Protocol::Nec);
    EXPECT_EQ(code.address, 0x04U); // 0x20 sent LSB first
    EXPECT_EQ(code.command, 0x08U);
    std::uint32_t frameUs = 0;
    for (auto d : frame)
        frameUs += d;
    EXPECT_EQ(press->durationsUs[67], 108000 - frameUs);
    const std::vector<std::uint32_t> repeat(press->durationsUs.begin() + 68, press->durationsUs.end());
    EXPECT_EQ(repeat, (std::vector<std::uint32_t>{9000, 2250, 560}));
    EXPECT_EQ(press->gapUs, 108000U - 11810U);
    EXPECT_EQ(press->carrierHz, 38000);
}

TEST(LircRemote, ToggleBitAlternatesBetweenPresses)
{
    const LircRemote r = parseOne(R"(begin remote
  name rc5
  bits 13
  flags RC5|CONST_LENGTH
  one 889 889
  zero 889 889
  plead 889
  gap 113792
  toggle_bit 2
  begin codes
    KEY_1 0x1001
  end codes
end remote
)");
    std::string why;
    const auto first = encodeLircPress(r, r.buttons[0], 0, false, &why);
    const auto second = encodeLircPress(r, r.buttons[0], 0, true, &why);
    ASSERT_TRUE(first && second) << why;
    const DecodeResult a = decodeFrame(first->durationsUs), b = decodeFrame(second->durationsUs);
    EXPECT_EQ(a.protocol, Protocol::Rc5);
    EXPECT_EQ(b.protocol, Protocol::Rc5);
    EXPECT_EQ(a.command, b.command);
    EXPECT_NE(a.toggle, b.toggle);
}

TEST(LircRemote, NamesWhatItCannotSend)
{
    struct Case
    {
        const char *body;
        const char *reason;
    };
    const Case cases[] = {
        {"bits 16\n  begin codes\n KEY_A 0x1\n end codes", "no bit timings"},
        {"bits 8\n flags SPACE_ENC\n one 0 833\n zero 833 0\n begin codes\n KEY_A 0x1\n end codes", "bit timing of 0"},
        {"bits 8\n flags GRUNDIG\n one 500 500\n zero 500 1000\n begin codes\n KEY_A 0x1\n end codes", "GRUNDIG"},
        {"bits 70\n one 500 500\n zero 500 1000\n begin codes\n KEY_A 0x1\n end codes", "70 bits"},
    };
    for (const Case &c : cases) {
        const LircRemote r = parseOne(std::string("begin remote\n name x\n ") + c.body + "\nend remote\n");
        EXPECT_NE(r.unsupported.find(c.reason), std::string::npos) << c.body << " -> " << r.unsupported;
        std::string why;
        EXPECT_FALSE(encodeLircPress(r, r.buttons.at(0), 0, false, &why));
        EXPECT_FALSE(why.empty());
    }
}

TEST(LircRemote, RefusesMalformedFiles)
{
    struct Case
    {
        const char *text;
        const char *error;
    };
    const Case cases[] = {
        {"name x\n", "line 1: expected \"begin remote\""},
        {"begin remote\n name x\n gap soon\nend remote\n", "line 3: the value of gap"},
        {"begin remote\n name x\n header 9000\nend remote\n", "line 3: header needs a pulse and a space"},
        {"begin remote\n name x\n begin codes\n KEY_A zz\n end codes\nend remote\n", "line 4: the code \"zz\""},
        {"begin remote\n name x\n", "ends inside a remote"},
        {"# only a comment\n", "holds no remote"},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(readLircRemotes(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

} // namespace

namespace {

// lircd looks a name up among the codes in file order, letter case aside: a name defined
// twice sends its first definition, so the import offers that one, once.
TEST(LircRemote, AButtonDefinedTwiceIsItsFirstDefinition)
{
    std::string error;
    const auto remotes = readLircRemotes(test::readFile(test::dataPath("jvc_min_repeat.lircd.conf")), &error);
    ASSERT_TRUE(remotes) << error;
    const LircRemote &jvc = remotes->front();
    EXPECT_EQ(defaultButtonChoice(jvc, 12), (std::vector<std::size_t>{0, 1}));
    const auto byName = buttonsByName(jvc, {"key_power"}, &error);
    ASSERT_TRUE(byName) << error;
    EXPECT_EQ(jvc.buttons[byName->front()].codes, std::vector<std::uint64_t>{0xC5E8});
}

} // namespace
