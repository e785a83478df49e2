#include "engine/stop_wakeup.h"

#include <algorithm>
#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

#include "engine/press_receiver.h"

namespace brelo {

void StopWakeup::Signal::operator()() const noexcept
{
    const std::uint64_t one = 1;
    // A full counter is readable already: nothing is lost when this fails.
    [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

StopWakeup::StopWakeup(std::stop_token stop) : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (fd_ >= 0) {
        callback_.emplace(std::move(stop), Signal{fd_});
    }
}

StopWakeup::~StopWakeup()
{
    // The callback is gone (and cannot run) before its descriptor closes.
    callback_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::optional<timespec> StopWakeup::timeout(std::optional<std::chrono::microseconds> left) const
{
    if (fd_ < 0) {
        left = std::min<std::chrono::microseconds>(left.value_or(kReceiverStopLatency), kReceiverStopLatency);
    }
    if (!left) {
        return std::nullopt;
    }
    const long long us = std::max<long long>(left->count(), 0);
    return timespec{static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000) * 1000};
}

} // namespace brelo
