#pragma once

// Listening on the parallel port. The receiver line raises no interrupt, so
// while nothing is seen the status register is read once every
// kIdlePollInterval with a sleep in between, and at the first IR the reads go
// at full rate until the silence that ends the burst. Each read is timed on
// the clock (a vDSO read of a few tens of nanoseconds beside an access of
// about a microsecond), and an edge is placed halfway between the last read
// before it and the first after: at full rate that is the sample count times
// the port's measured period, and for the mark that ends an idle wait it
// adds back half of the poll interval, the expected part of the mark lost to
// it. A poll the system delays can lose more of a short first mark than the
// decoders tolerate, so the burst also carries the read-to-read time around
// that first edge (firstMarkSpreadUs), over which the first mark is decoded
// again when its middle estimate reads as no protocol. Timing every read also
// keeps an edge in its place when the thread is preempted. Full-rate reading runs under SCHED_FIFO on one CPU where the
// process may have it (entered in microseconds, at the first IR); memory is
// not locked, which would take milliseconds in the middle of the very mark
// being timed, and nothing of that holds while idle.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "engine/isolation.h"
#include "engine/port.h"
#include "engine/press_receiver.h"

namespace brelo {

// The sleep between two status reads while no IR is seen. It must stay well
// under RC5's first mark (889 us; a later mark is lost whole) and keep half
// of the actual read-to-read time, the largest error left after adding back
// the expected loss, within the decoders' tolerance of that mark (-356 us,
// +368 us); the actual time is the sleep plus the kernel's timer slack (50 us)
// and the wake-up. Each read costs about 1 us of port access plus a sleep's
// system call and wake-up, a few microseconds: about 1 % of a core at this
// interval, against a goal of 3 % (bench/receive_bench.cpp measures both).
inline constexpr std::chrono::microseconds kIdlePollInterval{500};

// Full-rate reading goes on while the last mark ended less than this long
// ago, even across bursts, so that every mark within a frame (whose spaces
// are a few milliseconds) is timed at full rate; only a frame's first mark
// after a longer silence is timed by the poll.
inline constexpr std::chrono::microseconds kFullRateHold{20'000};

// A mark longer than this is no remote's (theirs last at most ~10 ms): a lamp,
// the sun or a line stuck low. It is left out, and the receiver waits,
// polling, for the line to go dark again.
inline constexpr std::chrono::microseconds kStuckMark{500'000};

// The clock and the sleep of the receiver loop, so that tests can run it on
// a clock of their own.
struct SteadyTimebase
{
    using Clock = std::chrono::steady_clock;
    static Clock::time_point now() { return Clock::now(); }
    static void sleepFor(std::chrono::microseconds interval) { std::this_thread::sleep_for(interval); }
};

// Owns the port; on it the record line is on for as long as the receiver
// listens, as during a recording, and all lines are off when it goes.
// `realtime`: full-rate reading under real-time scheduling (a real port).
template<Port P, class Timebase = SteadyTimebase>
class PortPressReceiver final : public PressReceiver
{
public:
    explicit PortPressReceiver(P port, std::chrono::microseconds pollInterval = kIdlePollInterval,
                               bool realtime = false)
        : port_(std::move(port)), pollInterval_(pollInterval), realtime_(realtime)
    {
        port_.writeData(kRecordLineOn);
        lastRead_ = Timebase::now();
    }
    ~PortPressReceiver() override
    {
        port_.writeData(kAllOff);
        if constexpr (requires(std::string & problem) { port_.flush(problem); }) {
            std::string problem; // the simulated device's log: nothing to tell anyone at this point
            port_.flush(problem);
        }
    }
    PortPressReceiver(const PortPressReceiver &) = delete;
    PortPressReceiver &operator=(const PortPressReceiver &) = delete;

    // The port cannot fail once open: error is never set. carrierHz is 0 (the
    // receiver demodulates).
    std::optional<ReceivedBurst> next(std::uint32_t silenceUs, std::stop_token stop, std::string &error) override;

private:
    using TimePoint = typename Timebase::Clock::time_point;
    static std::uint32_t microseconds(typename Timebase::Clock::duration d)
    {
        const auto us = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
        return static_cast<std::uint32_t>(std::clamp<long long>((us + 500) / 1000, 1, 0xFFFFFFFF));
    }

    P port_;
    std::chrono::microseconds pollInterval_;
    bool realtime_;
    std::optional<RealtimeSection> section_; // engaged while reading at full rate
    TimePoint lastRead_{};
    bool lit_ = false;
    // Until the line is seen dark (the receiver opened, or a stuck mark), IR
    // is not taken for a burst: it would start in the middle of a mark.
    bool needDark_ = true;
    std::optional<TimePoint> lastMarkEnd_;
};

template<Port P, class Timebase>
std::optional<ReceivedBurst> PortPressReceiver<P, Timebase>::next(std::uint32_t silenceUs, std::stop_token stop,
                                                                  std::string &error)
{
    (void)error;
    ReceivedBurst burst;
    TimePoint runStart{}; // estimated start of the current mark or space
    const auto silence = std::chrono::microseconds(silenceUs);
    for (;;) {
        if (stop.stop_requested()) {
            section_.reset();
            needDark_ = lit_; // a mark dropped with its burst does not start the next
            return std::nullopt;
        }
        const bool fullRate = !needDark_ && (lit_ || (lastMarkEnd_ && lastRead_ - *lastMarkEnd_ < kFullRateHold));
        if (!fullRate) {
            section_.reset();
            Timebase::sleepFor(pollInterval_);
        } else if (realtime_ && !section_) {
            section_.emplace(true, false);
        }
        const bool ir = (port_.readStatus() & kReceiverMask) == 0;
        const TimePoint now = Timebase::now();
        const auto sinceRead = now - lastRead_;
        const TimePoint edge = lastRead_ + sinceRead / 2;
        const bool wasLit = lit_;
        lastRead_ = now;
        lit_ = ir;
        if (needDark_) {
            needDark_ = ir;
            continue;
        }
        const bool started = !burst.durationsUs.empty() || wasLit;
        if (ir && !wasLit) {
            if (!started) {
                burst.silenceBeforeUs = lastMarkEnd_ ? std::min(microseconds(edge - *lastMarkEnd_), kQuietBeforeCapUs)
                                                     : kQuietBeforeCapUs;
                burst.firstMarkSpreadUs = microseconds(sinceRead);
            } else {
                burst.durationsUs.push_back(microseconds(edge - runStart));
            }
            runStart = edge;
        } else if (!ir && wasLit) {
            burst.durationsUs.push_back(microseconds(edge - runStart));
            lastMarkEnd_ = edge;
            runStart = edge;
            if (burst.durationsUs.size() >= kMaxBurstDurations) {
                break;
            }
        } else if (ir && now - runStart > kStuckMark) {
            needDark_ = true;
            if (burst.durationsUs.empty()) {
                continue;
            }
            burst.durationsUs.pop_back(); // the space before the stuck mark
            break;
        } else if (!ir && started && now - *lastMarkEnd_ >= silence) {
            break;
        }
    }
    section_.reset(); // the caller's work between bursts runs as it always does
    burst.end = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(lastMarkEnd_->time_since_epoch()));
    return burst;
}

// Opens the parallel port `selector` (1 or 2) through ppdev, or with direct
// I/O, for listening; nullptr, with error naming cause and remedy, when it
// cannot be used.
std::unique_ptr<PressReceiver> openPpdevPressReceiver(PortSelector selector, std::string &error);
std::unique_ptr<PressReceiver> openDirectPressReceiver(PortSelector selector, std::string &error);

} // namespace brelo
