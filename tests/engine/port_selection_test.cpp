/*
 * Checks which I/O registers the engine touches after a port is chosen. IRSetPort returns the port
 * number it accepted or 0 when it refuses, and the choice holds for later TxBeam and RxBeam calls.
 * The tests reduce the backend's log to sets of register addresses: 0x378 is port 1's data
 * register, 0x278 is port 2's, and 0x279 is port 2's status register.
 */
#include <climits>
#include <set>

#include "engine_fixture.h"
#include "param_name.h"

namespace brelo::testing {
namespace {

std::set<std::uint16_t> registersWritten(const PortLog &log)
{
    // Comparing with a one-element set proves both that something was written and that no other
    // register was.
    std::set<std::uint16_t> registers;
    for (const auto &write : log.writes) {
        registers.insert(write.first);
    }
    return registers;
}

std::set<std::uint16_t> registersRead(const PortLog &log)
{
    std::set<std::uint16_t> registers;
    for (const auto &read : log.reads) {
        registers.insert(read.first);
    }
    return registers;
}

class RefusedPort : public EngineTest, public ::testing::WithParamInterface<std::int32_t>
{};

TEST_P(RefusedPort, ReturnsZeroAndKeepsTheChoice)
{
    // Starts from port 2, not the default, so that falling back to port 1 would show up as 0x378.
    ASSERT_EQ(IRSetPort(2), 2);
    EXPECT_EQ(IRSetPort(GetParam()), 0);
    const std::uint8_t data[] = {0x80};
    ASSERT_EQ(TxBeam(data, 1), 1);
    EXPECT_EQ(registersWritten(backend_.log), std::set<std::uint16_t>{0x278});
}

INSTANTIATE_TEST_SUITE_P(Engine, RefusedPort, ::testing::Values(0, 3, -1, INT_MIN, INT_MAX),
                         [](const auto &info) { return "Port" + brelo::test::numberName(info.param); });

TEST_F(EngineTest, SecondPortIsUsedForPlaybackAndRecording)
{
    ASSERT_EQ(IRSetPort(2), 2);
    const std::uint8_t data[] = {0x80};
    ASSERT_EQ(TxBeam(data, 1), 1);
    backend_.script.receiver = SampleBits().add(false).add(true, 9).bytes();
    std::uint8_t recorded[4] = {};
    // Holds the buffer's size going in and the number of recorded bytes coming out.
    std::uint32_t length = sizeof recorded;
    ASSERT_EQ(RxBeam(recorded, &length), 1);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(registersWritten(backend_.log), std::set<std::uint16_t>{0x278});
    EXPECT_EQ(registersRead(backend_.log), std::set<std::uint16_t>{0x279});
}

TEST_F(EngineTest, PlayOnPort1SwitchesBackToTheFirstPort)
{
    ASSERT_EQ(IRSetPort(2), 2);
    const std::uint8_t data[] = {0x80};
    ASSERT_EQ(PlayOnPort1(data, 1), 1);
    // A plain TxBeam after PlayOnPort1 must also use port 1; returning to port 2 would add 0x278
    // to the set.
    ASSERT_EQ(TxBeam(data, 1), 1);
    EXPECT_EQ(registersWritten(backend_.log), std::set<std::uint16_t>{0x378});
    EXPECT_EQ(IRSetPort(1), 1);
}

} // namespace
} // namespace brelo::testing
