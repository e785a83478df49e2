#pragma once

// A clock that moves only when a test (or a benchmark) moves it, or by
// readCostNs at each read, so that loops on it can be checked to the
// nanosecond on any machine.

#include <chrono>
#include <cstdint>

namespace brelo::testing {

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

} // namespace brelo::testing
