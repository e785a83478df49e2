#pragma once

// Listening for as long as a program wants, as the daemon does to pass every
// press of a learned remote on (RxBeam, by contrast, takes one recording).
// A receiver hands out what it hears as bursts: the marks and spaces up to a
// silence the caller names. A caller that wants whole frames or presses joins
// bursts until a silence long enough for it; how short a silence ends a burst
// sets only how soon the caller sees the IR, never what it decodes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace brelo {

struct ReceivedBurst
{
    // Durations in microseconds, mark first, marks and spaces alternating,
    // ending with a mark; never empty.
    std::vector<std::uint32_t> durationsUs;
    // The silence before the first mark, in microseconds, capped at
    // kQuietBeforeCapUs; the cap also stands for "the receiver (re)opened".
    std::uint32_t silenceBeforeUs = 0;
    // How uncertain the first mark's start is, in microseconds: a receiver
    // that polls saw IR begin somewhere between a dark read and the lit one
    // after it, this long apart, and placed the start halfway, so the first
    // mark's true length lies within durationsUs[0] +- firstMarkSpreadUs / 2
    // (signal::decodeWithFirstMarkWithin decodes over that window). 0 when
    // the device times the start itself (kernel devices, simulated device).
    std::uint32_t firstMarkSpreadUs = 0;
    // The carrier the receiver measured; 0 when it measures none.
    double carrierHz = 0;
    // When the last mark ended, on the monotonic clock.
    std::chrono::steady_clock::time_point end{};
};

inline constexpr std::uint32_t kQuietBeforeCapUs = 1'000'000;

// Longest a receiver waits before it looks at the stop token again, so that a
// stop is honoured within this time even while no IR comes: the parallel
// port's polls are far shorter, and the other receivers wait on the stop
// itself (StopWakeup) unless they could not make a descriptor for it.
inline constexpr std::chrono::milliseconds kReceiverStopLatency{20};

// A burst is cut after this many durations (ending on a mark) even without a
// silence, so that a receiver that flickers without end cannot take all
// memory; far more than a remote's longest press needs.
inline constexpr std::size_t kMaxBurstDurations = 4095;

class PressReceiver
{
public:
    virtual ~PressReceiver() = default;

    // Waits for IR and returns the burst that ends at the first silence of at
    // least silenceUs (the silence is seen, not the next mark). nullopt with
    // an empty error when stop was requested (within kReceiverStopLatency);
    // nullopt with error (naming cause and remedy) when the device failed,
    // after which the receiver is not used again.
    virtual std::optional<ReceivedBurst> next(std::uint32_t silenceUs, std::stop_token stop, std::string &error) = 0;
};

// Opens the receiver of the device a BRELO_PORT value names (as RxBeam would
// record on it; empty = unset), for the parallel port `selector` (1 or 2).
// nullptr, with error naming cause and remedy, when it cannot be used. The
// caller owns the result; dropping it closes the device. Taking the device
// lock is the caller's business.
std::unique_ptr<PressReceiver> openPressReceiver(std::string_view portChoice, int selector, std::string &error);

} // namespace brelo
