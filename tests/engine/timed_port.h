#pragma once

// A fake clock and a port whose writes take its time, so that the paced and held
// loops can be checked to the nanosecond on any machine.

#include <chrono>
#include <cstdint>
#include <vector>

#include "engine/port.h"

namespace brelo::testing {

// A clock that moves only when the port is written or the clock is read, so
// the paced loop can be checked to the nanosecond on any machine.
struct FakeClock
{
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<FakeClock>;
    static constexpr bool is_steady = true;

    static inline std::int64_t nowNs = 0;
    static inline std::int64_t readCostNs = 0;
    static time_point now()
    {
        nowNs += readCostNs;
        return time_point(duration(nowNs));
    }
};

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
