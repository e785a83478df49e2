#include <gtest/gtest.h>

#include "brelo/signal/exchange.h"
#include "brelo/signal/lirc_remote.h"
#include "brelo/signal/protocols.h"
#include "test_support.h"

using namespace brelo::signal;

namespace {

ExchangeSignal necWithRepeat()
{
    ExchangeSignal s;
    s.name = "Power";
    s.durationsUs = encodeFrame(Protocol::Nec, 0x04, 0x08);
    s.durationsUs.push_back(40000);
    s.durationsUs.insert(s.durationsUs.end(), {9000, 2250, 560});
    s.carrierHz = 38000;
    s.dutyCycle = 0.33;
    return s;
}

std::optional<std::vector<ExchangeSignal>> roundTrip(ExchangeFormat format, const ExchangeSignal &signal,
                                                     std::string *error)
{
    std::string text;
    switch (format) {
    case ExchangeFormat::Lirc:
        text = writeLirc({ExchangeRemote{"tv", {signal}}}, "a header");
        break;
    case ExchangeFormat::Mode2:
        text = writeMode2(signal, "a header");
        break;
    case ExchangeFormat::Flipper:
        text = writeFlipper({signal}, "a header");
        break;
    case ExchangeFormat::Pronto:
        text = writePronto(signal, error).value_or("");
        break;
    }
    EXPECT_EQ(detectFormat(text), format) << text;
    return readExchange(format, text, error);
}

class WriteThenRead : public testing::TestWithParam<ExchangeFormat>
{};

TEST_P(WriteThenRead, KeepsDurationsAndNames)
{
    const ExchangeFormat format = GetParam();
    const ExchangeSignal sent = necWithRepeat();
    std::string error;
    const auto read = roundTrip(format, sent, &error);
    ASSERT_TRUE(read) << error;
    ASSERT_EQ(read->size(), 1U);
    const ExchangeSignal &got = read->front();
    ASSERT_EQ(got.durationsUs.size(), sent.durationsUs.size());
    // Pronto counts whole carrier cycles (26.3 us at 38 kHz): each edge lands within half a
    // cycle, so a duration within one. The others count whole microseconds.
    const double tolerance = format == ExchangeFormat::Pronto ? 26.3 : 0.0;
    for (std::size_t i = 0; i < sent.durationsUs.size(); ++i)
        EXPECT_NEAR(got.durationsUs[i], sent.durationsUs[i], tolerance) << "duration " << i;
    if (format == ExchangeFormat::Lirc || format == ExchangeFormat::Flipper) {
        EXPECT_EQ(got.name, "Power");
    }
    if (format == ExchangeFormat::Lirc) {
        EXPECT_EQ(got.gapUs, 40000U) << "the spacing of the frames of the key held";
    }
    if (format != ExchangeFormat::Mode2) {
        EXPECT_NEAR(got.carrierHz, 38000, 150);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, WriteThenRead,
                         testing::Values(ExchangeFormat::Lirc, ExchangeFormat::Mode2, ExchangeFormat::Pronto,
                                         ExchangeFormat::Flipper),
                         [](const auto &info) { return formatName(info.param); });

TEST(Pronto, LearnedCodeLayout)
{
    ExchangeSignal s;
    s.durationsUs = {9000, 4500, 560};
    s.gapUs = 40000;
    std::string error;
    // 38 kHz is carrier word 0x006D; two burst pairs: header, then the closing mark and the gap.
    EXPECT_EQ(writePronto(s, &error), "0000 006D 0002 0000 0156 00AB 0016 05F1\n");
}

TEST(Flipper, ParsedSignalsAreEncoded)
{
    std::string error;
    const auto signals = readFlipper(test::readFile(test::dataPath("parsed_remote.ir")), &error);
    ASSERT_TRUE(signals) << error;
    struct Expected
    {
        const char *name;
        Protocol protocol;
        std::uint32_t address, command;
    };
    const Expected expected[]
        = {{"Power", Protocol::Nec, 0x04, 0x08},      {"Input", Protocol::NecExtended, 0x1234, 0x15},
           {"Vol_up", Protocol::Samsung, 0x07, 0x02}, {"Sony_power", Protocol::Sirc12, 0x01, 0x15},
           {"Mute", Protocol::Rc5, 0x05, 0x0D},       {"Ok", Protocol::Rc6, 0x04, 0x0C}};
    ASSERT_EQ(signals->size(), std::size(expected) + 1);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const ExchangeSignal &s = (*signals)[i];
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.name, expected[i].name);
        EXPECT_TRUE(s.unreadable.empty());
        // Sony is sent three times, as Sony receivers want; the first frame carries the code.
        std::vector<std::uint32_t> first = s.durationsUs;
        const auto gap = std::find_if(first.begin(), first.end(), [](auto d) { return d > 10000; });
        first.erase(gap, first.end());
        const DecodeResult r = decodeFrame(first);
        EXPECT_EQ(r.protocol, expected[i].protocol);
        EXPECT_EQ(r.address, expected[i].address);
        EXPECT_EQ(r.command, expected[i].command);
    }
    EXPECT_EQ(signals->back().name, "Panasonic");
    EXPECT_NE(signals->back().unreadable.find("Kaseikyo"), std::string::npos);
}

// NECext with a full 16-bit command: the command bytes are sent as the file gives them, not
// replaced by a byte and its inverse.
TEST(Flipper, NecExtendedSixteenBitCommandIsSentAsGiven)
{
    std::string error;
    const auto signals = readFlipper("Filetype: IR signals file\nVersion: 1\nname: Menu\ntype: parsed\n"
                                     "protocol: NECext\naddress: 34 12 00 00\ncommand: 78 56 00 00\n",
                                     &error);
    ASSERT_TRUE(signals) << error;
    const DecodeResult r = decodeFrame(signals->front().durationsUs);
    ASSERT_EQ(r.protocol, Protocol::PulseDistance);
    ASSERT_EQ(r.bitCount, 32U);
    // Least significant bit first: 0x34 0x12 0x78 0x56, each byte mirrored.
    EXPECT_EQ((std::vector<int>{r.bits[0], r.bits[1], r.bits[2], r.bits[3]}),
              (std::vector<int>{0x2C, 0x48, 0x1E, 0x6A}));
    EXPECT_EQ(signals->front().carrierHz, nominalCarrierHz(Protocol::NecExtended));
}

// Raw codes read alike by the importer and by the remote reader, with LIRC's own number rule:
// hexadecimal after "0x", octal after a leading 0.
TEST(Lirc, NumbersReadAsLircReadsThem)
{
    for (const char *headerMark : {"9000", "0x2328", "021450"}) {
        SCOPED_TRACE(headerMark);
        const std::string text = std::string("begin remote\n name tv\n flags RAW_CODES\n frequency 0x9470\n"
                                             " begin raw_codes\n  name KEY_POWER\n  ")
                                 + headerMark + " 4500 560\n end raw_codes\nend remote\n";
        const std::vector<std::uint32_t> expected = {9000, 4500, 560};
        std::string error;
        const auto signals = readLirc(text, &error);
        ASSERT_TRUE(signals) << error;
        EXPECT_EQ(signals->front().durationsUs, expected);
        EXPECT_EQ(signals->front().carrierHz, 38000);
        const auto remotes = readLircRemotes(text, &error);
        ASSERT_TRUE(remotes) << error;
        ASSERT_EQ(remotes->front().buttons.size(), 1U);
        EXPECT_EQ(remotes->front().buttons.front().rawUs, expected);
        EXPECT_EQ(remotes->front().frequencyHz, 38000U);
    }
}

struct BadInput
{
    const char *name;
    ExchangeFormat format;
    const char *text;
    const char *error;
};

void PrintTo(const BadInput &c, std::ostream *os)
{
    *os << c.name << " (" << formatName(c.format) << ")";
}

class Malformed : public testing::TestWithParam<BadInput>
{};

TEST_P(Malformed, IsRefusedWithTheReason)
{
    std::string error;
    EXPECT_FALSE(readExchange(GetParam().format, GetParam().text, &error));
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Malformed,
    testing::Values(
        BadInput{"mode2_word", ExchangeFormat::Mode2, "pulse 900\nspace abc\n", "line 2"},
        BadInput{"mode2_zero", ExchangeFormat::Mode2, "pulse 0\n", "line 1"},
        BadInput{"mode2_negative", ExchangeFormat::Mode2, "pulse -560\n", "line 1"},
        BadInput{"mode2_unknown_kind", ExchangeFormat::Mode2, "pulse 900\nflash 300\n", "neither pulse nor space"},
        BadInput{"mode2_only_spaces", ExchangeFormat::Mode2, "space 1000\nspace 2000\n", "holds no IR"},
        BadInput{"pronto_count_wrong", ExchangeFormat::Pronto, "0000 006D 0002 0000 0156 00AB 0015\n",
                 "announces 2 burst pairs but holds 1"},
        BadInput{"pronto_not_hex", ExchangeFormat::Pronto, "0000 006D 0001 0000 01G6 00AB\n", "\"01G6\""},
        BadInput{"pronto_rc5_form", ExchangeFormat::Pronto, "5000 0073 0000 0001 0005 0010\n", "only learned"},
        BadInput{"pronto_zero_burst", ExchangeFormat::Pronto, "0000 006D 0001 0000 0000 00AB\n", "length 0"},
        BadInput{"pronto_overlong_word", ExchangeFormat::Pronto, "0000 006D 0001 0000 00156 00AB\n", "four hex"},
        BadInput{"lirc_unterminated", ExchangeFormat::Lirc, "begin remote\n name a\n begin raw_codes\n name k\n 9000\n",
                 "ends inside a remote"},
        BadInput{"lirc_bad_duration", ExchangeFormat::Lirc,
                 "begin remote\n begin raw_codes\n name k\n 9000 x1 560\n end raw_codes\nend remote\n", "line 4"},
        BadInput{"lirc_duration_beyond_32_bits", ExchangeFormat::Lirc,
                 "begin remote\n begin raw_codes\n name k\n 0x100000000 4500 560\n end raw_codes\nend remote\n",
                 "line 4"},
        BadInput{"lirc_zero_duration", ExchangeFormat::Lirc,
                 "begin remote\n begin raw_codes\n name k\n 9000 0 560\n end raw_codes\nend remote\n", "line 4"},
        BadInput{"lirc_protocol_codes", ExchangeFormat::Lirc,
                 "begin remote\n name tv\n bits 16\n begin codes\n KEY_POWER 0x1\n end codes\nend remote\n",
                 "not as raw_codes"},
        BadInput{"lirc_no_codes", ExchangeFormat::Lirc, "begin remote\n name tv\nend remote\n", "no raw codes"},
        BadInput{"flipper_no_filetype", ExchangeFormat::Flipper, "name: a\ntype: raw\ndata: 900 450 560\n", "Filetype"},
        BadInput{"flipper_raw_without_data", ExchangeFormat::Flipper,
                 "Filetype: IR signals file\nVersion: 1\nname: a\ntype: raw\nfrequency: 38000\n", "has no data"},
        BadInput{"flipper_parsed_incomplete", ExchangeFormat::Flipper,
                 "Filetype: IR signals file\nVersion: 1\nname: a\ntype: parsed\nprotocol: NEC\n",
                 "needs protocol, address and command"},
        BadInput{"mode2_joined_pulses_beyond_32_bits", ExchangeFormat::Mode2,
                 "pulse 4294967295\npulse 1\nspace 500\npulse 560\n", "longer than 4294967295 us"},
        BadInput{"flipper_bad_address", ExchangeFormat::Flipper,
                 "Filetype: IR signals file\nVersion: 1\nname: a\ntype: parsed\nprotocol: NEC\naddress: 1FF 00\n",
                 "four hex bytes"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Mode2, LeadingSilenceDroppedAndRepeatedKindsJoined)
{
    std::string error;
    const auto read = readMode2("# comment\nspace 16777215\npulse 300\npulse 260\nspace 500\ntimeout 100\n"
                                "pulse 560\nspace 30000\n",
                                &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->front().durationsUs, (std::vector<std::uint32_t>{560, 600, 560}));
    EXPECT_EQ(read->front().gapUs, 30000U);
}

struct NameCase
{
    const char *name;
    const char *text;
    const char *expected;
};

void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << '"' << c.text << "\" -> \"" << c.expected << '"';
}

class SafeNames : public testing::TestWithParam<NameCase>
{};

TEST_P(SafeNames, AreOneHarmlessWord)
{
    EXPECT_EQ(safeName(GetParam().text, "R1B1"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Captions, SafeNames,
                         testing::Values(NameCase{"Blank", "Vol +", "Vol_+"},
                                         NameCase{"Accents", "Téléviseur", "Téléviseur"},
                                         NameCase{"Punctuation", "  a  #b: c ", "a_b_c"}, NameCase{"Empty", "", "R1B1"},
                                         NameCase{"OnlyDots", "../..", "R1B1"},
                                         NameCase{"LeadingDots", "..hidden", "hidden"},
                                         NameCase{"Slashes", "a/b\\c", "a_b_c"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
