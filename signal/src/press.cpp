#include "brelo/signal/press.h"

#include "protocol_descriptor.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace brelo::signal {
namespace {

// Two frames of an unknown code are the same frame when every duration matches within what
// a remote and a receiver bend between two sends of it: LIRC allows 30 % plus 100 us.
constexpr double kSameFrameRelative = 0.3;
constexpr double kSameFrameSlackUs = 100.0;
// An unknown frame of fewer durations (under three marks) is too plain to tell a repeated
// code from a lamp's or a charger's flicker.
constexpr std::size_t kMinUnknownFrameDurations = 5;

struct FramePlace
{
    DecodeResult code;
    SampleRange marks; // first sample of the first mark to the last of the last mark
    std::span<const std::uint32_t> durations;
};

bool necFamily(Protocol protocol)
{
    return protocol == Protocol::Nec || protocol == Protocol::NecExtended;
}

bool sameDurations(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b, double samplePeriodUs)
{
    if (a.size() != b.size() || a.size() < kMinUnknownFrameDurations)
        return false;
    const double slackSamples = kSameFrameSlackUs / samplePeriodUs;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double x = a[i];
        const double y = b[i];
        if (std::fabs(x - y) > kSameFrameRelative * std::max(x, y) + slackSamples)
            return false;
    }
    return true;
}

// Whether `next` is what a held button sends after `previous`.
bool repeats(const FramePlace &previous, const FramePlace &next, double samplePeriodUs)
{
    if (next.code.isDecoded() || previous.code.isDecoded())
        return repeatsFrame(next.code, previous.code);
    return sameDurations(previous.durations, next.durations, samplePeriodUs);
}

// Whether `last` is a frame the recording ended in the middle of: it lost durations
// (what is left of it may still read as some shorter code).
bool cutShort(const FramePlace &previous, const FramePlace &last)
{
    return last.durations.size() < previous.durations.size();
}

} // namespace

Press findPress(const Analysis &analysis)
{
    Press press;
    if (analysis.frames.empty())
        return press;
    std::vector<FramePlace> frames;
    std::vector<std::size_t> starts; // where each duration starts in the recording
    std::size_t position = analysis.leadingSilenceSamples;
    for (const std::uint32_t d : analysis.durations) {
        starts.push_back(position);
        position += d;
    }
    for (const Frame &frame : analysis.frames) {
        FramePlace place;
        place.durations = analysis.frameDurations(frame);
        const std::size_t last = frame.first + frame.count - 1;
        place.marks = {starts[frame.first], starts[last] + analysis.durations[last]};
        place.code = decodeFrame(samplesToMicroseconds(place.durations, analysis.samplePeriodUs));
        frames.push_back(place);
    }
    // Without a repeat unit the whole recording is the lead: held, it is sent once.
    press.lead = {frames.front().marks.begin, frames.back().marks.end};
    press.leadFrames = frames.size();

    // The repeat unit is the last complete frame that repeats the one before it; a recording
    // usually ends inside a frame, so the last one may be cut short.
    const double period = analysis.samplePeriodUs;
    const std::size_t n = frames.size();
    std::size_t unit = 0;
    if (n >= 2 && repeats(frames[n - 2], frames[n - 1], period))
        unit = n - 1;
    else if (n >= 3 && cutShort(frames[n - 2], frames[n - 1]) && repeats(frames[n - 3], frames[n - 2], period))
        unit = n - 2;
    else
        return press;
    // Back to the frame the repeats follow: it and all before it are the lead.
    std::size_t origin = unit - 1;
    while (origin > 0 && repeats(frames[origin - 1], frames[origin], period))
        --origin;

    press.lead = {frames.front().marks.begin, frames[origin].marks.end};
    press.leadFrames = origin + 1;
    press.repeat = frames[unit].marks;
    press.periodOrigin = frames[origin].marks.begin;
    press.framePeriodSamples = static_cast<double>(frames[unit].marks.begin - frames[origin].marks.begin)
                               / static_cast<double>(unit - origin);
    press.protocol = frames[unit].code.protocol;
    const Protocol pressed = necFamily(frames[origin].code.protocol) ? frames[origin].code.protocol : press.protocol;
    const std::size_t minimum = protocolDescriptor(pressed).minimumPressFrames;
    press.minimumRepeats = minimum > press.leadFrames ? minimum - press.leadFrames : 0;
    return press;
}

Press findPress(SampleView samples, double samplePeriodUs)
{
    return findPress(analyze(samples, samplePeriodUs));
}

} // namespace brelo::signal
