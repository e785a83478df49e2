#pragma once

// A stop request as a descriptor that poll() waits on beside a device's own:
// a receiver waiting for IR then hears a stop the moment it is asked, and
// sleeps for as long as nothing comes instead of waking now and then to look.

#include <chrono>
#include <ctime>
#include <optional>
#include <stop_token>

namespace brelo {

class StopWakeup
{
public:
    // Readable once stop is requested (at once when it already was).
    explicit StopWakeup(std::stop_token stop);
    ~StopWakeup();
    StopWakeup(const StopWakeup &) = delete;
    StopWakeup &operator=(const StopWakeup &) = delete;

    // The descriptor to poll for POLLIN; -1 when none could be made (out of
    // descriptors): poll() passes over it, and timeout() then makes waits
    // short enough to look at the token in time.
    int descriptor() const { return fd_; }

    // The timeout for ppoll() of a wait that ends by itself after `left`
    // (nullopt: only what is polled ends it), or nullopt for no limit.
    std::optional<timespec> timeout(std::optional<std::chrono::microseconds> left) const;

private:
    struct Signal
    {
        int fd;
        void operator()() const noexcept;
    };

    int fd_ = -1;
    std::optional<std::stop_callback<Signal>> callback_;
};

} // namespace brelo
