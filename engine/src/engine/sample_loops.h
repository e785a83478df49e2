#pragma once

// The record and play loops. Their timing is the whole protocol: there is no
// timer, a sample lasts one pass of the inner loop, and a signal plays back at
// the speed it was recorded only because both loops have the same shape (one
// port access, one bit test, one shift per sample). Keep them that way: no
// allocation, no output, no clock, no system call besides the port access.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "engine/isolation.h"
#include "engine/port.h"

namespace brelo {

inline constexpr std::size_t kSampleBufferBytes = 50000;
inline constexpr std::size_t kSamplesPerByte = 8;

template <Port P>
inline void emitLoop(P& port, const std::uint8_t* samples, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) {
    const std::uint8_t byte = samples[i];
    for (std::uint8_t mask = 0x80; mask != 0; mask >>= 1) {
      port.writeData((byte & mask) != 0 ? kEmitterOn : kAllOff);
    }
  }
}

template <Port P>
inline void captureLoop(P& port, std::uint8_t* samples, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) {
    std::uint8_t byte = 0;
    for (std::uint8_t mask = 0x80; mask != 0; mask >>= 1) {
      byte |= (port.readStatus() & kReceiverMask) == 0 ? mask : 0;
    }
    samples[i] = byte;
  }
}

// Index of the last byte holding an IR sample, plus one; 0 for silence.
inline std::size_t trimTrailingSilence(const std::uint8_t* samples, std::size_t bytes) {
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
template <Port P>
WaitOutcome waitForReceiver(P& port, bool irWanted, std::chrono::steady_clock::time_point deadline) {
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
    if (stopRequested()) {
      return WaitOutcome::Interrupted;
    }
    if (now >= deadline) {
      return WaitOutcome::TimedOut;
    }
    nextCheck = now + kCheckInterval;
  }
}

template <Port P>
void EmitSamples(P& port, const std::uint8_t* samples, std::size_t bytes, bool realtime) {
  prefaultForReading(samples, bytes);
  SignalDeferral signals;
  {
    RealtimeSection section(realtime);
    emitLoop(port, samples, bytes);
  }
  // Emitter off even when the loop played nothing; signals that came in
  // meanwhile are handled only after this write.
  port.writeData(kAllOff);
}

enum class CaptureStatus { Recorded, TimedOut, Interrupted };

struct CaptureResult {
  CaptureStatus status = CaptureStatus::TimedOut;
  std::size_t bytes = 0;  // trimmed length; 0 unless Recorded
  std::chrono::steady_clock::duration loopTime{};  // all samples, waits excluded
};

// Fills all of `samples` (kSampleBufferBytes) once the first IR burst begins.
template <Port P>
CaptureResult CaptureSamples(P& port, std::uint8_t* samples, std::chrono::steady_clock::duration timeLimit,
                             bool realtime) {
  prefaultForWriting(samples, kSampleBufferBytes);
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
    return {outcome == WaitOutcome::TimedOut ? CaptureStatus::TimedOut : CaptureStatus::Interrupted, 0, {}};
  }
  // The two clock reads sit outside the loop; the first one delays the first
  // sample by a few tens of nanoseconds, well under one sample period.
  const auto start = std::chrono::steady_clock::now();
  captureLoop(port, samples, kSampleBufferBytes);
  const auto end = std::chrono::steady_clock::now();
  port.writeData(kAllOff);
  section.end();
  return {CaptureStatus::Recorded, trimTrailingSilence(samples, kSampleBufferBytes), end - start};
}

}  // namespace brelo
