/*
 * Runs recordings through RxBeam and record() against a scripted port, then checks the stored
 * bytes, the returned length and the register traffic. A recording waits for a dark sample, then
 * for the first IR sample, and then takes 400000 samples, one status read each, which fill 50000
 * bytes. RxBeam's length goes in as the caller's capacity and comes out as the bytes stored,
 * without the dark bytes at the end. The script, the failure text and the environment must be set
 * before the call, and the log is read after it.
 */
#include <algorithm>
#include <chrono>
#include <vector>

#include "engine_fixture.h"
#include "param_name.h"

namespace brelo::testing {
namespace {

using namespace std::chrono_literals;

// The receiver as a recording sees it: `litSamples` of IR that must end first,
// one dark sample, the leading edge of the first burst (taken by the wait),
// then what the recording keeps.
Script scriptRecording(const std::vector<std::uint8_t> &kept, std::size_t litSamples = 0)
{
    // The two samples added before the kept bytes shift them by two bits: for kept {0x80} and no
    // lit samples the script is 0, 1, 1, 0..., so its first byte is 0x60. The engine spends those
    // two reads on its waits and has to realign the rest.
    Script script;
    script.receiver = SampleBits().add(true, litSamples).add(false).add(true).addBytes(kept).bytes();
    return script;
}

// Dark bytes except at the given indexes, each of which must be below size.
std::vector<std::uint8_t> withIrAt(std::size_t size, std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes)
{
    std::vector<std::uint8_t> all(size, 0);
    for (const auto &[index, value] : bytes) {
        all[index] = value;
    }
    return all;
}

struct RecordingCase
{
    const char *name;
    std::vector<std::uint8_t> kept;
    std::size_t litSamples;
    std::uint32_t expectedBytes;
};

void PrintTo(const RecordingCase &c, std::ostream *out)
{
    *out << c.name;
}

class Recordings : public EngineTest, public ::testing::WithParamInterface<RecordingCase>
{};

TEST_P(Recordings, KeepEverythingUpToTheLastIrSample)
{
    const RecordingCase &c = GetParam();
    backend_.script = scriptRecording(c.kept, c.litSamples);
    std::vector<std::uint8_t> data(50000, 0xEE);
    std::uint32_t length = 50000;

    ASSERT_EQ(RxBeam(data.data(), &length), 1);
    ASSERT_EQ(length, c.expectedBytes);
    // Only length bytes are compared, because kept may be longer: one case scripts 50010 bytes and
    // expects 101.
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + length, c.kept.begin()));
    EXPECT_EQ(backend_.log.valuesWritten(), (std::vector<std::uint8_t>{2, 0}));
    // The waits' reads, then exactly one read per sample.
    EXPECT_EQ(backend_.log.reads[0x379], c.litSamples + 2 + 400000);
}

// The expected length is the index of the last byte with IR, plus one. In the beyond case byte
// 50005 lies past the 50000 bytes a recording takes, so byte 100 is the last one that counts and
// the length is 101.
INSTANTIATE_TEST_SUITE_P(
    Engine, Recordings,
    ::testing::Values(RecordingCase{"LastIrInByte1234", withIrAt(1235, {{0, 0xC0}, {1234, 0x01}}), 0, 1235},
                      RecordingCase{"IrOnlyInFirstByte", {0xF0}, 0, 1},
                      RecordingCase{"BurstShorterThanOneSample", {}, 0, 0},
                      RecordingCase{"IrInTheLastSample", withIrAt(50000, {{0, 0x80}, {49999, 0x01}}), 0, 50000},
                      RecordingCase{"IrBeyondTheLastSampleIsNotTaken", withIrAt(50010, {{100, 0x10}, {50005, 0xFF}}), 0,
                                    101},
                      // Many polls before the receiver goes dark.
                      RecordingCase{"ReceiverLitWhenRecordingStarts", {0x80, 0x00, 0x40}, 10000, 3}),
    [](const auto &info) { return std::string(info.param.name); });

struct CapacityCase
{
    const char *name;
    std::uint32_t capacity;
    std::size_t recordedBytes; // trimmed length of what the receiver shows
    std::uint32_t expectedBytes;
};

void PrintTo(const CapacityCase &c, std::ostream *out)
{
    *out << c.name;
}

class Capacities : public EngineTest, public ::testing::WithParamInterface<CapacityCase>
{};

TEST_P(Capacities, StoreNoMoreThanTheCallerCanTake)
{
    const CapacityCase &c = GetParam();
    // The 0x02 in the last byte makes the trimmed length exactly recordedBytes. That count must be
    // at least 2, or the two entries would collide or the index would wrap below zero.
    const std::vector<std::uint8_t> kept = withIrAt(c.recordedBytes, {{0, 0x80}, {c.recordedBytes - 1, 0x02}});
    backend_.script = scriptRecording(kept);
    std::vector<std::uint8_t> data(60001, 0xEE); // one guard byte past the largest capacity
    std::uint32_t length = c.capacity;

    ASSERT_EQ(RxBeam(data.data(), &length), 1);
    EXPECT_EQ(length, c.expectedBytes);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + length, kept.begin()));
    // Bytes past the returned length must keep their fill value, so the engine may not clear or
    // pad the rest of the caller's buffer.
    EXPECT_TRUE(std::all_of(data.begin() + length, data.end(), [](std::uint8_t b) { return b == 0xEE; }));
    // A recording always takes all samples, whatever the capacity.
    EXPECT_EQ(backend_.log.reads[0x379], 2u + 400000);
}

// The result is the smaller of capacity and trimmed length. Smaller expects 10 although bytes 1 to
// 9 are dark, so trimming applies to the whole recording before the capacity cuts it, and the cut
// piece is not trimmed again.
INSTANTIATE_TEST_SUITE_P(Engine, Capacities,
                         ::testing::Values(CapacityCase{"Zero", 0, 1235, 0}, CapacityCase{"Smaller", 10, 1235, 10},
                                           CapacityCase{"Larger", 60000, 1235, 1235},
                                           CapacityCase{"LargerThanTheBuffer", 60000, 50000, 50000}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(EngineTest, RecordingReportsItsSamplePeriod)
{
    backend_.script = scriptRecording({0x80});
    std::uint8_t data[4];
    const Recording recording = record(data, sizeof data, 1s);
    EXPECT_EQ(recording.status, RecordStatus::Recorded);
    EXPECT_GT(recording.samplePeriodMicroseconds, 0.0);
}

struct TimeoutCase
{
    const char *name;
    bool receiverLit; // lit: the receiver never goes dark; dark: no burst comes
};

void PrintTo(const TimeoutCase &c, std::ostream *out)
{
    *out << c.name;
}

class Timeouts : public EngineTest, public ::testing::WithParamInterface<TimeoutCase>
{};

TEST_P(Timeouts, EndTheWaitsWithNothingStored)
{
    // The script holds no samples, so each read gives this one value: lit keeps the first wait
    // from ending, dark keeps the second.
    backend_.script.litAfterEnd = GetParam().receiverLit;
    ::setenv("BRELO_RX_TIMEOUT", "0.05", 1);
    std::vector<std::uint8_t> data(8, 0xEE);
    std::uint32_t length = 8;

    const auto start = std::chrono::steady_clock::now();
    // To RxBeam a timeout is a success with nothing stored, hence 1 and a length of 0. Only
    // record() tells it apart, through its status.
    ASSERT_EQ(RxBeam(data.data(), &length), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(data, std::vector<std::uint8_t>(8, 0xEE));
    EXPECT_EQ(backend_.log.valuesWritten(), (std::vector<std::uint8_t>{2, 0}));
    // Comes after the check of the writes, since a second recording adds its own writes to the
    // same log.
    EXPECT_EQ(record(data.data(), 8, 10ms).status, RecordStatus::TimedOut);
}

INSTANTIATE_TEST_SUITE_P(Engine, Timeouts,
                         ::testing::Values(TimeoutCase{"NoBurst", false}, TimeoutCase{"ReceiverAlwaysLit", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(EngineTest, SigtermWhileWaitingEndsTheRecordingAtOnce)
{
    // Reads count from 0, so the signal arrives at the eleventh. The receiver stays dark and the
    // limit is 30 seconds, so ending within 5 seconds can only come from the signal.
    backend_.script.sigtermAtRead = 10; // no burst ever comes
    std::uint8_t data[8];
    const auto start = std::chrono::steady_clock::now();
    const Recording recording = record(data, sizeof data, 30s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(recording.status, RecordStatus::Interrupted);
    EXPECT_EQ(recording.bytes, 0u);
    EXPECT_EQ(gTermsHandled, 1);
    EXPECT_EQ(backend_.log.valuesWritten(), (std::vector<std::uint8_t>{2, 0}));
    // The closing write of 0 must precede the handler, which could otherwise end the process with
    // the port still at 2.
    EXPECT_EQ(backend_.log.writesAfterSignalHandled, 0u);
}

TEST_F(EngineTest, SigtermWhileSamplingWaitsForTheEndOfTheRecording)
{
    backend_.script = scriptRecording({0xFF, 0x01});
    // Reads 0 and 1 end the waits, so read 100 falls among the samples. The full read count below
    // shows that the signal did not cut the sampling short.
    backend_.script.sigtermAtRead = 100;
    std::uint8_t data[8];
    std::uint32_t length = sizeof data;
    ASSERT_EQ(RxBeam(data, &length), 1);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(backend_.log.reads[0x379], 2u + 400000);
    EXPECT_EQ(gTermsHandled, 1);
    EXPECT_EQ(backend_.log.writesAfterSignalHandled, 0u);
}

class BadTimeLimits : public EngineTest, public ::testing::WithParamInterface<const char *>
{};

// The length must be zeroed on this failure too, so that a caller who ignores the return value
// takes no stale bytes.
TEST_P(BadTimeLimits, AreReportedBeforeThePortIsTouched)
{
    ::setenv("BRELO_RX_TIMEOUT", GetParam(), 1);
    std::uint8_t data[8];
    std::uint32_t length = sizeof data;
    EXPECT_EQ(RxBeam(data, &length), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_NE(std::string(BreloLastError()).find("BRELO_RX_TIMEOUT"), std::string::npos);
    EXPECT_TRUE(backend_.log.writes.empty());
}

INSTANTIATE_TEST_SUITE_P(Engine, BadTimeLimits, ::testing::Values("abc", "0", "-1", "5s", "1e9", "nan"),
                         [](const auto &info) { return brelo::test::textName(info.param); });

// A null buffer is an error only with a capacity above zero. With capacity 0 the recording runs as
// usual, and as the refused call wrote nothing, the 2 and 0 in the log belong to the second call
// alone.
TEST_F(EngineTest, MissingBufferIsRefusedUnlessNothingIsToBeStored)
{
    backend_.script = scriptRecording({0xF0});
    std::uint32_t length = 8;
    EXPECT_EQ(RxBeam(nullptr, &length), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_NE(std::string(BreloLastError()).find("no buffer"), std::string::npos) << BreloLastError();
    EXPECT_TRUE(backend_.log.writes.empty());

    length = 0;
    EXPECT_EQ(RxBeam(nullptr, &length), 1);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(backend_.log.valuesWritten(), (std::vector<std::uint8_t>{2, 0}));
}

TEST_F(EngineTest, UnusablePortFailsTheRecording)
{
    backend_.failure = "cannot claim /dev/parport0: the port is busy";
    std::uint8_t data[8];
    std::uint32_t length = sizeof data;
    EXPECT_EQ(RxBeam(data, &length), 0);
    EXPECT_EQ(length, 0u);
    // The backend's text must reach the caller unchanged.
    EXPECT_STREQ(BreloLastError(), backend_.failure.c_str());
    EXPECT_EQ(RxBeam(data, nullptr), 0);
}

} // namespace
} // namespace brelo::testing
