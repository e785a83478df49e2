// The nominal timings of the known protocols, and the timing error their decoders accept.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace brelo::signal {

// Nominal timings in microseconds: the one table per protocol that its decoder, its encoder
// and its descriptor (carrier, frame period) all read, so what is sent and what is
// recognised cannot drift apart.
struct PulseDistanceTiming
{
    std::uint32_t headerMarkUs, headerSpaceUs, bitMarkUs, zeroSpaceUs, oneSpaceUs;
    std::uint32_t repeatSpaceUs; // NEC's "key still held" frame: header mark, this space, a bit mark
    std::uint32_t framePeriodUs; // start to start while a key is held
    std::uint32_t carrierHz;
};
constexpr PulseDistanceTiming kNecTiming{9000, 4500, 560, 560, 1690, 2250, 108000, 38000};
constexpr PulseDistanceTiming kSamsungTiming{4500, 4500, 560, 560, 1690, 0, 108000, 38000};
// Sony: a header of four units, then per bit a mark of one (0) or two (1) units and a space of one.
struct SircTiming
{
    std::uint32_t unitUs, headerUnits, framePeriodUs, carrierHz;
};
constexpr SircTiming kSircTiming{600, 4, 45000, 40000};
// Philips bi-phase: half-bit units; RC6's leader is 6 units of IR and 2 of silence.
struct BiphaseTiming
{
    std::uint32_t unitUs, leaderMarkUnits, leaderSpaceUnits, framePeriodUs, carrierHz;
};
// RC5 repeats every 64 bits: 128 half-bit units.
constexpr BiphaseTiming kRc5Timing{889, 0, 0, 128 * 889, 36000};
constexpr BiphaseTiming kRc6Timing{444, 6, 2, 106667, 36000};

// Real receivers stretch marks and shrink spaces by up to ~100 us and remotes drift by
// tens of percent; LIRC allows 30 % plus 100 us. Do the same, slightly wider.
constexpr double kRelativeTolerance = 0.35;
constexpr double kAbsoluteToleranceUs = 100.0;

inline bool near(std::uint32_t us, double nominalUs)
{
    const double slack = std::max(nominalUs * kRelativeTolerance, kAbsoluteToleranceUs);
    return std::fabs(static_cast<double>(us) - nominalUs) <= slack;
}

inline bool withinRatio(double us, double nominalUs, double ratio)
{
    return us >= nominalUs / ratio && us <= nominalUs * ratio;
}

} // namespace brelo::signal
