/*
 * Plays packed samples through TxBeam and checks the port writes that result. Each byte gives
 * eight writes, high bit first, and one closing 0 turns the emitter off. The tests set up backend_
 * (its script or failure) before the call and afterwards read backend_.log, which holds register
 * and value pairs in order. The cases cover length limits, input overlapping the engine's own
 * sample buffer, a signal during playback, and refused calls.
 */
#include <cstring>
#include <numeric>
#include <vector>

#include "engine_fixture.h"

namespace brelo::testing {
namespace {

struct PlaybackCase
{
    const char *name;
    std::vector<std::uint8_t> data;
    // Passed to TxBeam separately from data.size(), so a case can ask for fewer bytes than it
    // holds.
    std::uint32_t length;
    std::vector<std::uint8_t> writes; // values on the data register, in order
};

void PrintTo(const PlaybackCase &c, std::ostream *out)
{
    *out << c.name;
}

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> all;
    for (const auto &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

class PlaybackWrites : public EngineTest, public ::testing::WithParamInterface<PlaybackCase>
{};

TEST_P(PlaybackWrites, WritesOneValuePerSampleThenZero)
{
    const PlaybackCase &c = GetParam();
    EXPECT_EQ(TxBeam(c.data.data(), c.length), 1);
    EXPECT_EQ(backend_.log.valuesWritten(), c.writes);
    // On the default port every write must go to data register 0x378, the closing 0 included.
    for (const auto &write : backend_.log.writes) {
        EXPECT_EQ(write.first, 0x378);
    }
    EXPECT_TRUE(backend_.log.reads.empty());
}

// 0xA0 is 1010 0000, so it writes 1 0 1 0 0 0 0 0 and then the closing 0. Length 0 still writes
// that 0.
INSTANTIATE_TEST_SUITE_P(Engine, PlaybackWrites,
                         ::testing::Values(PlaybackCase{"A0", {0xA0}, 1, {1, 0, 1, 0, 0, 0, 0, 0, 0}},
                                           PlaybackCase{"FirstAndLastSample",
                                                        {0x80, 0x00, 0x01},
                                                        3,
                                                        concat({{1}, std::vector<std::uint8_t>(22, 0), {1, 0}})},
                                           PlaybackCase{"AllOn", {0xFF}, 1, {1, 1, 1, 1, 1, 1, 1, 1, 0}},
                                           PlaybackCase{"Nothing", {}, 0, {0}},
                                           PlaybackCase{
                                               "LengthShorterThanData", {0x01, 0xFF}, 1, {0, 0, 0, 0, 0, 0, 0, 1, 0}}),
                         [](const auto &info) { return std::string(info.param.name); });

// Lengths beyond the buffer, including one a signed caller would pass as -1.
class OverlongPlayback : public EngineTest, public ::testing::WithParamInterface<std::uint32_t>
{};

TEST_P(OverlongPlayback, PlaysTheFirst50000Bytes)
{
    std::vector<std::uint8_t> data(50001, 0xA0);
    // Index 50000 is the 50001st byte, the first one past the limit.
    data[50000] = 0xFF; // must not play
    ASSERT_EQ(TxBeam(data.data(), GetParam()), 1);
    const std::vector<std::uint8_t> writes = backend_.log.valuesWritten();
    // 50000 bytes of 8 samples make 400000 writes, plus the closing 0. Asserting the size first
    // keeps the indexing below in range.
    ASSERT_EQ(writes.size(), 400001u);
    for (std::size_t i = 0; i < 400000; ++i) {
        // 0xA0 has bits 0 and 2 set, counted from the high end, so those two positions in each
        // group of eight are 1.
        ASSERT_EQ(writes[i], (i % 8 == 0 || i % 8 == 2) ? 1 : 0) << "sample " << i;
    }
    EXPECT_EQ(writes.back(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engine, OverlongPlayback, ::testing::Values(50001u, 0xFFFFFFFFu),
                         [](const auto &info) { return "Length" + std::to_string(info.param); });

TEST_F(EngineTest, PlayingTheSampleBufferItselfLeavesItUnchanged)
{
    const auto buffer = sampleBuffer();
    std::iota(buffer.begin(), buffer.end(), std::uint8_t{0});
    // A copy, because buffer is a view of the engine's memory and would show any change made by
    // playback.
    const std::vector<std::uint8_t> before(buffer.begin(), buffer.end());

    ASSERT_EQ(TxBeam(buffer.data(), 2), 1);
    EXPECT_EQ(backend_.log.valuesWritten(),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), buffer.begin()));
}

TEST_F(EngineTest, PlayingFromInsideTheSampleBufferCopiesSafely)
{
    const auto buffer = sampleBuffer();
    std::fill(buffer.begin(), buffer.end(), 0);
    buffer[1] = 0x80;
    buffer[2] = 0x01;
    // Source and destination overlap by all but one byte.
    ASSERT_EQ(TxBeam(buffer.data() + 1, 2), 1);
    EXPECT_EQ(backend_.log.valuesWritten(), concat({{1}, std::vector<std::uint8_t>(14, 0), {1, 0}}));
    // The two bytes played now sit at the start of the buffer. A forward or backward copy that
    // overwrote its source early would lose one of them.
    EXPECT_EQ(buffer[0], 0x80);
    EXPECT_EQ(buffer[1], 0x01);
}

TEST_F(EngineTest, SigtermDuringPlaybackIsHandledAfterTheEmitterIsOff)
{
    // Raised partway through: 500 bytes make 4000 sample writes and a closing 0. All 4001 must
    // still appear, with the handler run once and nothing written after it.
    backend_.script.sigtermAtWrite = 1000;
    const std::vector<std::uint8_t> data(500, 0xFF);
    ASSERT_EQ(TxBeam(data.data(), 500), 1);
    EXPECT_EQ(gTermsHandled, 1);
    EXPECT_EQ(backend_.log.writesAfterSignalHandled, 0u);
    EXPECT_EQ(backend_.log.writes.size(), 4001u);
    EXPECT_EQ(backend_.log.writes.back().second, 0);
}

TEST_F(EngineTest, UnusablePortIsReportedAsFailure)
{
    backend_.failure = "cannot open /dev/parport0: permission denied; add the user to group lp";
    const std::uint8_t data[] = {0xA0};
    EXPECT_EQ(TxBeam(data, 1), 0);
    EXPECT_STREQ(BreloLastError(), backend_.failure.c_str());
    EXPECT_EQ(PlayOnPort1(data, 1), 0);

    // The failure must not stick: the same call works as soon as the port does.
    backend_.failure.clear();
    EXPECT_EQ(TxBeam(data, 1), 1);
    EXPECT_STREQ(BreloLastError(), "");
}

TEST_F(EngineTest, MissingDataIsRefusedUnlessNothingIsToBePlayed)
{
    // A null pointer with a nonzero length fails before any write, while null with length 0 counts
    // as an empty playback and writes just the closing 0.
    EXPECT_EQ(TxBeam(nullptr, 4), 0);
    EXPECT_TRUE(backend_.log.writes.empty());
    EXPECT_EQ(TxBeam(nullptr, 0), 1);
    EXPECT_EQ(backend_.log.valuesWritten(), std::vector<std::uint8_t>{0});
}

} // namespace
} // namespace brelo::testing
