#include "brelo/signal/timing_match.h"

#include "protocol_timing.h"

namespace brelo::signal {

bool sameTimings(std::span<const std::uint32_t> heard, std::span<const std::uint32_t> recorded)
{
    if (heard.size() != recorded.size() || heard.empty())
        return false;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        if (!near(heard[i], recorded[i]))
            return false;
    }
    return true;
}

} // namespace brelo::signal
