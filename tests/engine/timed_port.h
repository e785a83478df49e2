#pragma once

// A port whose writes take the fake clock's time, so that the paced and held
// loops can be checked to the nanosecond on any machine.

#include <cstdint>
#include <vector>

#include "engine/port.h"
#include "fake_clock.h"

namespace brelo::testing {

struct Write
{
    std::int64_t atNs;
    std::uint8_t value;
};

// A port whose writes take writeCostNs of the fake clock's time.
struct TimedPort
{
    std::int64_t writeCostNs = 0;
    std::vector<Write> writes;

    std::uint8_t readStatus() { return kReceiverMask; }
    void writeData(std::uint8_t value)
    {
        writes.push_back({FakeClock::nowNs, value});
        FakeClock::nowNs += writeCostNs;
    }
};

} // namespace brelo::testing
