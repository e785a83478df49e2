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

// Why synthesizeSignal() refused, for callers that add a remedy of their own to its message.
enum class SynthesisFault {
    NotMarkFirstAndLast,
    CarrierTooFast,   // the carrier needs samples shorter than the period
    SampleConversion, // a duration vanishes at the period, or is too long for it
    TooLong,          // the marks and spaces alone take more than a signal file holds
};

// Samples every periodUs for durationsUs (mark first, mark last) followed by trailingGapUs of
// silence; the silence is shortened where the file would otherwise be too long. With a
// carrier in modulation, marks become carrier pulses. Returns nullopt, sets *error to the
// cause and, when fault is given, *fault to its kind, when a duration vanishes at this period,
// the carrier is too fast for it, or the marks alone do not fit a signal file. The length is
// checked before any sample is laid out, so durations of hours cost no memory.
std::optional<SynthesizedSignal> synthesizeSignal(std::span<const std::uint32_t> durationsUs,
                                                  std::uint32_t trailingGapUs, double periodUs,
                                                  const Modulation &modulation, std::string *error,
                                                  SynthesisFault *fault = nullptr);

} // namespace brelo::signal
