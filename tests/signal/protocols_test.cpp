#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "brelo/signal/analysis.h"
#include "brelo/signal/protocols.h"
#include "test_support.h"

using namespace brelo::signal;

namespace {

struct CodeCase
{
    const char *name;
    Protocol protocol;
    std::uint32_t address;
    std::uint32_t command;
    bool toggle;
    // Error of each duration on its own. RC6's 2- and 3-unit runs beside the toggle bit meet
    // at 2 x 1.25 = 3 x 0.83, so beyond 20 % some frames have two valid readings; errors that
    // scale the whole frame or stretch every mark are covered to 25 % by the fixed patterns.
    double randomJitter = 0.25;
};

void PrintTo(const CodeCase &c, std::ostream *os)
{
    *os << c.name << " (" << protocolName(c.protocol) << ", address 0x" << std::hex << c.address << ", command 0x"
        << c.command << std::dec << (c.toggle ? ", toggle" : "") << ")";
}

const CodeCase kCodes[] = {
    {"nec", Protocol::Nec, 0x04, 0x08, false},
    {"nec_all_ones", Protocol::Nec, 0xFF, 0xFF, false},
    {"nec_extended", Protocol::NecExtended, 0x1234, 0x15, false},
    {"samsung", Protocol::Samsung, 0x07, 0x02, false},
    {"sirc12", Protocol::Sirc12, 0x01, 0x15, false},
    {"sirc15", Protocol::Sirc15, 0x97, 0x7F, false},
    {"sirc20", Protocol::Sirc20, 0x1A5A, 0x33, false},
    {"rc5", Protocol::Rc5, 0x05, 0x10, false},
    {"rc5_toggle_last_bit_zero", Protocol::Rc5, 0x1F, 0x3E, true},
    {"rc5x_command_over_63", Protocol::Rc5, 0x00, 0x4D, false},
    {"rc5_sz", Protocol::Rc5Sz, 0x23, 0x0C, false},
    {"rc5_sz_toggle_all_ones", Protocol::Rc5Sz, 0x3F, 0x3F, true},
    {"rc6", Protocol::Rc6, 0x04, 0x0C, false, 0.2},
    {"rc6_toggle_last_bit_one", Protocol::Rc6, 0xFF, 0x81, true, 0.2},
    // MCE frames hold runs of three units beside the trailer bit, read by their nearest length.
    {"rc6_mce", Protocol::Rc6Mce, 0x04, 0x0C, false, 0.1},
    {"rc6_mce_toggle_all_ones", Protocol::Rc6Mce, 0x7F, 0xFF, true, 0.1},
};

std::string codeName(const testing::TestParamInfo<CodeCase> &info)
{
    return info.param.name;
}

void expectCode(const DecodeResult &result, const CodeCase &c)
{
    EXPECT_EQ(protocolName(result.protocol), protocolName(c.protocol));
    EXPECT_EQ(result.address, c.address);
    EXPECT_EQ(result.command, c.command);
    EXPECT_EQ(result.toggle, c.toggle);
}

class Decoders : public testing::TestWithParam<CodeCase>
{};

TEST_P(Decoders, NominalTimings)
{
    const CodeCase &c = GetParam();
    expectCode(decodeFrame(encodeFrame(c.protocol, c.address, c.command, c.toggle)), c);
}

TEST_P(Decoders, TimingsOffByTwentyFivePercent)
{
    const CodeCase &c = GetParam();
    const auto nominal = encodeFrame(c.protocol, c.address, c.command, c.toggle);
    // Worst cases first: every duration long, every one short, then alternating; then random.
    const double patterns[][2] = {{1.25, 1.25}, {0.75, 0.75}, {1.25, 0.75}, {0.75, 1.25}};
    for (const auto &pattern : patterns) {
        std::vector<std::uint32_t> us;
        for (std::size_t i = 0; i < nominal.size(); ++i)
            us.push_back(static_cast<std::uint32_t>(nominal[i] * pattern[i % 2]));
        SCOPED_TRACE(testing::Message() << "marks x" << pattern[0] << ", spaces x" << pattern[1]);
        expectCode(decodeFrame(us), c);
    }
    std::mt19937 random(42);
    std::uniform_real_distribution<double> jitter(1 - c.randomJitter, 1 + c.randomJitter);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::uint32_t> us;
        for (const auto d : nominal)
            us.push_back(static_cast<std::uint32_t>(d * jitter(random)));
        SCOPED_TRACE(testing::Message() << "random round " << round);
        expectCode(decodeFrame(us), c);
    }
}

TEST_P(Decoders, CapturedWithNoiseAndWithoutRepeat)
{
    // Sampled by a demodulating receiver at 3 us, one-sample spikes in the spaces and
    // dropouts in the marks; a single frame, its repeats missing.
    const CodeCase &c = GetParam();
    const auto nominal = encodeFrame(c.protocol, c.address, c.command, c.toggle);
    auto samples = test::receive(nominal, 3.0);
    for (std::size_t i = 37; i < samples.size(); i += 211)
        samples[i] = !samples[i];
    const auto bytes = test::pack(samples);
    const Analysis a = analyze(SampleView(bytes), 3.0);
    ASSERT_EQ(a.frames.size(), 1U);
    EXPECT_GT(a.glitchesRemoved, 0U);
    const SignalDecode decode = summarizeFrames({decodeFrame(samplesToMicroseconds(a.durations, 3.0))});
    expectCode(decode.code, c);
    EXPECT_EQ(decode.repeats, 0U);
}

INSTANTIATE_TEST_SUITE_P(Protocols, Decoders, testing::ValuesIn(kCodes), codeName);

TEST(Decoders, SonyFrameIsTheOneLircSends)
{
    // Sony TV power (command 0x15, address 1), as LIRC's irsimsend sends it.
    const std::vector<std::uint32_t> lirc = {2400, 600, 1200, 600,  600, 600, 1200, 600, 600, 600, 1200, 600, 600,
                                             600,  600, 600,  1200, 600, 600, 600,  600, 600, 600, 600,  600};
    EXPECT_EQ(encodeFrame(Protocol::Sirc12, 0x01, 0x15), lirc);
}

// Formats that name every byte of a NEC frame get it sent as given: bytes that are each
// other's inverse read back as NEC, others as 32 plain bits in the order sent.
TEST(Decoders, NecBitsAsGiven)
{
    const DecodeResult nec = decodeFrame(encodeNecBits(0xF708FB04));
    EXPECT_EQ(nec.protocol, Protocol::Nec);
    EXPECT_EQ(nec.address, 0x04U);
    EXPECT_EQ(nec.command, 0x08U);
    const DecodeResult extended = decodeFrame(encodeNecBits(0xEA151234));
    EXPECT_EQ(extended.protocol, Protocol::NecExtended);
    EXPECT_EQ(extended.address, 0x1234U);
    EXPECT_EQ(extended.command, 0x15U);

    const DecodeResult plain = decodeFrame(encodeNecBits(0x56781234));
    ASSERT_EQ(plain.protocol, Protocol::PulseDistance);
    ASSERT_EQ(plain.bitCount, 32U);
    // Least significant bit first: each byte arrives mirrored.
    EXPECT_EQ(plain.bits[0], 0x2C); // 0x34
    EXPECT_EQ(plain.bits[1], 0x48); // 0x12
    EXPECT_EQ(plain.bits[2], 0x1E); // 0x78
    EXPECT_EQ(plain.bits[3], 0x6A); // 0x56
    EXPECT_EQ(plain.timing.headerMarkUs, encodeFrame(Protocol::Nec, 0, 0).front());
}

struct RejectCase
{
    const char *name;
    std::vector<std::uint32_t> us;
    Protocol expected;
};

void PrintTo(const RejectCase &c, std::ostream *os)
{
    *os << c.name << " (expected " << protocolName(c.expected) << ")";
}

std::vector<std::uint32_t> necWith(std::size_t index, std::uint32_t value)
{
    auto us = encodeFrame(Protocol::Nec, 0x04, 0x08);
    us[index] = value;
    return us;
}

std::vector<std::uint32_t> truncated(std::vector<std::uint32_t> us, std::size_t keep)
{
    us.resize(keep);
    return us;
}

std::vector<std::uint32_t> extended(std::vector<std::uint32_t> us, std::initializer_list<std::uint32_t> more)
{
    us.insert(us.end(), more);
    return us;
}

// A generic pulse-distance frame: header 4000/2000, 16 bits 0xA5C3 first-bit-lowest, spaces of
// 560 or 1120 us, with one duration replaced.
std::vector<std::uint32_t> pulseDistanceWith(std::size_t index, std::uint32_t value)
{
    std::vector<std::uint32_t> us{4000, 2000};
    for (int i = 0; i < 16; ++i)
        us.insert(us.end(), {560, ((0xA5C3 >> i) & 1) ? 1120U : 560U});
    us.push_back(560);
    us[index] = value;
    return us;
}

class NotGuessed : public testing::TestWithParam<RejectCase>
{};

TEST_P(NotGuessed, FallsBackWithoutInventingACode)
{
    EXPECT_EQ(protocolName(decodeFrame(GetParam().us).protocol), protocolName(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, NotGuessed,
    testing::Values(
        // Command and its inverse disagree: a pulse-distance code, not NEC.
        RejectCase{"nec_bad_inverse", necWith(3 + 2 * 16, 1690), Protocol::PulseDistance},
        RejectCase{"nec_header_mark_too_short", necWith(0, 5000), Protocol::PulseDistance},
        RejectCase{"nec_one_bit_missing", truncated(encodeFrame(Protocol::Nec, 4, 8), 65), Protocol::PulseDistance},
        RejectCase{"nec_space_fits_no_bit", necWith(5, 3500), Protocol::Raw},
        RejectCase{"single_mark", {560}, Protocol::Raw},
        RejectCase{"rc5_run_of_three_halves", {889, 889, 2667, 889, 889}, Protocol::Raw},
        // A biphase frame with a bit more than its protocol's is none of its codes (an RC5X
        // frame's second start bit is 0, which Streamzap's 15-bit frames never have).
        RejectCase{"rc5_one_bit_too_many", extended(encodeFrame(Protocol::Rc5, 5, 0x50), {889, 889}), Protocol::Raw},
        RejectCase{"rc5_two_bits_too_many", extended(encodeFrame(Protocol::Rc5, 5, 0x10), {889, 889, 889, 889}),
                   Protocol::Raw},
        RejectCase{"rc6_mce_one_bit_too_many", extended(encodeFrame(Protocol::Rc6Mce, 4, 0x0C), {444, 444}),
                   Protocol::Raw},
        RejectCase{"sirc_eleven_bits", truncated(encodeFrame(Protocol::Sirc12, 1, 0x15), 23), Protocol::PulseWidth},
        // A one's space jittered halfway to a zero's could be either bit: no code, not a
        // third length class nor a guess at the bit.
        RejectCase{"pulse_distance_space_halfway", pulseDistanceWith(3, 790), Protocol::Raw},
        RejectCase{"pulse_distance_space_just_short_of_halfway", pulseDistanceWith(5, 770), Protocol::Raw},
        RejectCase{"random_lengths",
                   {3100, 870, 450, 2900, 1300, 700, 4100, 300, 1800, 950, 600, 2200, 310, 1500, 820, 3000, 470},
                   Protocol::Raw}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(GenericDecoder, PulseDistanceReportsBitsAndTimings)
{
    // A JVC-like code: header 8400/4200, 16 bits 0xA5C3 sent first-bit-highest, 526 us marks.
    std::vector<std::uint32_t> us = {8400, 4200};
    for (int i = 15; i >= 0; --i)
        us.insert(us.end(), {526, ((0xA5C3 >> i) & 1) ? 1574U : 526U});
    us.push_back(526);
    const DecodeResult r = decodeFrame(us);
    ASSERT_EQ(r.protocol, Protocol::PulseDistance);
    EXPECT_EQ(r.bitCount, 16U);
    EXPECT_EQ(r.bits[0], 0xA5);
    EXPECT_EQ(r.bits[1], 0xC3);
    EXPECT_EQ(r.timing.headerMarkUs, 8400U);
    EXPECT_EQ(r.timing.zeroSpaceUs, 526U);
    EXPECT_EQ(r.timing.oneSpaceUs, 1574U);
    EXPECT_EQ(r.timing.trailerMarkUs, 526U);
}

TEST(GenericDecoder, PulseWidthReportsBitsAndTimings)
{
    // Header 3000/1000, then 10 bits 0b1100101001 as marks of 500 or 1500 us, spaces 500 us.
    std::vector<std::uint32_t> us = {3000, 1000};
    for (int i = 9; i >= 0; --i) {
        us.push_back(((0x329 >> i) & 1) ? 1500 : 500);
        if (i > 0)
            us.push_back(500);
    }
    const DecodeResult r = decodeFrame(us);
    ASSERT_EQ(r.protocol, Protocol::PulseWidth);
    EXPECT_EQ(r.bitCount, 10U);
    EXPECT_EQ(r.bits[0], 0xCA);
    EXPECT_EQ(r.bits[1], 0x40);
    EXPECT_EQ(r.timing.oneMarkUs, 1500U);
    EXPECT_EQ(r.timing.zeroMarkUs, 500U);
}

// Sony frames as remotes of LIRC's database have them: recorded through a receiver that
// stretched the marks (spaces of 425 us, bits still 1200 and 1800 us long), or a pulse-width
// code of no SIRC length in Sony's timings whose header mark is just twice its ones'. A
// receiver's 60 us skew either way and a 10 % fast clock leave each reading as it is clean.
struct SonyCase
{
    const char *name;
    std::size_t bits;
    std::uint32_t value, headerMarkUs, spaceUs, zeroUs, oneUs;
    Protocol protocol;
};

TEST(Decoders, SonyFramesReadUnderSkewAndFastClockAsClean)
{
    const SonyCase cases[] = {
        {"SIRC12 short spaces", 12, 0xA91, 2570, 425, 778, 1372, Protocol::Sirc12},
        {"SIRC15 short spaces", 15, 0x540C, 2540, 430, 770, 1365, Protocol::Sirc15},
        {"SIRC20 short spaces", 20, 0x5F58B, 2550, 440, 762, 1358, Protocol::Sirc20},
        {"16-bit pulse width, mostly ones", 16, 0xF7EF, 2400, 600, 600, 1200, Protocol::PulseWidth},
    };
    const struct
    {
        const char *name;
        int markUs;
        double clock;
    } variants[] = {{"marks +60us", 60, 1.0}, {"marks -60us", -60, 1.0}, {"clock +10%", 0, 1.1}};
    for (const SonyCase &c : cases) {
        std::vector<std::uint32_t> us{c.headerMarkUs, c.spaceUs};
        for (std::size_t i = 0; i < c.bits; ++i) {
            us.push_back(((c.value >> i) & 1U) ? c.oneUs : c.zeroUs);
            if (i + 1 < c.bits)
                us.push_back(c.spaceUs);
        }
        const DecodeResult clean = decodeFrame(us);
        ASSERT_EQ(clean.protocol, c.protocol) << c.name;
        for (const auto &v : variants) {
            std::vector<std::uint32_t> bent;
            for (std::size_t i = 0; i < us.size(); ++i) {
                const int shift = i % 2 == 0 ? v.markUs : -v.markUs;
                bent.push_back(static_cast<std::uint32_t>(std::lround((static_cast<int>(us[i]) + shift) / v.clock)));
            }
            EXPECT_TRUE(decodeFrame(bent).sameCode(clean)) << c.name << ", " << v.name;
        }
    }
}

TEST(GenericDecoder, HeaderMarkShortenedByJitterIsStillTheHeader)
{
    // Sony's timings, 16 bits 0xF7EF first-bit-lowest: the header mark (2400 us, twice a one's)
    // 15 % short and one mark 15 % long. Read as the clean frame reads, not as raw.
    std::vector<std::uint32_t> us{2400, 600};
    for (int i = 0; i < 16; ++i) {
        us.push_back(((0xF7EF >> i) & 1) ? 1200 : 600);
        if (i < 15)
            us.push_back(600);
    }
    const DecodeResult clean = decodeFrame(us);
    ASSERT_EQ(clean.protocol, Protocol::PulseWidth);
    us[0] = 2040;
    us[2] = 1380;
    EXPECT_TRUE(decodeFrame(us).sameCode(clean));
}

// Two lengths whose classes jitter has brought within a gap of each other: no gap parts them
// more widely than each spreads, yet only one parting leaves every class within what 15 %
// jitter spreads one length over. The lengths are given per bit value in the order the bits
// take them; `read` says whether the frame must read as its clean form (else raw).
struct ClosePartingCase
{
    const char *name;
    bool pulseWidth;     // the marks carry the bits, else the spaces
    std::uint32_t other; // the length of the durations that carry no bits
    std::vector<bool> bits;
    std::uint32_t zeroUs, oneUs;            // clean
    std::vector<std::uint32_t> zeros, ones; // bent, taken in turn
    bool read;
};

TEST(GenericDecoder, CloseClassesReadByTheirOnlyParting)
{
    const std::vector<bool> eleven{true, false, true, true, false, false, true, false, true, false, false};
    const ClosePartingCase cases[] = {
        // Technisat's 5.1 and 7.6 ms spaces after 141 us marks, 11 bits, no header.
        {"pulse distance, 11 bits",
         false,
         141,
         eleven,
         5090,
         7590,
         {4400, 5800, 5090, 4500, 5700, 5090},
         {6500, 8700, 7590, 6600, 8600},
         true},
        {"pulse width, 11 bits",
         true,
         600,
         eleven,
         509,
         759,
         {440, 580, 509, 450, 570, 509},
         {650, 870, 759, 660, 860},
         true},
        // Evenly spread lengths part three ways within that spread: which bit 5.9 or 6.7 ms is
        // nobody can say.
        {"two partings fit",
         false,
         141,
         eleven,
         5090,
         7590,
         {5000, 5100, 5300, 5500, 5700, 5900},
         {6700, 7000, 7300, 7600, 7900},
         false},
    };
    for (const ClosePartingCase &c : cases) {
        const auto frame = [&](bool bent) {
            std::vector<std::uint32_t> us;
            std::size_t zero = 0, one = 0;
            for (std::size_t i = 0; i < c.bits.size(); ++i) {
                const std::uint32_t length = !bent       ? (c.bits[i] ? c.oneUs : c.zeroUs)
                                             : c.bits[i] ? c.ones[one++ % c.ones.size()]
                                                         : c.zeros[zero++ % c.zeros.size()];
                us.push_back(c.pulseWidth ? length : c.other);
                if (!c.pulseWidth || i + 1 < c.bits.size())
                    us.push_back(c.pulseWidth ? c.other : length);
            }
            if (!c.pulseWidth)
                us.push_back(c.other); // trailer
            return us;
        };
        const DecodeResult clean = decodeFrame(frame(false));
        ASSERT_EQ(clean.protocol, c.pulseWidth ? Protocol::PulseWidth : Protocol::PulseDistance) << c.name;
        const DecodeResult bent = decodeFrame(frame(true));
        if (c.read)
            EXPECT_TRUE(bent.sameCode(clean)) << c.name << ": " << protocolName(bent.protocol);
        else
            EXPECT_EQ(bent.protocol, Protocol::Raw) << c.name;
    }
}

TEST(GenericDecoder, FewJitteredLadderLengthsAreNoTwoLevelCode)
{
    // An XMP frame of eight symbols (nibbles 1 F 4 A 3 B 3 3 on a ladder of 760 us plus 136 us
    // a step) jittered so that its spaces fall into two tight groups: read as pulse distance it
    // would be another code than the remote's; it stays raw.
    const std::vector<std::uint32_t> spaces{986, 2520, 1239, 2332, 1168, 2256, 1168, 1168};
    std::vector<std::uint32_t> us;
    for (const std::uint32_t s : spaces)
        us.insert(us.end(), {210, s});
    us.push_back(210);
    EXPECT_EQ(decodeFrame(us).protocol, Protocol::Raw);
}

TEST(GenericDecoder, MoreBitsThanTheLimitAreRaw)
{
    std::vector<std::uint32_t> us;
    for (std::size_t i = 0; i <= kMaxGenericBits; ++i)
        us.insert(us.end(), {500, i % 3 ? 500U : 1500U});
    us.push_back(500);
    EXPECT_EQ(decodeFrame(us).protocol, Protocol::Raw);
}

struct SummaryCase
{
    const char *name;
    std::vector<Protocol> frames;
    Protocol code;
    std::size_t repeats;
    std::size_t others;
};

void PrintTo(const SummaryCase &c, std::ostream *os)
{
    *os << c.name << ": " << testing::PrintToString(c.frames);
}

class Summary : public testing::TestWithParam<SummaryCase>
{};

TEST_P(Summary, CountsRepeats)
{
    std::vector<DecodeResult> frames;
    for (const Protocol p : GetParam().frames) {
        DecodeResult r;
        r.protocol = p;
        if (p == Protocol::Nec)
            r.command = 0x08;
        frames.push_back(r);
    }
    const SignalDecode s = summarizeFrames(frames);
    EXPECT_EQ(s.code.protocol, GetParam().code);
    EXPECT_EQ(s.repeats, GetParam().repeats);
    EXPECT_EQ(s.others, GetParam().others);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Summary,
    testing::Values(
        SummaryCase{
            "nec_with_repeat_frames", {Protocol::Nec, Protocol::NecRepeat, Protocol::NecRepeat}, Protocol::Nec, 2, 0},
        SummaryCase{"repeat_lost_in_between", {Protocol::Nec, Protocol::Raw, Protocol::NecRepeat}, Protocol::Nec, 1, 1},
        SummaryCase{"only_repeat_frames_caught", {Protocol::NecRepeat, Protocol::NecRepeat}, Protocol::NecRepeat, 0, 1},
        SummaryCase{
            "sony_sent_three_times", {Protocol::Sirc12, Protocol::Sirc12, Protocol::Sirc12}, Protocol::Sirc12, 2, 0},
        SummaryCase{"noise_before_the_code", {Protocol::Raw, Protocol::Nec}, Protocol::Nec, 0, 1},
        SummaryCase{"nothing_known", {Protocol::Raw}, Protocol::Raw, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
