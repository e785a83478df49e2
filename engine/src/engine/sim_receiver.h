#pragma once

// The simulated device's receiver for listening programs: every signal file
// moved into DIR/incoming/ (see sim_incoming.h) is heard once, as a receiver
// would hear that press, in real time: each burst is handed out when its last
// mark has ended and the asked silence has passed, counted from when the file
// was taken.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/press_receiver.h"
#include "engine/stop_wakeup.h"

namespace brelo {

class SimReceiver final : public PressReceiver
{
public:
    // The receiver of the simulated device in folder; incoming/ is made when
    // it is missing. nullptr, with error naming cause and remedy, when the
    // folder does not exist or incoming/ cannot be made.
    static std::unique_ptr<SimReceiver> open(const std::filesystem::path &folder, std::string &error);

    ~SimReceiver() override;
    SimReceiver(const SimReceiver &) = delete;
    SimReceiver &operator=(const SimReceiver &) = delete;

    std::optional<ReceivedBurst> next(std::uint32_t silenceUs, std::stop_token stop, std::string &error) override;

private:
    explicit SimReceiver(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // Takes the next waiting file into durations_; false when none waits.
    bool takeFile();
    // Waits for something to change in incoming/, or for a stop; false when
    // nothing changed, so that the folder need not be read again.
    bool waitForFiles(const StopWakeup &wake);

    std::filesystem::path folder_;
    int watch_ = -1; // inotify on incoming/; -1: the folder is looked at every few ms instead
    std::set<std::string> skipped_;
    bool lookAgain_ = true; // incoming/ may hold a file not yet taken
    // The file being heard: its marks and spaces in microseconds, where the
    // next burst starts, and when its first mark began.
    std::vector<std::uint32_t> durations_;
    std::size_t position_ = 0;
    std::uint64_t positionUs_ = 0; // time from the first mark to durations_[position_]
    std::chrono::steady_clock::time_point fileStart_{};
    double carrierHz_ = 0;
};

} // namespace brelo
