// The parts of one button press inside a recording: what a held button sends first, what
// it sends again while held, and how often.
#pragma once

#include <cstddef>
#include <optional>

#include "brelo/signal/analysis.h"
#include "brelo/signal/protocols.h"
#include "brelo/signal/samples.h"

namespace brelo::signal {

// Samples [begin, end) of a recording; sample i is bit 7 - i % 8 of byte i / 8.
struct SampleRange
{
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - begin; }
    friend bool operator==(const SampleRange &, const SampleRange &) = default;
};

struct Press
{
    // The first frame, or the frames a protocol sends before it repeats: from the first
    // sample of its first mark to the last sample of its last mark. Without a repeat unit,
    // all the frames. Empty without IR.
    SampleRange lead;
    std::size_t leadFrames = 0; // how many frames the lead holds
    // The recording's own repeat frame, first mark to last mark (NEC's short repeat code;
    // the whole frame again for the others); none when the recording shows no repeat (a
    // single frame, a long code sent once, noise): holding it sends the lead once.
    std::optional<SampleRange> repeat;
    // Start to start of the repeating frames, measured over the recording, in samples
    // (a mean, so not a whole number); 0 without a repeat unit.
    double framePeriodSamples = 0.0;
    // Where the lead's last frame starts: the first repeat unit starts one frame period
    // after it, each further one a frame period after the one before.
    std::size_t periodOrigin = 0;
    // Repeat units every press sends after the lead however short it is (SIRC: a press is
    // at least three frames).
    std::size_t minimumRepeats = 0;
    // What the repeat unit decodes as; Raw for an unknown code or without a repeat unit.
    Protocol protocol = Protocol::Raw;
};

// Finds the press parts of an analysed recording. Known protocols compare frames by their
// decoded code; unknown codes by their durations (the last complete frame must match the
// one before it).
Press findPress(const Analysis &analysis);

// The same for samples taken every samplePeriodUs (> 0).
Press findPress(SampleView samples, double samplePeriodUs);

} // namespace brelo::signal
