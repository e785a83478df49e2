// Decoding measured against LIRC's own idea of each remote: frames are made by the lircd.conf
// encoder, which sends exactly what LIRC's irsimsend sends, then bent the way real remotes and
// receivers bend them.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "brelo/signal/lirc_remote.h"
#include "brelo/signal/protocols.h"
#include "test_support.h"

using namespace brelo::signal;

namespace {

LircRemote remoteFrom(const std::string &body)
{
    std::string error;
    const auto remotes = readLircRemotes("begin remote\n name ref\n" + body + "\nend remote\n", &error);
    EXPECT_TRUE(remotes) << error;
    return remotes ? remotes->front() : LircRemote{};
}

// The first frame LIRC sends for code.
std::vector<std::uint32_t> frameOf(const LircRemote &remote, std::uint64_t code)
{
    LircButton button{"KEY", {code}, {}};
    std::string why;
    const auto press = encodeLircPress(remote, button, 0, false, &why);
    EXPECT_TRUE(press) << why;
    return press ? press->durationsUs : std::vector<std::uint32_t>{};
}

std::vector<std::uint32_t> scaled(std::vector<std::uint32_t> us, double factor)
{
    for (auto &d : us)
        d = static_cast<std::uint32_t>(std::lround(d * factor));
    return us;
}

// The bits a generic reading should give: the whole code, first bit sent first.
std::vector<bool> bitsOf(std::uint64_t value, int count)
{
    std::vector<bool> bits;
    for (int i = count - 1; i >= 0; --i)
        bits.push_back((value >> i) & 1U);
    return bits;
}

std::vector<bool> bitsOf(const DecodeResult &r)
{
    std::vector<bool> bits;
    for (std::size_t i = 0; i < r.bitCount; ++i)
        bits.push_back((r.bits[i / 8] >> (7 - i % 8)) & 1U);
    return bits;
}

// The decoders' own encoder sends what LIRC sends for the same button of the fixture remotes
// (the codes their comments name): one timing table, and it is LIRC's.
TEST(LircReference, EncodeFrameSendsWhatLircSends)
{
    struct Case
    {
        const char *file;
        const char *button;
        Protocol protocol;
        std::uint32_t address, command;
    };
    const Case cases[] = {
        {"nec_remote.lircd.conf", "KEY_POWER", Protocol::Nec, 0x20, 0x10},
        {"samsung_remote.lircd.conf", "KEY_POWER", Protocol::Samsung, 0x07, 0x02},
        {"sirc_remote.lircd.conf", "KEY_POWER", Protocol::Sirc12, 0x01, 0x15},
        {"rc5_remote.lircd.conf", "KEY_MUTE", Protocol::Rc5, 0x05, 0x0D},
        {"rc6_remote.lircd.conf", "KEY_POWER", Protocol::Rc6, 0x04, 0x0C},
    };
    for (const Case &c : cases) {
        std::string error;
        const auto remotes = readLircRemotes(test::readFile(test::dataPath(c.file)), &error);
        ASSERT_TRUE(remotes) << error;
        const LircRemote &remote = remotes->front();
        const auto button = std::find_if(remote.buttons.begin(), remote.buttons.end(),
                                         [&](const LircButton &b) { return b.name == c.button; });
        ASSERT_NE(button, remote.buttons.end()) << c.file;
        const auto press = encodeLircPress(remote, *button, 0, false, &error);
        ASSERT_TRUE(press) << error;
        EXPECT_EQ(encodeFrame(c.protocol, c.address, c.command), press->durationsUs) << c.file;
        EXPECT_EQ(nominalFramePeriodUs(c.protocol), remote.gapUs) << c.file;
    }
}

// RC6 mode 0 as LIRC describes it (every bit inverted: LIRC sends a 1 space first).
constexpr const char *kRc6 = " bits 16\n flags RC6|CONST_LENGTH\n header 2664 888\n one 444 444\n zero 444 444\n"
                             " pre_data_bits 5\n pre_data 0x0F\n gap 106667\n rc6_mask 0x10000";

// A remote whose clock runs fast shortens everything; some RC6 frames then have SIRC20's
// 21 marks and spaces within SIRC's tolerance, and must still read as RC6.
TEST(LircReference, Rc6FromAFastClockIsNotSirc)
{
    const LircRemote remote = remoteFrom(kRc6);
    for (const double fast : {1.0, 1.10, 1.12}) {
        std::size_t sircShaped = 0;
        for (std::uint32_t command = 0; command < 256; ++command) {
            const std::uint32_t address = 0x04;
            const auto frame = scaled(frameOf(remote, ~((address << 8) | command) & 0xFFFF), 1 / fast);
            sircShaped += frame.size() == 41;
            const DecodeResult r = decodeFrame(frame);
            ASSERT_EQ(protocolName(r.protocol), "RC6") << "command " << command << " clock " << fast;
            EXPECT_EQ(r.address, address);
            EXPECT_EQ(r.command, command);
        }
        EXPECT_GT(sircShaped, 0U); // the case that matters is there
    }
}

// Sony remotes whose marks run 20 % long, every duration then off by up to 15 %: each bit is
// told by the frame's own marks, as LIRC tells it by the remote's own timings.
TEST(LircReference, SircWithLongMarksAndJitter)
{
    const unsigned seed = 20251217;
    std::cout << "jitter seed " << seed << "\n";
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(0.85, 1.15);
    struct Width
    {
        int addressBits;
        Protocol protocol;
    };
    std::size_t wrong = 0, total = 0;
    for (const Width w : {Width{5, Protocol::Sirc12}, Width{8, Protocol::Sirc15}, Width{13, Protocol::Sirc20}}) {
        const LircRemote remote = remoteFrom(" bits " + std::to_string(7 + w.addressBits)
                                             + "\n flags SPACE_ENC|REVERSE\n header 2400 600\n one 1200 600\n"
                                               " zero 600 600\n gap 45000");
        for (int n = 0; n < 200; ++n) {
            const std::uint32_t command = random() & 0x7F;
            const std::uint32_t address = random() & ((1U << w.addressBits) - 1);
            // REVERSE: the code is written first-bit-lowest, as Sony sends it.
            auto frame = frameOf(remote, command | (address << 7));
            for (std::size_t i = 0; i < frame.size(); ++i)
                frame[i]
                    = static_cast<std::uint32_t>(std::lround(frame[i] * (i % 2 == 0 ? 1.2 : 1.0) * jitter(random)));
            const DecodeResult r = decodeFrame(frame);
            ++total;
            if (r.protocol != w.protocol || r.address != address || r.command != command) {
                if (++wrong <= 3)
                    ADD_FAILURE() << protocolName(r.protocol) << " " << r.address << "/" << r.command << " for "
                                  << address << "/" << command;
            }
        }
    }
    EXPECT_EQ(wrong, 0U) << "of " << total;
}

struct GenericCase
{
    const char *name;
    const char *remote;
    int bits; // of the whole code, header and trailer aside
    Protocol protocol;
};

void PrintTo(const GenericCase &c, std::ostream *os)
{
    *os << c.name << " (" << c.bits << " bits, " << protocolName(c.protocol) << ")";
}

// Two-level codes whose lengths lie closer together than NEC's: each length class is found
// by the gaps between the frame's own durations.
class LircGeneric : public testing::TestWithParam<GenericCase>
{};

TEST_P(LircGeneric, ReadsEveryBit)
{
    const GenericCase &c = GetParam();
    const LircRemote remote = remoteFrom(c.remote);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(0.95, 1.05);
    for (int n = 0; n < 20; ++n) {
        const std::uint64_t code = random() & ((std::uint64_t{1} << remote.bits) - 1);
        auto frame = frameOf(remote, code);
        for (auto &d : frame)
            d = static_cast<std::uint32_t>(std::lround(d * jitter(random)));
        const DecodeResult r = decodeFrame(frame);
        ASSERT_EQ(protocolName(r.protocol), protocolName(c.protocol)) << std::hex << code;
        std::uint64_t whole
            = (remote.preData << (remote.bits + remote.postDataBits)) | (code << remote.postDataBits) | remote.postData;
        // An unknown protocol's reading calls the longer symbol 1, whatever the remote calls it.
        if (remote.one.pulseUs + remote.one.spaceUs < remote.zero.pulseUs + remote.zero.spaceUs)
            whole = ~whole;
        EXPECT_EQ(bitsOf(r), bitsOf(whole, c.bits)) << std::hex << code;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Remotes, LircGeneric,
    testing::Values(GenericCase{"dish",
                                " bits 16\n header 400 6100\n one 400 1700\n zero 400 2800\n ptrail 400\n gap 40000",
                                16, Protocol::PulseDistance},
                    GenericCase{"jvc_like",
                                " bits 16\n header 8400 4200\n one 526 2780\n zero 526 1645\n ptrail 526\n gap 40000",
                                16, Protocol::PulseDistance},
                    GenericCase{"recs80",
                                " bits 5\n one 141 7590\n zero 141 5090\n ptrail 141\n pre_data_bits 6\n"
                                " pre_data 0x22\n gap 121440",
                                11, Protocol::PulseDistance},
                    GenericCase{"pulse_width", " bits 12\n header 3000 1000\n one 1376 600\n zero 777 600\n gap 40000",
                                12, Protocol::PulseWidth}),
    [](const auto &info) { return std::string(info.param.name); });

// Codes with more than two lengths (XMP's sixteen spaces, RCMM's four) have no two-level
// reading; they are reported as such, and different buttons read differently.
TEST(LircReference, MoreThanTwoLevelsAreNamedAndTellButtonsApart)
{
    const char *remotes[] = {
        " bits 32\n flags XMP\n zero 210 760\n one 0 136\n ptrail 210\n gap 80000",
        " bits 32\n flags RCMM\n header 417 278\n three 167 778\n two 167 611\n one 167 444\n zero 167 278\n"
        " ptrail 167\n gap 99817",
    };
    for (const char *text : remotes) {
        const LircRemote remote = remoteFrom(text);
        const DecodeResult a = decodeFrame(frameOf(remote, 0x1234ABCD));
        const DecodeResult b = decodeFrame(frameOf(remote, 0x1234A5CD));
        EXPECT_EQ(protocolName(a.protocol), "multi-level") << text;
        EXPECT_FALSE(a.sameCode(b)) << text;
        EXPECT_TRUE(a.sameCode(decodeFrame(frameOf(remote, 0x1234ABCD)))) << text;
    }
}

} // namespace
