#pragma once

#include "brelo/formats/timing_file.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/hold_loop.h"
#include "engine/port.h"
#include "engine/sample_loops.h"

namespace brelo {

// What is known of how a signal was recorded; 0 = unknown.
struct PlayTiming
{
    double samplePeriodUs = 0; // time of one sample
    double carrierHz = 0;      // the carrier the receiver measured
    // For messages about the period: the timing file that gave it or would
    // have (empty when the caller has none), and why it did not (empty when
    // it did).
    std::string timingFile;
    std::string timingProblem;
    // What a held button sends after its press, where the timing file says
    // (an imported signal); otherwise the recording shows it.
    std::optional<formats::HoldRepeat> holdRepeat = std::nullopt; // defaulted: callers list the fields before it
};

// Opens the port of one kind of driver for a single playback or recording,
// runs the loop instantiated for that port type, and closes it again.
class PortBackend
{
public:
    virtual ~PortBackend() = default;

    // False, with error naming cause and remedy, when the port cannot be used.
    virtual bool play(PortSelector selector, const std::uint8_t *samples, std::size_t bytes, const PlayTiming &timing,
                      std::string &error)
        = 0;

    // Plays a held press of the `bytes` bytes of samples (see HoldPlan) until
    // holdStopRequested(); nullopt, with error, when the port cannot be used.
    virtual std::optional<HoldOutcome> hold(PortSelector selector, const std::uint8_t *samples, std::size_t bytes,
                                            const HoldPlan &plan, const PlayTiming &timing, std::string &error)
        = 0;

    // Fills `bytes` bytes of samples (at most kSampleBufferBytes); nullopt, with
    // error, when the port cannot be used.
    virtual std::optional<CaptureResult> record(PortSelector selector, std::uint8_t *samples, std::size_t bytes,
                                                std::chrono::steady_clock::duration timeLimit, std::string &error)
        = 0;
};

// The driver BRELO_PORT names: ppdev, direct, lirc, lirc:/dev/lircN or
// sim:DIR. Unset, it is the parallel port where the machine has one, else a
// kernel IR device that can do the job. nullptr, with error, for anything else.
std::unique_ptr<PortBackend> backendFromEnvironment(std::string &error);

// The message for a BRELO_PORT value that names no driver.
std::string unknownPortSettingError(std::string_view choice);

// The message for a machine with neither a parallel port nor a kernel IR
// device that can do the job; `lircProblem` says what was found of the latter.
std::string noDeviceError(const std::string &ppdevPath, const std::string &lircProblem);

} // namespace brelo
