/*
 * Opens a kernel IR device, sends pulse trains through it and records from it as packed samples.
 * Opening asks for the feature bits once, and the later calls consult them to decide which
 * settings the device is given. Both ways of sending set mode, carrier and duty cycle first, then
 * write the durations in pieces with the silences between pieces timed here. Receiving sets the
 * mode, then reads 32-bit words that each hold a type and a value, and packs pulses and spaces
 * until a long silence, a full buffer or a stop. Failures come back as a message in the caller's
 * error string.
 */
#include "engine/lirc_device.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/lirc.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/isolation.h"

namespace brelo {

namespace {

// How often the waits look at the clock and at pending stop signals.
constexpr int kWaitSliceMs = 50;
// How often the gap of a hold looks at the stop request.
constexpr int kHoldSliceMs = 5;

// The result is empty when the path cannot be examined, which openError turns into a generic
// wording. A group id without a name entry comes back as its number.
std::string groupOf(const std::string &path)
{
    struct stat info
    {};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    const group *entry = ::getgrgid(info.st_gid);
    return entry != nullptr ? entry->gr_name : std::to_string(info.st_gid);
}

// The error number arrives as a copy of errno, so the stat and group lookups made for the
// permission message cannot change it.
std::string openError(const std::string &path, int error)
{
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return "no kernel IR device " + path
               + ": plug in an IR receiver or transceiver, or load its driver (for example sudo modprobe mceusb; "
                 "on a Raspberry Pi, dtoverlay=gpio-ir and dtoverlay=gpio-ir-tx in config.txt)";
    case EACCES:
    case EPERM: {
        const std::string group = groupOf(path);
        const std::string who = group.empty() ? std::string("the node's group") : "group " + group;
        return "cannot open " + path + ": permission denied; add the user to " + who + " (sudo usermod -aG "
               + (group.empty() ? std::string("GROUP") : group)
               + " $USER, then log in again), or give the device to a group of yours with a udev rule "
                 "(see Hardware in the README)";
    }
    case EBUSY:
        return "cannot open " + path
               + ": the device is busy; another program holds it (close it, or stop lircd: sudo systemctl stop lircd)";
    default:
        return "cannot open " + path + ": " + std::strerror(error);
    }
}

std::string lacks(const std::string &path, LircJob job)
{
    if (job == LircJob::Send) {
        return path
               + " cannot send IR (it has no emitter the kernel can drive with pulse durations); "
                 "use a transceiver that can, or name another one with BRELO_PORT=lirc:/dev/lircN";
    }
    return path
           + " cannot receive IR as pulse and space durations (mode2); "
             "use a receiver that can, or name another one with BRELO_PORT=lirc:/dev/lircN";
}

// Sending needs pulse mode and receiving needs mode2, because the rest of the class exchanges
// nothing but plain durations.
bool canDo(std::uint32_t features, LircJob job)
{
    return job == LircJob::Send ? (features & LIRC_CAN_SEND_PULSE) != 0 : (features & LIRC_CAN_REC_MODE2) != 0;
}

// The first pulse-and-space pieces of a train that one write may carry: an
// odd count ending on a pulse, within the kernel's limits. Returns the count.
std::size_t writablePiece(const std::vector<std::uint32_t> &durations, std::size_t first)
{
    std::size_t count = 0;
    std::uint64_t us = 0;
    // Starting at 1 keeps the caller moving: a single pulse longer than the time limit still
    // counts as a piece, and the kernel decides about it. With 200000, 200000, 200000 the third
    // value brings the sum to 600000, over 500000, so the answer stays 1 and the caller waits out
    // the space itself.
    std::size_t lastFit = 1;
    for (std::size_t i = first; i < durations.size(); ++i) {
        us += durations[i];
        ++count;
        if (count > kLircMaxWriteDurations || us > kLircMaxWriteUs) {
            break;
        }
        // Pieces start on a pulse, so an odd count also ends on one. A train that ends in a space
        // leaves that space out of the piece.
        if ((count & 1) != 0) {
            lastFit = count;
        }
    }
    return lastFit;
}

// Sleeps until an absolute time, so a signal that interrupts the sleep does not lengthen it when
// the loop starts it again.
void sleepMicroseconds(std::uint64_t us)
{
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(us / 1000000);
    until.tv_nsec += static_cast<long>(us % 1000000) * 1000;
    // The nanoseconds must stay below one second or the sleep is refused. Both parts are below a
    // second, so one carry is enough.
    if (until.tv_nsec >= 1000000000) {
        until.tv_nsec -= 1000000000;
        ++until.tv_sec;
    }
    // clock_nanosleep returns its error number directly and leaves errno alone, hence the
    // comparison with the result.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
}

} // namespace

// The descriptor is a bare number until the LircDevice is built, so the failure paths before that
// close it by hand.
std::optional<LircDevice> LircDevice::open(const std::string &path, LircJob job, std::string &error)
{
    const int fd = ::open(path.c_str(), (job == LircJob::Send ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        error = openError(path, errno);
        return std::nullopt;
    }
    std::uint32_t features = 0;
    if (::ioctl(fd, LIRC_GET_FEATURES, &features) != 0) {
        // The message is built before the close, which could overwrite errno.
        error = path + " is not a kernel IR device (" + std::strerror(errno)
                + "); name a /dev/lircN with BRELO_PORT=lirc:/dev/lircN";
        ::close(fd);
        return std::nullopt;
    }
    if (!canDo(features, job)) {
        error = lacks(path, job);
        ::close(fd);
        return std::nullopt;
    }
    // From here the object owns the descriptor and its destructor closes it.
    LircDevice device(fd, path, features);
    if ((features & LIRC_CAN_GET_REC_RESOLUTION) != 0) {
        std::uint32_t resolution = 0;
        // A failed query is not an error: the resolution stays 0 and samplePeriodUs() falls back
        // to the shortest period.
        if (::ioctl(fd, LIRC_GET_REC_RESOLUTION, &resolution) == 0) {
            device.resolutionUs_ = resolution;
        }
    }
    return device;
}

std::optional<LircDevice> LircDevice::find(LircJob job, std::string &error)
{
    std::string firstProblem;
    for (int n = 0; n < formats::kKernelIrDeviceNumbers; ++n) {
        const std::string path = "/dev/lirc" + std::to_string(n);
        struct stat info
        {};
        // Only a missing node is skipped silently. Other stat failures go on to open(), which puts
        // them into words.
        if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) {
            continue; // numbers may have gaps after a device was unplugged
        }
        std::string problem;
        std::optional<LircDevice> device = open(path, job, problem);
        if (device) {
            return device;
        }
        // The problem of the lowest-numbered device that exists is the one reported; later ones do
        // not replace it.
        if (firstProblem.empty()) {
            firstProblem = problem;
        }
    }
    error = firstProblem.empty()
                ? std::string("no kernel IR device (/dev/lirc0 ...): plug in an IR receiver or transceiver, or load "
                              "its driver (for example sudo modprobe mceusb; on a Raspberry Pi, dtoverlay=gpio-ir and "
                              "dtoverlay=gpio-ir-tx in config.txt)")
                : firstProblem;
    return std::nullopt;
}

LircDevice::LircDevice(LircDevice &&other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), features_(other.features_), resolutionUs_(other.resolutionUs_)
{
    // The moved-from object must give up the descriptor, or its destructor would close the one now
    // in use here.
    other.fd_ = -1;
}

LircDevice::~LircDevice()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool LircDevice::setValue(unsigned long request, std::uint32_t value, const char *what, std::string &error)
{
    if (::ioctl(fd_, request, &value) == 0) {
        return true;
    }
    error = path_ + " refused " + what + " (" + std::strerror(errno) + ")";
    return false;
}

// Clamps the reported resolution to the allowed range; an unknown resolution of 0 gives the
// minimum.
double LircDevice::samplePeriodUs() const
{
    const double resolution = static_cast<double>(resolutionUs_);
    if (resolution <= kLircMinSamplePeriodUs) {
        return kLircMinSamplePeriodUs;
    }
    return resolution >= kLircMaxSamplePeriodUs ? kLircMaxSamplePeriodUs : resolution;
}

bool LircDevice::prepareSend(const PulseTrain &train, std::string &error)
{
    if (!setValue(LIRC_SET_SEND_MODE, LIRC_MODE_PULSE, "to send pulse durations", error)) {
        return false;
    }
    // A device that cannot set its carrier is still used, with whatever carrier it has.
    if ((features_ & LIRC_CAN_SET_SEND_CARRIER) != 0) {
        const auto hz = static_cast<std::uint32_t>(std::lround(train.carrierHz));
        if (!setValue(LIRC_SET_SEND_CARRIER, hz, ("a carrier of " + std::to_string(hz) + " Hz").c_str(), error)) {
            return false;
        }
    }
    // A duty cycle of 0 or less leaves the device's own setting alone.
    if (train.dutyCycle > 0 && (features_ & LIRC_CAN_SET_SEND_DUTY_CYCLE) != 0) {
        const long percent = std::lround(train.dutyCycle * 100);
        // Keeps the percentage within 1 to 99: 0.333 becomes 33, while 0.004 rounds to 0 and is
        // raised to 1.
        const auto clamped = static_cast<std::uint32_t>(percent < 1 ? 1 : percent > 99 ? 99 : percent);
        if (!setValue(LIRC_SET_SEND_DUTY_CYCLE, clamped, "the carrier's duty cycle", error)) {
            return false;
        }
    }
    return true;
}

// The durations must begin with a pulse and alternate with spaces. Each round then starts at a
// pulse: an odd piece is written, the space after it is slept, and the index lands on the next
// pulse. A space at the very end is slept too.
bool LircDevice::writeDurations(const std::vector<std::uint32_t> &durations, bool stopBetweenPieces, std::string &error)
{
    for (std::size_t first = 0; first < durations.size();) {
        const std::size_t count = writablePiece(durations, first);
        const std::size_t size = count * sizeof(std::uint32_t);
        const ssize_t put = ::write(fd_, durations.data() + first, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A short write counts as a failure, since continuing from its middle could start the next
        // write on a space.
        if (put != static_cast<ssize_t>(size)) {
            error = "cannot send on " + path_ + ": "
                    + (put < 0 ? std::strerror(errno) : "the device took only part of the signal");
            return false;
        }
        first += count;
        if (first < durations.size()) {
            // The write returns once the pulses are out; the space between two
            // writes is silence we keep ourselves.
            if (stopBetweenPieces && stopRequested()) {
                // Being stopped is not a failure, so the caller sees true although the rest was
                // not sent.
                return true;
            }
            sleepMicroseconds(durations[first]);
            ++first;
        }
    }
    return true;
}

bool LircDevice::send(const PulseTrain &train, std::string &error)
{
    if (train.durationsUs.empty()) {
        return true;
    }
    return prepareSend(train, error) && writeDurations(train.durationsUs, true, error);
}

// Each unit is due at a time worked out from the start of the lead, not from the end of the
// previous unit, so delays in writing or waking do not add up. An empty lead returns before the
// device is touched.
std::optional<HoldOutcome> LircDevice::hold(const PulseTrain &lead, const PulseTrain &unit, const HoldPlan &plan,
                                            double usPerSample, std::string &error)
{
    HoldOutcome outcome;
    if (lead.durationsUs.empty()) {
        return outcome;
    }
    if (!prepareSend(lead, error)) {
        return std::nullopt;
    }
    timespec start{};
    // Taken before the lead is written, so the lead's own length is part of the wait for the first
    // unit.
    clock_gettime(CLOCK_MONOTONIC, &start);
    if (!writeDurations(lead.durationsUs, false, error)) {
        return std::nullopt;
    }
    outcome.frames = plan.leadFrames;
    if (!plan.repeats() || unit.durationsUs.empty()) {
        return outcome;
    }
    const auto limitNs = std::chrono::duration_cast<std::chrono::nanoseconds>(plan.maxDuration).count();
    // With firstUnitSamples 2000, unitPeriodSamples 2160 and 50 us per sample, unit 0 is due at
    // 100 ms and unit 1 at 208 ms.
    for (std::size_t n = 0;; ++n) {
        const double dueNs
            = (plan.firstUnitSamples + static_cast<double>(n) * plan.unitPeriodSamples) * usPerSample * 1000.0;
        // A unit due after the limit is not begun: with a limit of 200 ms in that example, only
        // unit 0 is sent and the outcome is marked as limited.
        if (n >= plan.maxRepeats || dueNs > static_cast<double>(limitNs)) {
            outcome.limited = true;
            break;
        }
        // The gap, waited out in short slices so that a stop ends the hold soon.
        const std::int64_t dueTotal = start.tv_nsec + static_cast<std::int64_t>(std::llround(dueNs));
        // Carries whole seconds out of the sum: a start of 5 s 900000000 ns plus 208 ms gives 6 s
        // 108000000 ns.
        const timespec due{start.tv_sec + static_cast<time_t>(dueTotal / 1000000000),
                           static_cast<long>(dueTotal % 1000000000)};
        bool stop = false;
        for (;;) {
            // A stop counts only once the minimum repeats are out. It is looked at before the
            // clock, so it also holds back a unit that is already due.
            if (n >= plan.minimumRepeats && holdStopRequested()) {
                stop = true;
                break;
            }
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const std::int64_t leftNs
                = (due.tv_sec - now.tv_sec) * std::int64_t{1000000000} + (due.tv_nsec - now.tv_nsec);
            // A unit that is late goes out at once.
            if (leftNs <= 0) {
                break;
            }
            // The extra microsecond makes up for the truncating division; without it, the last 999
            // ns would become sleeps of zero length. With 12 ms left, the slice is 5001 us.
            sleepMicroseconds(static_cast<std::uint64_t>(
                std::min<std::int64_t>(leftNs, std::int64_t{kHoldSliceMs} * 1000000) / 1000 + 1));
        }
        if (stop) {
            break;
        }
        if (!writeDurations(unit.durationsUs, false, error)) {
            return std::nullopt;
        }
        ++outcome.frames;
    }
    return outcome;
}

bool LircDevice::startReceiving(std::string &error)
{
    return setValue(LIRC_SET_REC_MODE, LIRC_MODE_MODE2, "to receive pulse and space durations", error);
}

std::string LircDevice::receiveFailure(const std::string &cause) const
{
    return "cannot receive on " + path_ + ": " + cause
           + "; check that the receiver is plugged in and its driver loaded (ls /dev/lirc*), then start again";
}

// Two phases share one loop. Until the first pulse, short waits watch the deadline and the stop
// request; after it, the deadline no longer matters and silence, a full buffer, lost samples or a
// stop ends the recording.
std::optional<CaptureResult> LircDevice::receive(std::uint8_t *samples, std::size_t bytes,
                                                 std::chrono::steady_clock::duration timeLimit, std::string &error)
{
    if (!startReceiving(error)) {
        return std::nullopt;
    }
    const bool measuresCarrier = (features_ & LIRC_CAN_MEASURE_CARRIER) != 0;
    if (measuresCarrier) {
        std::uint32_t on = 1;
        ::ioctl(fd_, LIRC_SET_MEASURE_CARRIER_MODE, &on);
    }
    const double periodUs = samplePeriodUs();
    SamplePacker packer(samples, bytes, periodUs);
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    bool started = false;
    bool ended = false;
    std::uint64_t silenceUs = 0; // reported by a timeout since the last pulse
    double carrierSum = 0;
    int carrierReports = 0;
    CaptureResult result;
    result.status = CaptureStatus::Recorded;

    std::uint32_t words[256];
    std::size_t pendingBytes = 0; // a read may end inside a value
    while (!ended) {
        int waitMs = kWaitSliceMs;
        if (started) {
            // Waits only for the silence still needed, rounded up to whole milliseconds: 250 ms
            // after a pulse, or 130 ms when a timeout already reported 120500 us. The subtraction
            // cannot wrap, because a silence that reaches the limit ends the loop.
            waitMs = static_cast<int>((kLircSignalEndUs - silenceUs + 999) / 1000);
        } else {
            if (recordStopRequested()) {
                result.status = CaptureStatus::Interrupted;
                break;
            }
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The cast drops fractions, so less than a millisecond left counts as timed out.
            if (left.count() <= 0) {
                result.status = CaptureStatus::TimedOut;
                break;
            }
            waitMs = left.count() < waitMs ? static_cast<int>(left.count()) : waitMs;
        }
        pollfd wanted{fd_, POLLIN, 0};
        const int ready = ::poll(&wanted, 1, waitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // An error flag that comes together with readable data is not fatal yet: the data is read
        // first.
        if (ready < 0
            || (ready > 0 && (wanted.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0
                && (wanted.revents & POLLIN) == 0)) {
            error = receiveFailure("the device went away (unplugged?)");
            return std::nullopt;
        }
        if (ready == 0) {
            // Silence: while waiting nothing happened yet; once recording, the
            // signal has ended.
            ended = started;
            continue;
        }
        auto *raw = reinterpret_cast<std::uint8_t *>(words);
        const ssize_t got = ::read(fd_, raw + pendingBytes, sizeof words - pendingBytes);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            error = receiveFailure(got < 0 ? std::strerror(errno) : "the device went away");
            return std::nullopt;
        }
        // Leftover bytes count towards the next value: 2 kept plus 8 read make 10 bytes, which is
        // two whole values and 2 bytes kept again.
        const std::size_t have = pendingBytes + static_cast<std::size_t>(got);
        const std::size_t count = have / sizeof(std::uint32_t);
        for (std::size_t i = 0; i < count && !ended; ++i) {
            const std::uint32_t type = LIRC_MODE2(words[i]);
            const std::uint32_t value = LIRC_VALUE(words[i]);
            // Carrier reports are taken even before the first pulse and do not start a recording.
            if (type == LIRC_MODE2_FREQUENCY) {
                if (value > 0) {
                    carrierSum += value;
                    ++carrierReports;
                }
                continue;
            }
            if (type == LIRC_MODE2_PULSE) {
                if (!started && (recordStopRequested() || std::chrono::steady_clock::now() >= deadline)) {
                    // A burst that comes in after the limit or a stop does not count.
                    continue;
                }
                started = true;
                silenceUs = 0;
                // A false from append ends the recording.
                ended = !packer.append(true, value);
                continue;
            }
            if (!started) {
                continue; // silence and reports before the first burst
            }
            if (type == LIRC_MODE2_SPACE) {
                // A space that reaches the end limit is not packed, so the closing silence takes
                // no room in the buffer.
                ended = value >= kLircSignalEndUs || !packer.append(false, value);
                silenceUs = 0;
            } else if (type == LIRC_MODE2_TIMEOUT) {
                // The receiver saw silence for this long; the space that follows, if
                // a burst comes, holds all of it.
                silenceUs = value;
                ended = value >= kLircSignalEndUs;
            } else if (type == LIRC_MODE2_OVERFLOW) {
                ended = true; // the receiver lost samples: keep what came before
            }
        }
        pendingBytes = have - count * sizeof(std::uint32_t);
        if (pendingBytes != 0) {
            // Moves the incomplete value to the front, where the next read continues it. When no
            // whole value arrived, source and destination are the same place, which memmove
            // allows.
            std::memmove(raw, raw + count * sizeof(std::uint32_t), pendingBytes);
        }
        // A stop during the signal keeps what was recorded, and the status stays Recorded.
        if (started && recordStopRequested()) {
            ended = true;
        }
    }
    if (measuresCarrier) {
        std::uint32_t off = 0;
        ::ioctl(fd_, LIRC_SET_MEASURE_CARRIER_MODE, &off);
    }
    if (result.status != CaptureStatus::Recorded) {
        return result;
    }
    result.bytes = trimTrailingSilence(samples, bytes);
    result.samplePeriodUs = periodUs;
    // The mean of the nonzero reports, so 38000 and 38400 give 38200; 0 means the device reported
    // none.
    result.carrierHz = carrierReports == 0 ? 0 : carrierSum / carrierReports;
    return result;
}

} // namespace brelo
