#pragma once

// The loop of a held button: the lead once, then the repeat unit at the recorded frame
// period until the stop request, on a port that is written sample by sample. Like the play
// loops it stays free of allocation and output; inside a frame nothing but the port is
// touched. The clock is read through the vDSO and the stop request is a flag, both looked
// at only in the gaps between frames, so a frame is never cut. The gaps are the one place
// with a system call: a sleep of kGapRest while more than kGapRestMargin remain. A
// real-time thread that spun through a long hold would use up the kernel's real-time
// budget (sched_rt_runtime_us, 95 % of each second) and be stopped for the rest of the
// second, which could land inside a frame.

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "engine/isolation.h"
#include "engine/port.h"
#include "engine/sample_loops.h"

namespace brelo {

inline constexpr std::chrono::microseconds kGapRest{500};
inline constexpr std::chrono::milliseconds kGapRestMargin{2};

// A hold that nobody ends ends itself after this many repeat units or this long, whichever
// comes first: a stuck caller never leaves the emitter blasting.
inline constexpr std::size_t kMaxHoldRepeats = 600;
inline constexpr std::chrono::seconds kMaxHoldDuration{120};

// What a hold plays, as sample indices of the buffer; its times in samples too, so that a
// recording without a timing file keeps its rhythm at the port's own speed.
struct HoldPlan
{
    std::size_t leadBegin = 0;
    std::size_t leadEnd = 0;
    std::size_t leadFrames = 0;
    std::size_t unitBegin = 0; // unitBegin == unitEnd: no repeat unit, the lead plays once
    std::size_t unitEnd = 0;
    std::size_t minimumRepeats = 0; // played even when the stop comes before them
    double firstUnitSamples = 0;    // from the lead's start to the first unit's start
    double unitPeriodSamples = 0;   // from one unit's start to the next one's
    std::size_t maxRepeats = kMaxHoldRepeats;
    std::chrono::nanoseconds maxDuration = kMaxHoldDuration;

    bool repeats() const { return unitEnd > unitBegin && unitPeriodSamples > 0; }
};

struct HoldOutcome
{
    std::size_t frames = 0; // lead frames and repeat units played
    bool limited = false;   // ended by kMaxHoldRepeats or kMaxHoldDuration, not by a stop
};

// Samples [begin, end), one port access each.
template<Port P>
inline void emitRange(P &port, const std::uint8_t *samples, std::size_t begin, std::size_t end)
{
    for (std::size_t i = begin; i < end; ++i) {
        port.writeData(formats::sampleAt(samples, i) ? kEmitterOn : kAllOff);
    }
}

// Plays a hold on a port written sample by sample: at the port's own speed, or, when
// paced, at samplePeriodUs by the clock. Each unit starts at its due time (the plan's
// samples of samplePeriodUs each) counted from the lead's start, never earlier, so errors
// do not add up over a long hold. The emitter is off after every frame.
// rest() sleeps about kGapRest; it is called in gaps only.
template<Port P, class Clock = std::chrono::steady_clock, class StopCheck, class Rest>
HoldOutcome holdLoop(P &port, const std::uint8_t *samples, const HoldPlan &plan, double samplePeriodUs, bool paced,
                     StopCheck &&stopRequested, Rest &&rest)
{
    const auto play = [&](std::size_t begin, std::size_t end) {
        if (paced) {
            pacedEmitRange<P, Clock>(port, samples, begin, end, samplePeriodUs);
        } else {
            emitRange(port, samples, begin, end);
        }
        port.writeData(kAllOff);
    };
    HoldOutcome outcome;
    const auto start = Clock::now();
    play(plan.leadBegin, plan.leadEnd);
    outcome.frames = plan.leadFrames;
    if (!plan.repeats()) {
        return outcome;
    }
    const auto dueOf = [&](std::size_t unit) {
        const double us = (plan.firstUnitSamples + static_cast<double>(unit) * plan.unitPeriodSamples) * samplePeriodUs;
        return start
               + std::chrono::duration_cast<typename Clock::duration>(std::chrono::duration<double, std::micro>(us));
    };
    const auto deadline = start + std::chrono::duration_cast<typename Clock::duration>(plan.maxDuration);
    for (std::size_t unit = 0;; ++unit) {
        if (unit >= plan.maxRepeats) {
            outcome.limited = true;
            break;
        }
        const auto due = dueOf(unit);
        if (due > deadline) {
            outcome.limited = true;
            break;
        }
        // The gap: the emitter is off; a stop ends the hold here, once the press is long
        // enough for its protocol.
        bool stop = false;
        for (auto now = Clock::now();; now = Clock::now()) {
            if (unit >= plan.minimumRepeats && stopRequested()) {
                stop = true;
                break;
            }
            if (now >= due) {
                break;
            }
            if (due - now > kGapRestMargin) {
                rest();
            }
        }
        if (stop) {
            break;
        }
        play(plan.unitBegin, plan.unitEnd);
        ++outcome.frames;
    }
    return outcome;
}

// Plays a hold of samples recorded every samplePeriodUs (0: unknown, then one sample per
// port access and the port's own write period, or without one kAssumedUs, times the
// gaps). Paces as EmitSamples does. Stops on holdStopRequested().
template<Port P>
HoldOutcome HoldSamples(P &port, const std::uint8_t *samples, std::size_t bytes, const HoldPlan &plan, bool realtime,
                        double samplePeriodUs, double assumedUs)
{
    prefaultForReading(samples, bytes);
    HoldOutcome outcome;
    {
        RealtimeSection section(realtime);
        const Pacing pacing = choosePacing(port, samplePeriodUs, true);
        const double usPerSample = samplePeriodUs > 0        ? samplePeriodUs
                                   : pacing.portPeriodUs > 0 ? pacing.portPeriodUs
                                                             : assumedUs;
        outcome = holdLoop(port, samples, plan, usPerSample, pacing.pace == Pace::Paced, holdStopRequested, [] {
            const timespec rest{0, std::chrono::nanoseconds(kGapRest).count()};
            ::nanosleep(&rest, nullptr);
        });
    }
    port.writeData(kAllOff);
    return outcome;
}

} // namespace brelo
