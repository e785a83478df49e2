#pragma once

// One program at a time on a device: the player, the recorder and the daemon's
// players take the device's lock (flock on a file in the runtime folder) for
// as long as they drive it, and wait a bounded time for another to finish.
//
// A listener (brelod --receive) holds the device for hours, yet must never
// keep a recording or a play waiting. It holds a YieldingDeviceLock, and a
// program that waits in DeviceLock::acquire says so: while it waits it holds
// the device's "wanted" file (beside the lock file) locked shared. The
// listener looks at that file every few milliseconds (wanted()), lets go of
// the device when someone wants it, and takes it again only once nobody
// holds or wants it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace brelo {

// How long a program waits for the device before it says it is busy.
inline constexpr std::chrono::milliseconds kDeviceLockWait{5000};

// How often a listener looks whether another program wants its device.
inline constexpr std::chrono::milliseconds kWantedPollInterval{10};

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

// The file a waiting program holds shared: deviceLockName's, ending ".wanted".
std::string deviceWantedName(std::string_view portChoice);

// A listener's hold on a device, given up whenever another program (or
// another thread of this one, through DeviceLock) wants it. Independent of
// DeviceLock's holds: a DeviceLock taken in this process waits for it as any
// other program's would.
class YieldingDeviceLock
{
public:
    // Takes the device's lock when nobody holds it and nobody waits for it;
    // nullopt at once otherwise. Where the runtime folder cannot be used, the
    // device goes unlocked (a lock that holds nothing), as DeviceLock does.
    static std::optional<YieldingDeviceLock> tryAcquire(std::string_view portChoice);

    // Whether a program waits for the device: the holder then lets go at once.
    // Looks at the wanted file each time (a few system calls).
    bool wanted() const;

    YieldingDeviceLock(YieldingDeviceLock &&other) noexcept;
    YieldingDeviceLock &operator=(YieldingDeviceLock &&) = delete;
    YieldingDeviceLock(const YieldingDeviceLock &) = delete;
    YieldingDeviceLock &operator=(const YieldingDeviceLock &) = delete;
    ~YieldingDeviceLock();

private:
    YieldingDeviceLock() = default;
    int fd_ = -1; // the lock file, locked; -1 for a device that goes unlocked
    std::string wantedPath_;
};

} // namespace brelo
