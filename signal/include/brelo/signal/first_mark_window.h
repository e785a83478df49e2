// Decoding a frame whose first mark is known only within a window. A receiver
// that polls while idle sees IR begin somewhere between its last dark read and
// its first lit one; it places the start halfway, which is right on average
// but off by up to half the read-to-read time, and a poll the system delayed
// can make that more than a short first mark (RC5's 889 us) tolerates.
#pragma once

#include <cstdint>
#include <span>

#include "brelo/signal/protocols.h"

namespace brelo::signal {

// No remote's first mark is longer (NEC's 9 ms leader with the decoders'
// tolerance is about 12 ms); longer lengths are not tried.
inline constexpr std::uint32_t kLongestFirstMarkUs = 16'000;
// The step between the first-mark lengths tried: well under the decoders'
// tolerance of the shortest first mark (100 us either side at least).
inline constexpr std::uint32_t kFirstMarkStepUs = 20;

// How far a remote's first mark may lie from its protocol's nominal one (the
// remote's own clock, the receiver module lengthening marks): the larger of
// a share of it and a length.
inline constexpr double kFirstMarkDriftShare = 0.10;
inline constexpr double kFirstMarkDriftUs = 100.0;

struct FirstMarkDecode
{
    DecodeResult decoded;
    std::uint32_t firstMarkUs = 0; // the first mark's length the result stands for
};

// us: one frame in microseconds, mark first, us[0] the first mark's middle
// estimate; its true length lies within us[0] +- spreadUs / 2. With a spread
// under two steps, decodes as decodeFrame() does. Otherwise tries the first
// mark across the window and takes a known protocol's code only when it is
// the one code read there whose nominal first mark the window holds (or,
// when none does, the one within the drift above of it), or whose other
// durations lie much closer to its nominal ones than any other such code's;
// the first mark is then that nominal one, kept within the window. When no code or more than one fits, the result names
// no known protocol: decodeFrame()'s generic reading of us as it is, or Raw where that reading was a known code. Never
// a code the window makes ambiguous. Empty us: Raw.
FirstMarkDecode decodeWithFirstMarkWithin(std::span<const std::uint32_t> us, std::uint32_t spreadUs);

} // namespace brelo::signal
