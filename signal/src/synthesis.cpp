#include "brelo/signal/synthesis.h"

#include <cmath>
#include <cstdio>

namespace brelo::signal {

std::optional<SynthesizedSignal> synthesizeSignal(std::span<const std::uint32_t> durationsUs,
                                                  std::uint32_t trailingGapUs, double periodUs,
                                                  const Modulation &modulation, std::string *error)
{
    if (durationsUs.empty() || durationsUs.size() % 2 == 0) {
        *error = "a signal starts and ends with a mark";
        return std::nullopt;
    }
    if (modulation.frequencyHz > 0 && 1e6 / modulation.frequencyHz / periodUs < 2.0) {
        char text[160];
        std::snprintf(text, sizeof text, "a %.1f kHz carrier needs samples shorter than %.1f us",
                      modulation.frequencyHz / 1000, 1e6 / modulation.frequencyHz / 2);
        *error = text;
        return std::nullopt;
    }
    const SampleConversion samples = microsecondsToSamples(durationsUs, periodUs);
    if (!samples.error.empty()) {
        *error = samples.error;
        return std::nullopt;
    }
    SynthesizedSignal out;
    out.runs = durationsToRuns(samples.samples, periodUs, modulation);
    std::uint64_t used = 0;
    for (const Run &run : out.runs)
        used += run.samples;
    if (used > kMaxSamples) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the signal lasts %.1f ms, more than a signal file holds at %g us per sample (%.1f ms)",
                      used * periodUs / 1000, periodUs, kMaxSamples * periodUs / 1000);
        *error = text;
        return std::nullopt;
    }
    // Whole bytes: the silence fills the last byte and may not make the file overflow.
    const std::uint64_t room = kMaxSamples - used;
    const auto gap = std::min<std::uint64_t>(room, static_cast<std::uint64_t>(std::llround(trailingGapUs / periodUs)));
    if (gap > 0)
        out.runs.push_back(Run{false, static_cast<std::uint32_t>(gap)});
    out.bytes = packRuns(out.runs);
    return out;
}

} // namespace brelo::signal
