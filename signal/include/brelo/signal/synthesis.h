// Signal files made from marks and spaces in microseconds, as the player sends them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brelo/signal/analysis.h"
#include "brelo/signal/samples.h"

namespace brelo::signal {

struct SynthesizedSignal
{
    std::vector<Run> runs;           // the samples in run-length form
    std::vector<std::uint8_t> bytes; // packed, at most kMaxSignalBytes
};

// Samples every periodUs for durationsUs (mark first, mark last) followed by trailingGapUs of
// silence; the silence is shortened where the file would otherwise be too long. With a
// carrier in modulation, marks become carrier pulses. Returns nullopt and sets *error when a
// duration vanishes at this period, the carrier is too fast for it, or the marks alone do not
// fit a signal file.
std::optional<SynthesizedSignal> synthesizeSignal(std::span<const std::uint32_t> durationsUs,
                                                  std::uint32_t trailingGapUs, double periodUs,
                                                  const Modulation &modulation, std::string *error);

} // namespace brelo::signal
