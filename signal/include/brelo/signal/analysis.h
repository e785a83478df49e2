// Marks, spaces, frames and carrier of a recorded signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brelo/signal/samples.h"

namespace brelo::signal {

// Gaps inside a carrier burst are shorter than this: a 30-60 kHz carrier has cycles of
// 17-33 us, while no consumer protocol sends a space under about 200 us.
inline constexpr double kCarrierGapMaxUs = 60.0;
// A mark made of fewer carrier pulses than this on average is a demodulated mark with dropouts.
inline constexpr double kCarrierMinPulsesPerMark = 4.0;
// Marks or spaces shorter than this are noise (a spike or a dropout of the receiver).
inline constexpr double kGlitchMaxUs = 80.0;
// A space at least this long ends a frame. The longest space inside a frame of the common
// protocols is NEC's 4.5 ms header space; their frame gaps are 20 ms and more.
inline constexpr double kFrameGapMinUs = 10000.0;

struct Carrier
{
    bool present = false;     // false: the receiver demodulated the signal
    double frequencyHz = 0.0; // 0 when absent
    double dutyCycle = 0.0;   // IR-on share of one cycle, 0..1; 0 when absent
    std::size_t pulses = 0;   // carrier pulses seen
};

// One frame: durations [first, first + count) of Analysis::durations, mark first, mark last.
struct Frame
{
    std::size_t first = 0;
    std::size_t count = 0;
    std::uint32_t gapAfterSamples = 0; // the space that ends it; 0 for the last frame
};

struct Analysis
{
    double samplePeriodUs = 0.0;
    std::uint64_t totalSamples = 0;
    Carrier carrier;
    // Mark, space, mark, ..., mark, in samples; empty for a signal without IR.
    std::vector<std::uint32_t> durations;
    std::vector<Frame> frames;
    std::uint32_t leadingSilenceSamples = 0;  // before the first mark
    std::uint32_t trailingSilenceSamples = 0; // after the last mark
    std::size_t glitchesRemoved = 0;          // noise runs folded into their neighbours

    std::size_t markCount() const { return (durations.size() + 1) / 2; }
    std::span<const std::uint32_t> frameDurations(const Frame &frame) const
    {
        return std::span<const std::uint32_t>(durations).subspan(frame.first, frame.count);
    }
};

// Finds the carrier (if the receiver recorded one), folds it into marks, drops noise
// and splits the result into frames. samplePeriodUs must be > 0.
Analysis analyze(SampleView samples, double samplePeriodUs);
Analysis analyzeRuns(std::span<const Run> runs, double samplePeriodUs);

// Converts durations between samples and microseconds by rounding the running total,
// so that long signals do not drift.
std::vector<std::uint32_t> samplesToMicroseconds(std::span<const std::uint32_t> samples, double samplePeriodUs);

// Result of turning microseconds into samples.
struct SampleConversion
{
    std::vector<std::uint32_t> samples;
    std::string error; // set when a duration would vanish at this period
};
SampleConversion microsecondsToSamples(std::span<const std::uint32_t> microseconds, double samplePeriodUs);

// Options for turning mark/space durations (samples, mark first) back into sample runs.
struct Modulation
{
    double frequencyHz = 0.0; // 0: plain marks, as a demodulating receiver records them
    double dutyCycle = 1.0 / 3.0;
};
// Runs for the durations; with a carrier, each mark becomes pulses that start with the mark
// and whose last pulse ends with it, so analyze() finds the same marks again.
std::vector<Run> durationsToRuns(std::span<const std::uint32_t> durations, double samplePeriodUs,
                                 const Modulation &modulation);

} // namespace brelo::signal
