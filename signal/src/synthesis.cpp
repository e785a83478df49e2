#include "brelo/signal/synthesis.h"

#include <cmath>
#include <cstdio>

namespace brelo::signal {

std::optional<SynthesizedSignal> synthesizeSignal(std::span<const std::uint32_t> durationsUs,
                                                  std::uint32_t trailingGapUs, double periodUs,
                                                  const Modulation &modulation, std::string *error,
                                                  SynthesisFault *fault)
{
    const auto refuse = [&](SynthesisFault kind, std::string message) -> std::optional<SynthesizedSignal> {
        *error = std::move(message);
        if (fault)
            *fault = kind;
        return std::nullopt;
    };
    if (durationsUs.empty() || durationsUs.size() % 2 == 0)
        return refuse(SynthesisFault::NotMarkFirstAndLast, "a signal starts and ends with a mark");
    if (modulation.frequencyHz > 0 && 1e6 / modulation.frequencyHz / periodUs < 2.0) {
        char text[160];
        std::snprintf(text, sizeof text, "a %.1f kHz carrier needs samples shorter than %.1f us",
                      modulation.frequencyHz / 1000, 1e6 / modulation.frequencyHz / 2);
        return refuse(SynthesisFault::CarrierTooFast, text);
    }
    const SampleConversion samples = microsecondsToSamples(durationsUs, periodUs);
    if (!samples.error.empty())
        return refuse(SynthesisFault::SampleConversion, samples.error);
    // Known before any sample is laid out: a few durations of hours with a carrier would
    // otherwise build gigabytes of pulses only to be refused.
    std::uint64_t used = 0;
    for (const std::uint32_t d : samples.samples)
        used += d;
    if (used > kMaxSamples) {
        std::uint64_t totalUs = 0;
        for (const std::uint32_t d : durationsUs)
            totalUs += d;
        char text[300];
        std::snprintf(text, sizeof text,
                      "the signal lasts %.1f ms, which takes %llu bytes at %g us per sample; a signal file holds at "
                      "most %zu bytes (%.1f ms)",
                      totalUs / 1000.0, static_cast<unsigned long long>((used + kSamplesPerByte - 1) / kSamplesPerByte),
                      periodUs, kMaxSignalBytes, kMaxSamples * periodUs / 1000);
        return refuse(SynthesisFault::TooLong, text);
    }
    SynthesizedSignal out;
    out.runs = durationsToRuns(samples.samples, periodUs, modulation);
    // Whole bytes: the silence fills the last byte and may not make the file overflow.
    const std::uint64_t room = kMaxSamples - used;
    const auto gap = std::min<std::uint64_t>(room, static_cast<std::uint64_t>(std::llround(trailingGapUs / periodUs)));
    if (gap > 0)
        out.runs.push_back(Run{false, static_cast<std::uint32_t>(gap)});
    out.bytes = packRuns(out.runs);
    return out;
}

} // namespace brelo::signal
