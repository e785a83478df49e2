#include "press_tracker.h"

#include <numeric>

#include "brelo/signal/analysis.h"
#include "brelo/signal/first_mark_window.h"

namespace brelo::daemon {

namespace {

bool necFamily(signal::Protocol protocol)
{
    return protocol == signal::Protocol::Nec || protocol == signal::Protocol::NecExtended;
}

std::uint32_t lengthOf(const std::vector<std::uint32_t> &us)
{
    return std::accumulate(us.begin(), us.end(), std::uint32_t{0});
}

} // namespace

PressTracker::PressTracker(ButtonCodes &codes) : codes_(codes) {}

std::vector<HeardFrame> PressTracker::hear(const ReceivedBurst &burst)
{
    // The same cleaning and cutting as a recording gets: at one microsecond
    // per sample, durations and samples are the same numbers.
    std::vector<signal::Run> runs;
    runs.reserve(burst.durationsUs.size());
    for (std::size_t i = 0; i < burst.durationsUs.size(); ++i) {
        runs.push_back(signal::Run{i % 2 == 0, burst.durationsUs[i]});
    }
    const signal::Analysis analysis = signal::analyzeRuns(runs, 1.0);
    std::vector<HeardFrame> frames;
    std::uint32_t silence = burst.silenceBeforeUs;
    for (const signal::Frame &cut : analysis.frames) {
        HeardFrame frame;
        const auto durations = analysis.frameDurations(cut);
        frame.durationsUs.assign(durations.begin(), durations.end());
        frame.carrierHz = burst.carrierHz;
        if (cut.first == 0) {
            // The burst's first mark: where the receiver polled, known only
            // within the poll's window, which its decoding tries.
            const signal::FirstMarkDecode named
                = signal::decodeWithFirstMarkWithin(frame.durationsUs, burst.firstMarkSpreadUs);
            frame.decoded = named.decoded;
            frame.durationsUs[0] = named.firstMarkUs;
        } else {
            frame.decoded = signal::decodeFrame(frame.durationsUs);
        }
        name(frame, silence);
        silence = cut.gapAfterSamples;
        frames.push_back(std::move(frame));
    }
    return frames;
}

void PressTracker::name(HeardFrame &frame, std::uint32_t silenceBeforeUs)
{
    const std::uint32_t lengthUs = lengthOf(frame.durationsUs);
    // Whether this frame comes as a held key's next frame would.
    bool inTime = false;
    if (current_ && silenceBeforeUs < kQuietBeforeCapUs) {
        const std::uint32_t period
            = current_->button.framePeriodUs > 0 ? current_->button.framePeriodUs : kUnknownFramePeriodUs;
        const double startToStart = static_cast<double>(current_->lengthUs) + silenceBeforeUs;
        inTime = startToStart <= period * (1.0 + kRepeatLateShare);
    }
    if (frame.decoded.protocol == signal::Protocol::NecRepeat) {
        if (inTime && necFamily(current_->button.code.protocol)) {
            current_->lengthUs = lengthUs;
            frame.button = current_->button;
            frame.repeat = ++current_->repeat;
        } else {
            current_.reset(); // a repeat of a press nobody named
        }
        return;
    }
    std::optional<ButtonMatch> match = codes_.match(frame.decoded, frame.durationsUs);
    if (!match) {
        current_.reset();
        return;
    }
    // Known protocols compare their codes, the toggle too; others the button they matched.
    const bool samePress = inTime && current_->button.remote == match->remote
                           && current_->button.button == match->button
                           && (!namesItsCode(frame.decoded.protocol) || frame.decoded.sameCode(current_->button.code));
    if (samePress) {
        ++current_->repeat;
    } else {
        current_ = Current{*match, 0, 0};
    }
    current_->lengthUs = lengthUs;
    current_->button.code = match->code;
    frame.button = match;
    frame.repeat = current_->repeat;
}

} // namespace brelo::daemon
