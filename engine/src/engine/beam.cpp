#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/backend.h"
#include "engine/beam_engine.h"
#include "engine/device_lock.h"
#include "engine/isolation.h"

#include "brelo/signal/press.h"
#include "brelo/signal/signal_file.h"

namespace brelo {

// The C header cannot include the formats library; it names the size itself.
static_assert(BRELO_SAMPLE_BUFFER_BYTES == kSampleBufferBytes, "<brelo/beam.h> must name the signal-file size");

namespace {

alignas(4096) std::uint8_t gSampleBuffer[kSampleBufferBytes];
PortSelector gPortSelector = 1;
PortBackend *gBackendOverride = nullptr;
std::string gLastError;

constexpr double kMaxRecordTimeLimitSeconds = 24 * 3600;

// Runs f with the backend in use; false, with gLastError set, when there is none.
template<class F>
bool withBackend(F &&f)
{
    if (gBackendOverride != nullptr) {
        return f(*gBackendOverride);
    }
    std::unique_ptr<PortBackend> backend = backendFromEnvironment(gLastError);
    return backend != nullptr && f(*backend);
}

// The lock of the device BRELO_PORT names, taken before stop signals are held
// back so that a program waiting for it can still be stopped; nullopt, with
// gLastError set, when the device stays busy. A backend handed in (tests, the
// benchmark) is no shared device and goes unlocked.
std::optional<DeviceLock> lockDevice()
{
    if (gBackendOverride != nullptr) {
        return DeviceLock::unheld();
    }
    const char *choice = std::getenv("BRELO_PORT");
    return DeviceLock::acquire(choice == nullptr ? "" : choice, kDeviceLockWait, gLastError);
}

// BRELO_RX_SAMPLES: how many samples a recording takes, a multiple of 8 up
// to the whole buffer. Fewer make recordings on slow emulated ports quick.
std::optional<std::size_t> recordBytesFromEnvironment()
{
    const char *text = std::getenv("BRELO_RX_SAMPLES");
    if (text == nullptr || *text == '\0') {
        return kSampleBufferBytes;
    }
    char *end = nullptr;
    errno = 0;
    const unsigned long long samples = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || *text == '-' || samples == 0 || samples % kSamplesPerByte != 0
        || samples > kSampleBufferBytes * kSamplesPerByte) {
        gLastError = std::string("BRELO_RX_SAMPLES=") + text
                     + " is not understood; give the samples a recording takes, a multiple of 8 from 8 to 400000";
        return std::nullopt;
    }
    return static_cast<std::size_t>(samples / kSamplesPerByte);
}

double gLastSamplePeriodUs = 0;
double gLastCarrierHz = 0;

} // namespace

std::span<std::uint8_t, kSampleBufferBytes> sampleBuffer()
{
    return std::span<std::uint8_t, kSampleBufferBytes>(gSampleBuffer);
}

const std::string &lastError()
{
    return gLastError;
}

std::optional<std::chrono::steady_clock::duration> recordTimeLimitFromEnvironment(std::string &error)
{
    const char *text = std::getenv("BRELO_RX_TIMEOUT");
    double seconds = kDefaultRecordTimeLimitSeconds;
    if (text != nullptr && *text != '\0') {
        char *end = nullptr;
        errno = 0;
        seconds = std::strtod(text, &end);
        if (errno != 0 || *end != '\0' || !std::isfinite(seconds) || seconds <= 0
            || seconds > kMaxRecordTimeLimitSeconds) {
            error = std::string("BRELO_RX_TIMEOUT=") + text
                    + " is not understood; give the seconds to wait for a signal, more than 0 and at most 86400";
            return std::nullopt;
        }
    }
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

void setPortBackend(PortBackend *backend)
{
    gBackendOverride = backend;
}

Recording record(std::uint8_t *data, std::uint32_t capacity,
                 std::optional<std::chrono::steady_clock::duration> timeLimit)
{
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
    const std::optional<std::size_t> recordBytes = recordBytesFromEnvironment();
    if (!recordBytes) {
        return recording;
    }

    // Signals wait until the port is closed again, so a stop never leaves the
    // record line on or a port claimed.
    const std::optional<DeviceLock> device = lockDevice();
    if (!device) {
        return recording;
    }
    SignalDeferral signals;
    std::optional<CaptureResult> captured;
    withBackend([&](PortBackend &backend) {
        captured = backend.record(gPortSelector, gSampleBuffer, *recordBytes, limit, gLastError);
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
    recording.samplePeriodMicroseconds = captured->samplePeriodUs;
    recording.carrierHz = captured->carrierHz;
    if (recording.bytes != 0) {
        std::memcpy(data, gSampleBuffer, recording.bytes);
    }
    return recording;
}

namespace {

// Checks a play's arguments and copies the samples into the buffer; the bytes to play, or
// nullopt with gLastError set.
std::optional<std::size_t> takeSamples(const std::uint8_t *data, std::uint32_t length, const PlayTiming &timing)
{
    const std::size_t bytes = length > kSampleBufferBytes ? kSampleBufferBytes : length;
    if (data == nullptr && bytes != 0) {
        gLastError = "TxBeam was given no data";
        return std::nullopt;
    }
    if (!(timing.samplePeriodUs >= 0 && timing.samplePeriodUs <= 1e6)
        || !(timing.carrierHz >= 0 && timing.carrierHz <= 1e6)) {
        gLastError
            = "the sample period or carrier is out of range; give microseconds per sample and hertz, or 0 for unknown";
        return std::nullopt;
    }
    if (bytes != 0) {
        // The player hands in the sample buffer itself.
        std::memmove(gSampleBuffer, data, bytes);
    }
    return bytes;
}

} // namespace

bool play(const std::uint8_t *data, std::uint32_t length, const PlayTiming &timing)
{
    gLastError.clear();
    const std::optional<std::size_t> bytes = takeSamples(data, length, timing);
    if (!bytes) {
        return false;
    }
    const std::optional<DeviceLock> device = lockDevice();
    if (!device) {
        return false;
    }
    SignalDeferral signals;
    return withBackend(
        [&](PortBackend &backend) { return backend.play(gPortSelector, gSampleBuffer, *bytes, timing, gLastError); });
}

HoldPlan planHold(const std::uint8_t *samples, std::size_t bytes, double samplePeriodUs,
                  const std::optional<formats::HoldRepeat> &given)
{
    // Frames part at gaps of a length in time: without a timing file the samples are taken
    // to be a parallel port's, as everywhere else.
    const double periodUs = samplePeriodUs > 0 ? samplePeriodUs : signal::kAssumedSamplePeriodUs;
    HoldPlan plan;
    if (given && given->end <= bytes * kSamplesPerByte) {
        // The press as a click sends it, then the remote's repeat frame at the remote's gap.
        const std::size_t pressBytes = static_cast<std::size_t>(given->begin / kSamplesPerByte);
        const signal::Press press
            = signal::findPress(signal::SampleView(std::span<const std::uint8_t>(samples, pressBytes)), periodUs);
        // The lead ends with its last mark; the silence after it is the wait for the unit.
        std::size_t leadEnd = static_cast<std::size_t>(given->begin);
        while (leadEnd > 0 && !formats::sampleAt(samples, leadEnd - 1)) {
            --leadEnd;
        }
        plan.leadBegin = 0;
        plan.leadEnd = leadEnd;
        plan.leadFrames = std::max<std::size_t>(press.leadFrames + (press.repeat ? 1 : 0), 1);
        plan.unitBegin = static_cast<std::size_t>(given->begin);
        plan.unitEnd = static_cast<std::size_t>(given->end);
        plan.firstUnitSamples = static_cast<double>(given->begin);
        plan.unitPeriodSamples = given->periodSamples;
        return plan;
    }
    const signal::Press press
        = signal::findPress(signal::SampleView(std::span<const std::uint8_t>(samples, bytes)), periodUs);
    if (!press.repeat) {
        // Sent once, as a click sends it: every sample, silence and noise included.
        plan.leadEnd = bytes * kSamplesPerByte;
        plan.leadFrames = bytes == 0 ? 0 : std::max<std::size_t>(press.leadFrames, 1);
        return plan;
    }
    plan.leadBegin = press.lead.begin;
    plan.leadEnd = press.lead.end;
    plan.leadFrames = press.leadFrames;
    plan.unitBegin = press.repeat->begin;
    plan.unitEnd = press.repeat->end;
    plan.minimumRepeats = press.minimumRepeats;
    plan.unitPeriodSamples = press.framePeriodSamples;
    plan.firstUnitSamples = static_cast<double>(press.periodOrigin - press.lead.begin) + press.framePeriodSamples;
    return plan;
}

HoldResult hold(const std::uint8_t *data, std::uint32_t length, const PlayTiming &timing)
{
    gLastError.clear();
    HoldResult result;
    const std::optional<std::size_t> bytes = takeSamples(data, length, timing);
    // The device stays ours for the whole hold, not just for one frame.
    const std::optional<DeviceLock> device = bytes ? lockDevice() : std::nullopt;
    if (device) {
        const HoldPlan plan = planHold(gSampleBuffer, *bytes, timing.samplePeriodUs, timing.holdRepeat);
        // Signals wait until the port is closed again, as in a play, but a stop signal
        // reaches the hold at once: its handler only notes it.
        SignalDeferral signals;
        signals.letStopSignalsIn();
        withBackend([&](PortBackend &backend) {
            const std::optional<HoldOutcome> outcome
                = backend.hold(gPortSelector, gSampleBuffer, *bytes, plan, timing, gLastError);
            if (outcome) {
                result = {true, outcome->frames, outcome->limited};
            }
            return outcome.has_value();
        });
    }
    // A release belongs to the hold it ended.
    clearHoldStop();
    return result;
}

void releaseHold()
{
    requestHoldStop();
}

void cancelRecording()
{
    requestRecordStop();
}

void clearRecordingCancel()
{
    clearRecordStop();
}

} // namespace brelo

using namespace brelo;

extern "C" {

BRELO_BEAM_API std::int32_t TxBeam(const std::uint8_t *data, std::uint32_t length)
{
    return play(data, length, PlayTiming{}) ? 1 : 0;
}

BRELO_BEAM_API std::int32_t TxBeamTimed(const std::uint8_t *data, std::uint32_t length, double samplePeriodUs,
                                        double carrierHz)
{
    return play(data, length, PlayTiming{samplePeriodUs, carrierHz, {}, {}}) ? 1 : 0;
}

BRELO_BEAM_API std::int32_t TxBeamHold(const std::uint8_t *data, std::uint32_t length, double samplePeriodUs,
                                       double carrierHz, std::uint32_t *frames)
{
    const HoldResult result = hold(data, length, PlayTiming{samplePeriodUs, carrierHz, {}, {}});
    if (frames != nullptr) {
        *frames = static_cast<std::uint32_t>(result.frames);
    }
    if (!result.played) {
        return 0;
    }
    return result.limited ? 2 : 1;
}

BRELO_BEAM_API void TxBeamRelease(void)
{
    releaseHold();
}

BRELO_BEAM_API std::int32_t RxBeam(std::uint8_t *data, std::uint32_t *length)
{
    gLastSamplePeriodUs = 0;
    gLastCarrierHz = 0;
    if (length == nullptr) {
        gLastError = "RxBeam was given no length";
        return 0;
    }
    const Recording recording = record(data, *length);
    *length = recording.bytes;
    gLastSamplePeriodUs = recording.samplePeriodMicroseconds;
    gLastCarrierHz = recording.carrierHz;
    return recording.status == RecordStatus::PortFailed ? 0 : 1;
}

BRELO_BEAM_API double BreloLastSamplePeriod(void)
{
    return gLastSamplePeriodUs;
}

BRELO_BEAM_API double BreloLastCarrier(void)
{
    return gLastCarrierHz;
}

BRELO_BEAM_API std::int16_t IRSetPort(std::int32_t port)
{
    if (port < 1 || port > 2) {
        return 0;
    }
    gPortSelector = static_cast<PortSelector>(port);
    return gPortSelector;
}

BRELO_BEAM_API const char *BreloLastError(void)
{
    return gLastError.c_str();
}

} // extern "C"

std::int32_t PlayOnPort1(const std::uint8_t *data, std::uint32_t length, const PlayTiming &timing)
{
    IRSetPort(1);
    return play(data, length, timing) ? 1 : 0;
}

HoldResult HoldOnPort1(const std::uint8_t *data, std::uint32_t length, const PlayTiming &timing)
{
    IRSetPort(1);
    return hold(data, length, timing);
}
