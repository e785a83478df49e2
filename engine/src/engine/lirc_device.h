#pragma once

// A kernel IR device (/dev/lircN, linux/lirc.h): a USB IR transceiver, a
// Raspberry Pi GPIO receiver or emitter, a serial or MCE-style receiver. It
// receives pulse/space durations (mode2) and sends pulse durations with a
// carrier it makes itself, so the engine converts between those durations
// and its samples.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "brelo/formats/port_setting.h"
#include "engine/hold_loop.h"
#include "engine/pulse_conversion.h"
#include "engine/sample_loops.h"

namespace brelo {

enum class LircJob { Send, Receive };

// The periods recordings through a kernel IR device are taken at.
inline constexpr double kLircMinSamplePeriodUs = formats::kKernelIrMinSamplePeriodUs;
inline constexpr double kLircMaxSamplePeriodUs = formats::kKernelIrMaxSamplePeriodUs;

// A silence this long ends a recording: longer than the gap between a
// remote's repeated frames (about 100 ms), shorter than a user's pause
// between two presses.
inline constexpr std::uint32_t kLircSignalEndUs = 250000;

// The kernel takes at most this many durations, lasting at most this long, in
// one write; longer signals go in several writes, split in their spaces.
inline constexpr std::size_t kLircMaxWriteDurations = 1023;
inline constexpr std::uint64_t kLircMaxWriteUs = 500000;

class LircDevice
{
public:
    // Opens path and checks that the device can do the job. nullopt, with an
    // error naming cause and remedy, when it cannot be used.
    static std::optional<LircDevice> open(const std::string &path, LircJob job, std::string &error);

    // The first /dev/lircN (N = 0, 1, ...) that can do the job. nullopt, with an
    // error about what was found, when there is none.
    static std::optional<LircDevice> find(LircJob job, std::string &error);

    LircDevice(LircDevice &&other) noexcept;
    LircDevice &operator=(LircDevice &&) = delete;
    ~LircDevice();

    const std::string &path() const { return path_; }

    // Sends the pulse train with its carrier; false, with error, when the device
    // refuses it. Stops between writes when a stop signal is pending.
    bool send(const PulseTrain &train, std::string &error);

    // Sends the lead, then the repeat unit at the plan's due times (usPerSample microseconds
    // per plan sample, on the monotonic clock) until holdStopRequested(), as HoldSamples does
    // on a port; the carrier is set once, from the lead. A unit is always written whole.
    // nullopt, with error, when the device refuses.
    std::optional<HoldOutcome> hold(const PulseTrain &lead, const PulseTrain &unit, const HoldPlan &plan,
                                    double usPerSample, std::string &error);

    // The sample period recordings of this device are taken at.
    double samplePeriodUs() const;

    // Waits up to timeLimit for the first pulse (giving up on a stop signal),
    // then fills `bytes` bytes of samples until the signal ends (a silence of
    // kLircSignalEndUs) or the buffer is full. nullopt, with error, when the
    // device fails.
    std::optional<CaptureResult> receive(std::uint8_t *samples, std::size_t bytes,
                                         std::chrono::steady_clock::duration timeLimit, std::string &error);

    // For a listener that waits on the device itself: sets it to hand out
    // pulse and space durations (mode2); false, with error, when it refuses.
    bool startReceiving(std::string &error);
    // The open descriptor to poll and read; owned by the device.
    int descriptor() const { return fd_; }
    // The message for a device that failed while receiving: the cause (as
    // "the device went away" or strerror) and what to do about it.
    std::string receiveFailure(const std::string &cause) const;

private:
    LircDevice(int fd, std::string path, std::uint32_t features) : fd_(fd), path_(std::move(path)), features_(features)
    {}
    bool setValue(unsigned long request, std::uint32_t value, const char *what, std::string &error);
    // Pulse mode, the train's carrier and duty cycle where the device takes them.
    bool prepareSend(const PulseTrain &train, std::string &error);
    // Writes the durations in pieces the kernel takes, keeping the spaces between pieces;
    // with stopBetweenPieces a pending stop signal ends it at such a space.
    bool writeDurations(const std::vector<std::uint32_t> &durations, bool stopBetweenPieces, std::string &error);

    int fd_ = -1;
    std::string path_;
    std::uint32_t features_ = 0;
    std::uint32_t resolutionUs_ = 0;
};

} // namespace brelo
