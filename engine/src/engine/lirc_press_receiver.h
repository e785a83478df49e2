#pragma once

// Listening on a kernel IR device (/dev/lircN): the kernel measures the marks
// and spaces itself and hands them out as durations, so the receiver only
// waits in poll() for them, using no CPU while no IR comes.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/lirc_device.h"
#include "engine/press_receiver.h"
#include "engine/stop_wakeup.h"

namespace brelo {

class LircPressReceiver final : public PressReceiver
{
public:
    // Takes over a device opened for receiving and sets it to mode2; nullptr,
    // with error, when the device refuses.
    static std::unique_ptr<LircPressReceiver> start(LircDevice device, std::string &error);

    // A burst ends at the first of: a silence of silenceUs on the clock since
    // its last mark was handed out, a space of that length, the device's
    // timeout report, a lost-samples report, kMaxBurstDurations. Its carrier
    // is the mean of the device's carrier reports since the previous burst.
    std::optional<ReceivedBurst> next(std::uint32_t silenceUs, std::stop_token stop, std::string &error) override;

private:
    explicit LircPressReceiver(LircDevice device) : device_(std::move(device)) {}
    // Waits for durations, up to `wait` (nullopt: until any come or stop is
    // asked through wake), and queues them; false, with failure_ set, when the
    // device failed.
    bool readMore(const StopWakeup &wake, std::optional<std::chrono::microseconds> wait);
    std::uint32_t silenceBefore() const;
    ReceivedBurst finish(ReceivedBurst &burst);

    LircDevice device_;
    std::vector<std::uint32_t> queue_; // read, not yet taken into a burst
    std::size_t head_ = 0;
    std::uint8_t partial_[sizeof(std::uint32_t)]{}; // a read may end inside a value
    std::size_t partialBytes_ = 0;
    std::string failure_; // set once the device failed
    // The silence before the next burst as the device reported it (a space,
    // or its timeout until a space comes); the cap when the receiver opened.
    std::optional<std::uint32_t> reportedSilenceUs_ = kQuietBeforeCapUs;
    std::optional<std::chrono::steady_clock::time_point> lastMarkEnd_;
    double carrierSumHz_ = 0;
    int carrierReports_ = 0;
};

// Opens the kernel IR device at path (empty: the first that can receive) for
// listening; nullptr, with error naming cause and remedy, when it cannot be used.
std::unique_ptr<PressReceiver> openLircPressReceiver(const std::string &path, std::string &error);

} // namespace brelo
