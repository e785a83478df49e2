#pragma once

// The record and play loops. A sample lasts one pass of the inner loop, and a
// signal plays back at the speed it was recorded on the same port because both
// loops have the same shape (one port access, one bit test, one shift per
// sample). Where a signal's recorded period differs from the port's own, the
// paced play loop reads a monotonic clock (vDSO, no system call) and writes
// each sample at its time instead. Keep all of them free of allocation,
// output and system calls besides the port access.

#include <chrono>
#include <concepts>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "brelo/formats/signal_file.h"
#include "engine/isolation.h"
#include "engine/port.h"

namespace brelo {

// The buffer holds one signal file.
inline constexpr std::size_t kSampleBufferBytes = formats::kMaxSignalBytes;
using formats::kSamplesPerByte;

template<Port P>
inline void emitLoop(P &port, const std::uint8_t *samples, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::uint8_t byte = samples[i];
        for (std::uint8_t mask = 0x80; mask != 0; mask >>= 1) {
            port.writeData((byte & mask) != 0 ? kEmitterOn : kAllOff);
        }
    }
}

template<Port P>
inline void captureLoop(P &port, std::uint8_t *samples, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i) {
        std::uint8_t byte = 0;
        for (std::uint8_t mask = 0x80; mask != 0; mask >>= 1) {
            byte |= (port.readStatus() & kReceiverMask) == 0 ? mask : 0;
        }
        samples[i] = byte;
    }
}

// Plays samples [begin, end), recorded every samplePeriodUs, at that period, whatever one
// port access costs: sample begin + k is written once the clock has reached k periods after
// the start, never earlier. When the port is slower than the period, samples whose time has
// already passed are skipped, so the signal keeps its length and its edges are late by at
// most one port access. Every due time is counted from the one start, so errors never add up.
template<Port P, class Clock = std::chrono::steady_clock>
inline void pacedEmitRange(P &port, const std::uint8_t *samples, std::size_t begin, std::size_t end,
                           double samplePeriodUs)
{
    const std::size_t total = end > begin ? end - begin : 0;
    const auto periodPicoseconds = static_cast<std::int64_t>(std::llround(samplePeriodUs * 1e6));
    if (total == 0 || periodPicoseconds <= 0) {
        return;
    }
    const auto start = Clock::now();
    std::size_t next = 0;
    for (;;) {
        const std::int64_t elapsedNanoseconds
            = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        const auto due = static_cast<std::size_t>(elapsedNanoseconds * 1000 / periodPicoseconds);
        if (due >= total) {
            break;
        }
        if (due < next) {
            continue;
        }
        const std::size_t i = begin + due;
        port.writeData(formats::sampleAt(samples, i) ? kEmitterOn : kAllOff);
        next = due + 1;
    }
}

// The whole of `bytes` bytes of samples, paced as above.
template<Port P, class Clock = std::chrono::steady_clock>
inline void pacedEmitLoop(P &port, const std::uint8_t *samples, std::size_t bytes, double samplePeriodUs)
{
    pacedEmitRange<P, Clock>(port, samples, 0, bytes * 8, samplePeriodUs);
}

// How many writes of 0 time a port's own sample period before a paced
// playback. Enough to average out the clock's granularity; few enough to stay
// well under a millisecond on a real port.
inline constexpr std::size_t kPeriodProbeWrites = 2048;
// Periods closer than this play sample for sample, so that a signal played
// where it was recorded stays exact.
inline constexpr double kPacingTolerance = 0.0025;

// Microseconds one data-register write takes on this port. The emitter stays off.
template<Port P, class Clock = std::chrono::steady_clock>
inline double measureWritePeriodUs(P &port)
{
    const auto start = Clock::now();
    for (std::size_t i = 0; i < kPeriodProbeWrites; ++i) {
        port.writeData(kAllOff);
    }
    const auto end = Clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count() / static_cast<double>(kPeriodProbeWrites);
}

// A port that knows how long its writes take says so instead of being timed
// (the simulated device); 0 means it keeps no time at all, and then every
// signal plays on it sample for sample.
template<class P>
concept KnowsWritePeriod = requires(const P &port)
{
    {
        port.writePeriodUs()
        } -> std::same_as<double>;
};

template<Port P>
inline double portWritePeriodUs(P &port)
{
    if constexpr (KnowsWritePeriod<P>) {
        return port.writePeriodUs();
    } else {
        return measureWritePeriodUs(port);
    }
}

// Whether a signal recorded every recordedPeriodUs must be paced on a port
// whose writes take portPeriodUs.
inline bool needsPacing(double recordedPeriodUs, double portPeriodUs)
{
    return recordedPeriodUs > 0 && std::fabs(portPeriodUs - recordedPeriodUs) > kPacingTolerance * recordedPeriodUs;
}

// Index of the last byte holding an IR sample, plus one; 0 for silence.
inline std::size_t trimTrailingSilence(const std::uint8_t *samples, std::size_t bytes)
{
    while (bytes > 0 && samples[bytes - 1] == 0) {
        --bytes;
    }
    return bytes;
}

enum class WaitOutcome { Seen, TimedOut, Interrupted };

// Polls the receiver until it shows `irWanted`. Between polls only the clock
// is read (a few tens of nanoseconds, next to a port access of about a
// microsecond); pending stop requests and the deadline are looked at every
// few milliseconds, however long one access takes. The burst that ends the
// wait is still caught on the read it shows in.
template<Port P>
WaitOutcome waitForReceiver(P &port, bool irWanted, std::chrono::steady_clock::time_point deadline)
{
    constexpr std::chrono::milliseconds kCheckInterval{5};
    auto nextCheck = std::chrono::steady_clock::now() + kCheckInterval;
    for (;;) {
        if (((port.readStatus() & kReceiverMask) == 0) == irWanted) {
            return WaitOutcome::Seen;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now < nextCheck) {
            continue;
        }
        if (recordStopRequested()) {
            return WaitOutcome::Interrupted;
        }
        if (now >= deadline) {
            return WaitOutcome::TimedOut;
        }
        nextCheck = now + kCheckInterval;
    }
}

enum class Pace { SampleForSample, Paced };

// How samples recorded every samplePeriodUs (0: unknown) play on port: paced
// to that period where the port's own write period differs from it by more
// than needsPacing allows, else one sample per port access. The port is timed
// only when `time` is true; portPeriodUs is 0 when it was not or is unknown.
struct Pacing
{
    Pace pace = Pace::SampleForSample;
    double portPeriodUs = 0;
};
template<Port P>
Pacing choosePacing(P &port, double samplePeriodUs, bool time)
{
    Pacing pacing;
    pacing.portPeriodUs = time ? portWritePeriodUs(port) : 0;
    if (samplePeriodUs > 0 && pacing.portPeriodUs > 0 && needsPacing(samplePeriodUs, pacing.portPeriodUs)) {
        pacing.pace = Pace::Paced;
    }
    return pacing;
}

// Plays the samples. samplePeriodUs is the period they were recorded at, or 0
// when unknown: they then play one sample per port access, as they also do
// when the port's own period is within kPacingTolerance of it. A port that is
// timed first gets kPeriodProbeWrites writes of 0 before the signal.
template<Port P>
Pace EmitSamples(P &port, const std::uint8_t *samples, std::size_t bytes, bool realtime, double samplePeriodUs = 0)
{
    prefaultForReading(samples, bytes);
    SignalDeferral signals;
    Pace pace = Pace::SampleForSample;
    {
        RealtimeSection section(realtime);
        pace = choosePacing(port, samplePeriodUs, samplePeriodUs > 0 && bytes != 0).pace;
        if (pace == Pace::Paced) {
            pacedEmitLoop(port, samples, bytes, samplePeriodUs);
        } else {
            emitLoop(port, samples, bytes);
        }
    }
    // Emitter off even when the loop played nothing; signals that came in
    // meanwhile are handled only after this write.
    port.writeData(kAllOff);
    return pace;
}

enum class CaptureStatus { Recorded, TimedOut, Interrupted };

struct CaptureResult
{
    CaptureStatus status = CaptureStatus::TimedOut;
    std::size_t bytes = 0;     // trimmed length; 0 unless Recorded
    double samplePeriodUs = 0; // time of one sample; 0 unless Recorded
    double carrierHz = 0;      // measured by the receiver; 0 when it measures none
};

// Fills `bytes` bytes of `samples` (at most kSampleBufferBytes) once the first
// IR burst begins.
template<Port P>
CaptureResult CaptureSamples(P &port, std::uint8_t *samples, std::chrono::steady_clock::duration timeLimit,
                             bool realtime, std::size_t bytes = kSampleBufferBytes)
{
    prefaultForWriting(samples, bytes);
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    SignalDeferral signals;
    RealtimeSection section(realtime);
    port.writeData(kRecordLineOn);
    // First the receiver must be dark, so the recording starts at a burst's
    // leading edge rather than in the middle of one.
    WaitOutcome outcome = waitForReceiver(port, false, deadline);
    if (outcome == WaitOutcome::Seen) {
        outcome = waitForReceiver(port, true, deadline);
    }
    if (outcome != WaitOutcome::Seen) {
        port.writeData(kAllOff);
        return {outcome == WaitOutcome::TimedOut ? CaptureStatus::TimedOut : CaptureStatus::Interrupted, 0, 0, 0};
    }
    // The two clock reads sit outside the loop; the first one delays the first
    // sample by a few tens of nanoseconds, well under one sample period.
    const auto start = std::chrono::steady_clock::now();
    captureLoop(port, samples, bytes);
    const auto end = std::chrono::steady_clock::now();
    port.writeData(kAllOff);
    section.end();
    const double periodUs = bytes == 0 ? 0
                                       : std::chrono::duration<double, std::micro>(end - start).count()
                                             / static_cast<double>(bytes * kSamplesPerByte);
    return {CaptureStatus::Recorded, trimTrailingSilence(samples, bytes), periodUs, 0};
}

} // namespace brelo
