#pragma once

// The engine as the tools in this tree use it; other programs use the C
// functions of <brelo/beam.h>.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "brelo/beam.h"
#include "engine/backend.h"
#include "engine/sample_loops.h"

namespace brelo {

class PortBackend;

// The process's one sample buffer. The player reads a file straight into it
// and then plays it, so TxBeam copies the buffer onto itself.
std::span<std::uint8_t, kSampleBufferBytes> sampleBuffer();

enum class RecordStatus {
    Recorded,    // bytes may still be 0: only silence after the first burst
    TimedOut,    // no IR burst before the time limit
    Interrupted, // SIGINT or SIGTERM during the waits
    PortFailed,  // error() says why
};

struct Recording
{
    RecordStatus status = RecordStatus::PortFailed;
    std::uint32_t bytes = 0;             // stored in the caller's buffer
    double samplePeriodMicroseconds = 0; // mean over all samples; 0 unless Recorded
    double carrierHz = 0;                // measured by the receiver; 0 when none
    double timeLimitSeconds = 0;         // how long the waits were allowed
};

// What RxBeam does, with the details it cannot return. timeLimit, when not
// given, comes from BRELO_RX_TIMEOUT (seconds, default 20); the number of
// samples taken from BRELO_RX_SAMPLES (default 400000).
Recording record(std::uint8_t *data, std::uint32_t capacity,
                 std::optional<std::chrono::steady_clock::duration> timeLimit = std::nullopt);

// The time limit BRELO_RX_TIMEOUT sets (seconds, default 20), for callers that
// check it before they start; nullopt, with error naming the setting and the
// values it takes, when it is not understood.
std::optional<std::chrono::steady_clock::duration> recordTimeLimitFromEnvironment(std::string &error);

// What TxBeamTimed does; false, with lastError() set, when not played.
bool play(const std::uint8_t *data, std::uint32_t length, const PlayTiming &timing);

struct HoldResult
{
    bool played = false;    // false: lastError() says why
    std::size_t frames = 0; // lead frames and repeat units played
    bool limited = false;   // ended by kMaxHoldRepeats or kMaxHoldDuration, not by a release
};

// What TxBeamHold does: the press of the recording (signal::findPress) held until
// releaseHold() or a stop signal.
HoldResult hold(const std::uint8_t *data, std::uint32_t length, const PlayTiming &timing);

// The plan of a held press of `bytes` bytes of samples taken every samplePeriodUs (0:
// unknown, then at the parallel port's typical period).
// A given repeat frame (a timing file's hold_repeat) that lies within the samples is held
// as it says: the press before it as the lead, then the frame at its period.
HoldPlan planHold(const std::uint8_t *samples, std::size_t bytes, double samplePeriodUs,
                  const std::optional<formats::HoldRepeat> &given = std::nullopt);

// What TxBeamRelease does; safe in a signal handler.
void releaseHold();

// Ends the recording under way, or the next one when none is, as a stop
// signal does: record() returns Interrupted. Any thread. The cancel stays
// until clearRecordingCancel(), which its caller runs once that recording
// has ended.
void cancelRecording();
void clearRecordingCancel();

// The reason of the last failure, as BreloLastError gives it.
const std::string &lastError();

// Uses the given driver instead of the one BRELO_PORT names; nullptr goes
// back to BRELO_PORT. The backend stays owned by the caller.
void setPortBackend(PortBackend *backend);

inline constexpr double kDefaultRecordTimeLimitSeconds = 20;

} // namespace brelo

// Plays on the first parallel port whatever the port selector was.
std::int32_t PlayOnPort1(const std::uint8_t *data, std::uint32_t length, const brelo::PlayTiming &timing = {});
// Holds on the first parallel port whatever the port selector was.
brelo::HoldResult HoldOnPort1(const std::uint8_t *data, std::uint32_t length, const brelo::PlayTiming &timing = {});
