/*
 * Turns an inspected recording into what the waveform view draws: a trace of marks and spaces, a
 * trace of the raw samples, and the frames with their labels. Run lengths are summed into sample
 * positions, which the sample period, passed along with them, turns into times.
 */
#include "signal_view/waveform_content.h"

#include "signal_view/signal_text.h"

#include "brelo/signal/signal_report.h"
#include "brelo/signal/samples.h"

#include <algorithm>

namespace sig = brelo::signal;

bool WaveformTrace::levelAt(std::uint64_t sample) const
{
    // upper_bound counts the edges at or before `sample`, so an edge belongs to the run it starts:
    // with edges 10 and 25 and a low start, sample 10 is high and 25 is low.
    const auto flips = std::upper_bound(edges.begin(), edges.end(), sample) - edges.begin();
    return startsHigh != (flips % 2 == 1);
}

std::size_t WaveformTrace::firstEdgeAfter(std::uint64_t sample) const
{
    return static_cast<std::size_t>(std::upper_bound(edges.begin(), edges.end(), sample) - edges.begin());
}

WaveformContent waveformContentOf(const sig::Inspection &inspection)
{
    const sig::Analysis &analysis = inspection.analysis;
    WaveformContent content;
    content.samplePeriodUs = inspection.signal.period.microseconds;

    // Start of every mark and space; the analysis drops only noise, so the
    // runs keep their place in the recording.
    std::vector<std::uint64_t> starts;
    starts.reserve(analysis.durations.size() + 1);
    std::uint64_t at = analysis.leadingSilenceSamples;
    for (std::uint32_t duration : analysis.durations) {
        starts.push_back(at);
        at += duration;
    }
    // One more entry for the end of the last run, so first + count is a valid index for a frame
    // that ends there.
    starts.push_back(at);
    if (!analysis.durations.empty())
        content.marks.edges = starts;
    content.totalSamples = std::max<std::uint64_t>(analysis.totalSamples, at + analysis.trailingSilenceSamples);
    // A last edge at the very end flips nothing that can be seen.
    while (!content.marks.edges.empty() && content.marks.edges.back() >= content.totalSamples)
        content.marks.edges.pop_back();

    const std::vector<sig::Run> runs = sig::toRuns(sig::SampleView(inspection.signal.bytes));
    if (!runs.empty()) {
        content.raw.startsHigh = runs.front().ir;
        content.raw.edges.reserve(runs.size());
        std::uint64_t rawAt = 0;
        // The last run gets no edge, as it ends with the recording.
        for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
            rawAt += runs[i].samples;
            content.raw.edges.push_back(rawAt);
        }
    }

    for (std::size_t i = 0; i < analysis.frames.size(); ++i) {
        const sig::Frame &frame = analysis.frames[i];
        WaveformFrame marked;
        marked.firstSample = starts[frame.first];
        marked.endSample = starts[frame.first + frame.count];
        if (i < inspection.decode.frames.size())
            marked.protocol = shortCodeText(inspection.decode.frames[i]);
        content.frames.push_back(marked);
    }
    return content;
}
