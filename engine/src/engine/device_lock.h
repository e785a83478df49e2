#pragma once

// One program at a time on a device: the player, the recorder and the daemon's
// players take the device's lock (flock on a file in the runtime folder) for
// as long as they drive it, and wait a bounded time for another to finish.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace brelo {

// How long a program waits for the device before it says it is busy.
inline constexpr std::chrono::milliseconds kDeviceLockWait{5000};

// The lock file's name for the device a BRELO_PORT value drives: every
// simulated device folder has its own; the real devices (parallel ports and
// kernel IR devices, which an unset BRELO_PORT may pick either of) share one.
std::string deviceLockName(std::string_view portChoice);

class DeviceLock
{
public:
    // Takes the lock of the device portChoice names, waiting up to `wait`.
    // A process that holds it already takes it again at once (nested holds).
    // nullopt, with error saying the device is busy, after the wait. Where
    // the runtime folder cannot be used, the device goes unlocked as before.
    static std::optional<DeviceLock> acquire(std::string_view portChoice, std::chrono::milliseconds wait,
                                             std::string &error);
    // A lock that holds nothing, for a device no other program shares.
    static DeviceLock unheld() { return DeviceLock(); }

    DeviceLock(DeviceLock &&other) noexcept;
    DeviceLock &operator=(DeviceLock &&) = delete;
    DeviceLock(const DeviceLock &) = delete;
    DeviceLock &operator=(const DeviceLock &) = delete;
    ~DeviceLock();

private:
    DeviceLock() = default;
    bool owns_ = false;
};

} // namespace brelo
