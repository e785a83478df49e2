#include "engine/lirc_press_receiver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <linux/lirc.h>
#include <poll.h>
#include <unistd.h>

namespace brelo {

namespace {

using Clock = std::chrono::steady_clock;

std::uint32_t microsecondsSince(Clock::time_point then, Clock::time_point now)
{
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - then).count();
    return static_cast<std::uint32_t>(std::clamp<long long>(us, 0, kQuietBeforeCapUs));
}

} // namespace

std::unique_ptr<LircPressReceiver> LircPressReceiver::start(LircDevice device, std::string &error)
{
    // Carrier measurement is not switched on: on some receivers (mceusb) it
    // selects the short-range learning sensor, and a listener must hear a
    // remote across the room. Carrier reports a device sends anyway are used.
    if (!device.startReceiving(error)) {
        return nullptr;
    }
    return std::unique_ptr<LircPressReceiver>(new LircPressReceiver(std::move(device)));
}

bool LircPressReceiver::readMore(const StopWakeup &wake, std::optional<std::chrono::microseconds> wait)
{
    const std::optional<timespec> timeout = wake.timeout(wait);
    pollfd watched[2] = {{device_.descriptor(), POLLIN, 0}, {wake.descriptor(), POLLIN, 0}};
    const int ready = ::ppoll(watched, 2, timeout ? &*timeout : nullptr, nullptr);
    pollfd &wanted = watched[0];
    if (ready < 0 && errno == EINTR) {
        return true;
    }
    if (ready < 0) {
        failure_ = device_.receiveFailure(std::strerror(errno));
        return false;
    }
    if (ready == 0 || wanted.revents == 0) {
        return true; // the time is up, or a stop is asked
    }
    if ((wanted.revents & POLLIN) == 0) {
        failure_ = device_.receiveFailure("the device went away (unplugged?)");
        return false;
    }
    std::uint8_t bytes[1024];
    std::memcpy(bytes, partial_, partialBytes_);
    const ssize_t got = ::read(device_.descriptor(), bytes + partialBytes_, sizeof bytes - partialBytes_);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (got <= 0) {
        failure_ = device_.receiveFailure(got < 0 ? std::strerror(errno) : "the device went away (unplugged?)");
        return false;
    }
    const std::size_t have = partialBytes_ + static_cast<std::size_t>(got);
    const std::size_t count = have / sizeof(std::uint32_t);
    if (head_ == queue_.size()) {
        queue_.clear();
        head_ = 0;
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t word = 0;
        std::memcpy(&word, bytes + i * sizeof word, sizeof word);
        queue_.push_back(word);
    }
    partialBytes_ = have - count * sizeof(std::uint32_t);
    std::memcpy(partial_, bytes + count * sizeof(std::uint32_t), partialBytes_);
    return true;
}

std::uint32_t LircPressReceiver::silenceBefore() const
{
    // The device's own figure where it gave one: the clock also counts the
    // time the durations took to reach us.
    if (reportedSilenceUs_) {
        return std::min(*reportedSilenceUs_, kQuietBeforeCapUs);
    }
    return lastMarkEnd_ ? microsecondsSince(*lastMarkEnd_, Clock::now()) : kQuietBeforeCapUs;
}

ReceivedBurst LircPressReceiver::finish(ReceivedBurst &burst)
{
    burst.carrierHz = carrierReports_ == 0 ? 0 : carrierSumHz_ / carrierReports_;
    burst.end = *lastMarkEnd_;
    carrierSumHz_ = 0;
    carrierReports_ = 0;
    return std::move(burst);
}

std::optional<ReceivedBurst> LircPressReceiver::next(std::uint32_t silenceUs, std::stop_token stop, std::string &error)
{
    if (!failure_.empty()) {
        error = failure_;
        return std::nullopt;
    }
    const StopWakeup wake(stop);
    ReceivedBurst burst;
    std::optional<std::uint32_t> space; // between the last mark and one still to come
    for (;;) {
        if (stop.stop_requested()) {
            return std::nullopt;
        }
        for (; head_ < queue_.size(); ++head_) {
            const std::uint32_t type = LIRC_MODE2(queue_[head_]);
            const std::uint32_t value = LIRC_VALUE(queue_[head_]);
            const bool started = !burst.durationsUs.empty();
            if (type == LIRC_MODE2_FREQUENCY) {
                if (value > 0) {
                    carrierSumHz_ += value;
                    ++carrierReports_;
                }
            } else if (type == LIRC_MODE2_PULSE) {
                if (!started) {
                    burst.silenceBeforeUs = silenceBefore();
                    burst.durationsUs.push_back(std::max<std::uint32_t>(value, 1));
                } else if (space) {
                    burst.durationsUs.push_back(*space);
                    burst.durationsUs.push_back(std::max<std::uint32_t>(value, 1));
                } else {
                    burst.durationsUs.back() += value; // a mark handed out in two parts
                }
                space.reset();
                reportedSilenceUs_.reset();
                lastMarkEnd_ = Clock::now();
                if (burst.durationsUs.size() >= kMaxBurstDurations) {
                    ++head_;
                    return finish(burst);
                }
            } else if (type == LIRC_MODE2_SPACE && value != 0) {
                if (started && value < silenceUs) {
                    space = space.value_or(0) + value;
                } else {
                    // Silence before a burst, or the one that ends it (kept,
                    // with the space, for the next).
                    reportedSilenceUs_ = value;
                    if (started) {
                        ++head_;
                        return finish(burst);
                    }
                }
            } else if (type == LIRC_MODE2_TIMEOUT) {
                // The device saw silence this long; a space with all of it
                // comes before the next mark.
                reportedSilenceUs_ = value;
                if (started) {
                    ++head_;
                    return finish(burst);
                }
            } else if (type == LIRC_MODE2_OVERFLOW && started) {
                // The device lost durations: what came before stands alone.
                ++head_;
                return finish(burst);
            }
        }
        std::optional<std::chrono::microseconds> wait; // while nothing has come, IR or a stop ends it
        if (!burst.durationsUs.empty()) {
            const auto quiet = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - *lastMarkEnd_);
            const std::chrono::microseconds left = std::chrono::microseconds(silenceUs) - quiet;
            if (left.count() <= 0) {
                if (space) {
                    reportedSilenceUs_ = space; // its mark has not come yet
                }
                return finish(burst);
            }
            wait = left;
        }
        if (!readMore(wake, wait)) {
            error = failure_;
            return std::nullopt;
        }
    }
}

std::unique_ptr<PressReceiver> openLircPressReceiver(const std::string &path, std::string &error)
{
    std::optional<LircDevice> device
        = path.empty() ? LircDevice::find(LircJob::Receive, error) : LircDevice::open(path, LircJob::Receive, error);
    if (!device) {
        return nullptr;
    }
    return LircPressReceiver::start(std::move(*device), error);
}

} // namespace brelo
