// Whether two frames of a code no decoder knows are the same code: their marks and spaces
// compared one by one, for a receiver that names what it hears by the recordings it has.
#pragma once

#include <cstdint>
#include <span>

namespace brelo::signal {

// True when both frames (microseconds, mark first) have as many durations and each of `heard`
// is within the decoders' timing tolerance of the same one of `recorded`.
bool sameTimings(std::span<const std::uint32_t> heard, std::span<const std::uint32_t> recorded);

} // namespace brelo::signal
