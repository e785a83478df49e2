#include "brelo/signal/analysis.h"

#include <algorithm>
#include <cmath>

namespace brelo::signal {
namespace {

double toUs(std::uint64_t samples, double periodUs)
{
    return static_cast<double>(samples) * periodUs;
}

// Finds a carrier in the IR runs and measures it. Inside a burst the receiver shows the
// carrier's cycles as on/off pairs only a few tens of microseconds long.
Carrier findCarrier(std::span<const Run> runs, double periodUs)
{
    Carrier carrier;
    std::size_t shortGaps = 0;
    std::size_t longGaps = 0;
    // Cycle lengths from one pulse start to the next inside a burst, and the on-time of those pulses.
    std::uint64_t cycleSamples = 0;
    std::uint64_t cycleOnSamples = 0;
    std::size_t cycles = 0;
    for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
        if (runs[i].ir)
            continue;
        if (toUs(runs[i].samples, periodUs) <= kCarrierGapMaxUs) {
            ++shortGaps;
            cycleSamples += runs[i - 1].samples + runs[i].samples;
            cycleOnSamples += runs[i - 1].samples;
            ++cycles;
        } else {
            ++longGaps;
        }
    }
    const double marks = static_cast<double>(longGaps + 1);
    const double pulsesPerMark = static_cast<double>(shortGaps + longGaps + 1) / marks;
    if (shortGaps < 8 || pulsesPerMark < kCarrierMinPulsesPerMark || cycles == 0)
        return carrier;
    carrier.present = true;
    carrier.pulses = shortGaps + longGaps + 1;
    const double meanCycleUs = toUs(cycleSamples, periodUs) / static_cast<double>(cycles);
    carrier.frequencyHz = 1e6 / meanCycleUs;
    carrier.dutyCycle = static_cast<double>(cycleOnSamples) / static_cast<double>(cycleSamples);
    return carrier;
}

// Folds runs that are too short to be IR code into their neighbours. A short run inside
// the signal joins the runs on both sides; a short mark at either end is dropped. The
// shortest go first: a dropout of a few microseconds 40 us into a mark leaves a 40 us piece
// that is no glitch but part of the mark, and folding the piece instead would move 40 us of
// the mark into the space before it.
std::vector<Run> dropGlitches(std::vector<Run> runs, double periodUs, std::size_t *removed)
{
    auto isGlitch = [&](const Run &run) { return toUs(run.samples, periodUs) < kGlitchMaxUs; };
    std::vector<Run> out;
    // The passes fold glitches inside the signal; a clean recording has none there and is
    // spared them, each of which copies every run.
    const bool inside = runs.size() > 2 && std::any_of(runs.begin() + 1, runs.end() - 1, isGlitch);
    if (inside)
        out.reserve(runs.size());
    // Each pass but the last folds every glitch no longer than the run before it and shorter
    // than the one after it; the last folds what is left (equal neighbours), in order.
    for (bool folded = inside, last = !inside; folded || !last;) {
        last = !folded;
        folded = false;
        out.clear();
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const Run &run = runs[i];
            const bool interior = !out.empty() && i + 1 < runs.size();
            if (interior && isGlitch(run)
                && (last || (run.samples <= out.back().samples && run.samples < runs[i + 1].samples))) {
                out.back().samples += run.samples + runs[i + 1].samples;
                ++*removed;
                ++i;
                folded = true;
                continue;
            }
            out.push_back(run);
        }
        std::swap(runs, out);
    }
    out = std::move(runs);
    // Ends: a short mark that begins or ends the signal is silence with a spike.
    if (out.size() >= 2 && out.front().ir && isGlitch(out.front())) {
        out[1].samples += out.front().samples;
        out.erase(out.begin());
        ++*removed;
    }
    if (out.size() >= 2 && out.back().ir && isGlitch(out.back())) {
        out[out.size() - 2].samples += out.back().samples;
        out.pop_back();
        ++*removed;
    }
    if (out.size() == 1 && out.front().ir && isGlitch(out.front())) {
        out.front().ir = false;
        ++*removed;
    }
    return out;
}

// Joins neighbouring runs of one level and drops empty runs, in place; the samples of all runs.
std::uint64_t mergeRuns(std::vector<Run> &runs)
{
    std::uint64_t total = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Run run = runs[i];
        total += run.samples;
        if (run.samples == 0)
            continue;
        if (kept > 0 && runs[kept - 1].ir == run.ir)
            runs[kept - 1].samples += run.samples;
        else
            runs[kept++] = run;
    }
    runs.resize(kept);
    return total;
}

Analysis analyzeOwnRuns(std::vector<Run> runs, double samplePeriodUs)
{
    Analysis analysis;
    analysis.samplePeriodUs = samplePeriodUs;
    analysis.totalSamples = mergeRuns(runs);

    analysis.carrier = findCarrier(runs, samplePeriodUs);
    if (analysis.carrier.present) {
        // Carrier gaps become part of the mark they sit in.
        std::vector<Run> marks;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const bool carrierGap = !runs[i].ir && i > 0 && i + 1 < runs.size()
                                    && toUs(runs[i].samples, samplePeriodUs) <= kCarrierGapMaxUs;
            const bool ir = runs[i].ir || carrierGap;
            if (!marks.empty() && marks.back().ir == ir)
                marks.back().samples += runs[i].samples;
            else
                marks.push_back(Run{ir, runs[i].samples});
        }
        runs = std::move(marks);
    }

    runs = dropGlitches(std::move(runs), samplePeriodUs, &analysis.glitchesRemoved);

    std::size_t begin = 0;
    std::size_t end = runs.size();
    if (begin < end && !runs[begin].ir)
        analysis.leadingSilenceSamples = runs[begin++].samples;
    if (begin < end && !runs[end - 1].ir)
        analysis.trailingSilenceSamples = runs[--end].samples;
    analysis.durations.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i)
        analysis.durations.push_back(runs[i].samples);

    const double gapSamples = kFrameGapMinUs / samplePeriodUs;
    Frame frame;
    for (std::size_t i = 0; i < analysis.durations.size(); ++i) {
        const bool space = i % 2 == 1;
        if (space && static_cast<double>(analysis.durations[i]) >= gapSamples) {
            frame.count = i - frame.first;
            frame.gapAfterSamples = analysis.durations[i];
            analysis.frames.push_back(frame);
            frame = Frame{i + 1, 0, 0};
        }
    }
    if (!analysis.durations.empty()) {
        frame.count = analysis.durations.size() - frame.first;
        analysis.frames.push_back(frame);
    }
    return analysis;
}

} // namespace

Analysis analyze(SampleView samples, double samplePeriodUs)
{
    return analyzeOwnRuns(toRuns(samples), samplePeriodUs);
}

Analysis analyzeRuns(std::span<const Run> runs, double samplePeriodUs)
{
    return analyzeOwnRuns(std::vector<Run>(runs.begin(), runs.end()), samplePeriodUs);
}

std::vector<std::uint32_t> samplesToMicroseconds(std::span<const std::uint32_t> samples, double samplePeriodUs)
{
    std::vector<std::uint32_t> out;
    out.reserve(samples.size());
    std::uint64_t totalSamples = 0;
    double previousEdge = 0.0;
    for (const std::uint32_t count : samples) {
        totalSamples += count;
        const double edge = std::round(static_cast<double>(totalSamples) * samplePeriodUs);
        out.push_back(static_cast<std::uint32_t>(std::max(1.0, edge - previousEdge)));
        previousEdge = edge;
    }
    return out;
}

SampleConversion microsecondsToSamples(std::span<const std::uint32_t> microseconds, double samplePeriodUs)
{
    SampleConversion result;
    result.samples.reserve(microseconds.size());
    std::uint64_t totalUs = 0;
    std::uint64_t previousEdge = 0;
    for (std::size_t i = 0; i < microseconds.size(); ++i) {
        totalUs += microseconds[i];
        const auto edge = static_cast<std::uint64_t>(std::llround(static_cast<double>(totalUs) / samplePeriodUs));
        if (edge <= previousEdge) {
            result.error = std::string(i % 2 == 0 ? "a mark" : "a space") + " of " + std::to_string(microseconds[i])
                           + " us is shorter than one sample (" + std::to_string(samplePeriodUs) + " us)";
            result.samples.clear();
            return result;
        }
        if (edge - previousEdge > UINT32_MAX) {
            result.error = "a duration of " + std::to_string(microseconds[i]) + " us is too long";
            result.samples.clear();
            return result;
        }
        result.samples.push_back(static_cast<std::uint32_t>(edge - previousEdge));
        previousEdge = edge;
    }
    return result;
}

std::vector<Run> durationsToRuns(std::span<const std::uint32_t> durations, double samplePeriodUs,
                                 const Modulation &modulation)
{
    std::vector<Run> runs;
    const double cycle = modulation.frequencyHz > 0.0 ? 1e6 / modulation.frequencyHz / samplePeriodUs : 0.0;
    for (std::size_t i = 0; i < durations.size(); ++i) {
        const std::uint32_t length = durations[i];
        const bool mark = i % 2 == 0;
        // A carrier needs at least two samples a cycle to show as pulses.
        if (!mark || cycle < 2.0) {
            runs.push_back(Run{mark, length});
            continue;
        }
        const auto onSamples = static_cast<std::uint32_t>(
            std::clamp(std::lround(cycle * modulation.dutyCycle), 1L, std::lround(cycle) - 1));
        std::uint32_t position = 0;
        for (std::uint32_t k = 0;; ++k) {
            const auto start = static_cast<std::uint32_t>(std::lround(k * cycle));
            if (start >= length)
                break;
            if (start > position)
                runs.push_back(Run{false, start - position});
            const std::uint32_t end = std::min(length, start + onSamples);
            runs.push_back(Run{true, end - start});
            position = end;
        }
        // The mark ends with IR on, so that it measures as long as it was.
        if (position < length) {
            if (length - position > 1)
                runs.push_back(Run{false, length - position - 1});
            runs.push_back(Run{true, 1});
        }
    }
    std::vector<Run> merged;
    for (const Run &run : runs) {
        if (!merged.empty() && merged.back().ir == run.ir)
            merged.back().samples += run.samples;
        else
            merged.push_back(run);
    }
    return merged;
}

} // namespace brelo::signal
