#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/backend.h"
#include "engine/beam_engine.h"
#include "engine/isolation.h"

namespace brelo {

namespace {

alignas(4096) std::uint8_t gSampleBuffer[kSampleBufferBytes];
PortSelector gPortSelector = 1;
PortBackend* gBackendOverride = nullptr;
std::string gLastError;

constexpr double kMaxRecordTimeLimitSeconds = 24 * 3600;

// Runs f with the backend in use; false, with gLastError set, when there is none.
template <class F>
bool withBackend(F&& f) {
  if (gBackendOverride != nullptr) {
    return f(*gBackendOverride);
  }
  std::unique_ptr<PortBackend> backend = backendFromEnvironment(gLastError);
  return backend != nullptr && f(*backend);
}

}  // namespace

std::span<std::uint8_t, kSampleBufferBytes> sampleBuffer() { return std::span<std::uint8_t, kSampleBufferBytes>(gSampleBuffer); }

const std::string& lastError() { return gLastError; }

std::optional<std::chrono::steady_clock::duration> recordTimeLimitFromEnvironment(std::string& error) {
  const char* text = std::getenv("BRELO_RX_TIMEOUT");
  double seconds = kDefaultRecordTimeLimitSeconds;
  if (text != nullptr && *text != '\0') {
    char* end = nullptr;
    errno = 0;
    seconds = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > kMaxRecordTimeLimitSeconds) {
      error = std::string("BRELO_RX_TIMEOUT=") + text +
              " is not understood; give the seconds to wait for a signal, more than 0 and at most 86400";
      return std::nullopt;
    }
  }
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

void setPortBackend(PortBackend* backend) { gBackendOverride = backend; }

Recording record(std::uint8_t* data, std::uint32_t capacity, std::optional<std::chrono::steady_clock::duration> timeLimit) {
  gLastError.clear();
  Recording recording;
  if (data == nullptr && capacity != 0) {
    gLastError = "RxBeam was given no buffer";
    return recording;
  }
  if (!timeLimit) {
    timeLimit = recordTimeLimitFromEnvironment(gLastError);
    if (!timeLimit) {
      return recording;
    }
  }
  const std::chrono::steady_clock::duration limit = *timeLimit;
  recording.timeLimitSeconds = std::chrono::duration<double>(limit).count();

  // Signals wait until the port is closed again, so a stop never leaves the
  // record line on or a port claimed.
  SignalDeferral signals;
  std::optional<CaptureResult> captured;
  withBackend([&](PortBackend& backend) {
    captured = backend.record(gPortSelector, gSampleBuffer, limit, gLastError);
    return captured.has_value();
  });
  if (!captured) {
    return recording;
  }
  switch (captured->status) {
    case CaptureStatus::TimedOut:
      recording.status = RecordStatus::TimedOut;
      return recording;
    case CaptureStatus::Interrupted:
      recording.status = RecordStatus::Interrupted;
      return recording;
    case CaptureStatus::Recorded:
      break;
  }
  recording.status = RecordStatus::Recorded;
  recording.bytes = static_cast<std::uint32_t>(captured->bytes < capacity ? captured->bytes : capacity);
  recording.samplePeriodMicroseconds = std::chrono::duration<double, std::micro>(captured->loopTime).count() /
                                       static_cast<double>(kSampleBufferBytes * kSamplesPerByte);
  if (recording.bytes != 0) {
    std::memcpy(data, gSampleBuffer, recording.bytes);
  }
  return recording;
}

}  // namespace brelo

using namespace brelo;

extern "C" {

BRELO_BEAM_API std::int32_t TxBeam(const std::uint8_t* data, std::uint32_t length) {
  gLastError.clear();
  const std::size_t bytes = length > kSampleBufferBytes ? kSampleBufferBytes : length;
  if (data == nullptr && bytes != 0) {
    gLastError = "TxBeam was given no data";
    return 0;
  }
  if (bytes != 0) {
    // The player hands in the sample buffer itself.
    std::memmove(gSampleBuffer, data, bytes);
  }
  SignalDeferral signals;
  const bool played = withBackend([&](PortBackend& backend) {
    return backend.play(gPortSelector, gSampleBuffer, bytes, gLastError);
  });
  return played ? 1 : 0;
}

BRELO_BEAM_API std::int32_t RxBeam(std::uint8_t* data, std::uint32_t* length) {
  if (length == nullptr) {
    gLastError = "RxBeam was given no length";
    return 0;
  }
  const Recording recording = record(data, *length);
  *length = recording.bytes;
  return recording.status == RecordStatus::PortFailed ? 0 : 1;
}

BRELO_BEAM_API std::int16_t IRSetPort(std::int32_t port) {
  if (port < 1 || port > 2) {
    return 0;
  }
  gPortSelector = static_cast<PortSelector>(port);
  return gPortSelector;
}

BRELO_BEAM_API const char* BreloLastError(void) { return gLastError.c_str(); }

}  // extern "C"

std::int32_t PlayOnPort1(const std::uint8_t* data, std::uint32_t length) {
  IRSetPort(1);
  return TxBeam(data, length);
}
