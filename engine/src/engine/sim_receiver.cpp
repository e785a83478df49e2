/*
 * Plays waiting signal files back as bursts in real time. next() works through the durations of
 * the current file; once they are used up it takes another with takeFile(), or sleeps in
 * waitForFiles() until the folder changes or a stop is asked. The position and start time kept
 * between calls let one file yield several bursts on one clock.
 */
#include "engine/sim_receiver.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/pulse_conversion.h"
#include "engine/sim_incoming.h"

namespace brelo {

namespace {

// Without inotify the folder is read this often while nothing waits.
constexpr std::chrono::milliseconds kFolderPollInterval{5};

} // namespace

std::unique_ptr<SimReceiver> SimReceiver::open(const std::filesystem::path &folder, std::string &error)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        error = "simulated device folder " + folder.string() + " does not exist; create it or fix BRELO_PORT=sim:DIR";
        return nullptr;
    }
    const std::filesystem::path incoming = incomingFolder(folder);
    if (::mkdir(incoming.c_str(), 0755) != 0 && errno != EEXIST) {
        error = "cannot make the simulated receiver's folder " + incoming.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<SimReceiver> receiver(new SimReceiver(folder));
    // The watch stands before next() first reads the folder, so a file moved in between the two is
    // either listed or leaves an event.
    receiver->watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (receiver->watch_ >= 0
        && ::inotify_add_watch(receiver->watch_, incoming.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR) < 0) {
        ::close(receiver->watch_);
        receiver->watch_ = -1;
    }
    return receiver;
}

SimReceiver::~SimReceiver()
{
    if (watch_ >= 0) {
        ::close(watch_);
    }
}

bool SimReceiver::takeFile()
{
    // Ends because each file taken is removed or put into skipped_, so no name comes round twice.
    for (;;) {
        std::optional<IncomingSignal> signal = takeIncomingSignal(folder_, skipped_);
        if (!signal) {
            return false;
        }
        const PulseTrain train
            = pulsesFromSamples(signal->bytes.data(), signal->bytes.size(), signal->samplePeriodUs, signal->carrierHz);
        if (train.durationsUs.empty()) {
            continue; // a file without IR is a press nobody hears
        }
        durations_ = train.durationsUs;
        position_ = 0;
        positionUs_ = 0;
        fileStart_ = std::chrono::steady_clock::now();
        // The receiver measures a carrier only when the samples hold one.
        carrierHz_ = train.demodulated ? train.carrierHz : signal->carrierHz;
        return true;
    }
}

bool SimReceiver::waitForFiles(const StopWakeup &wake)
{
    // Poll passes over a negative descriptor, so either entry may be -1.
    pollfd watched[2] = {{watch_, POLLIN, 0}, {wake.descriptor(), POLLIN, 0}};
    if (watch_ < 0) {
        const std::optional<timespec> timeout = wake.timeout(kFolderPollInterval);
        ::ppoll(watched, 2, &*timeout, nullptr);
        // Without a watch nothing tells whether the folder changed, so it has to be read again.
        return true;
    }
    const std::optional<timespec> timeout = wake.timeout(std::nullopt);
    // A stop alone leaves the watch's revents at 0; the false sends next() back to its own stop
    // check.
    if (::ppoll(watched, 2, timeout ? &*timeout : nullptr, nullptr) <= 0 || watched[0].revents == 0) {
        return false;
    }
    std::array<char, 4096> events{};
    // Events left unread would end the next poll at once. They are drained before the folder is
    // read, so a later arrival raises a new one.
    while (::read(watch_, events.data(), events.size()) > 0) {}
    return true;
}

std::optional<ReceivedBurst> SimReceiver::next(std::uint32_t silenceUs, std::stop_token stop, std::string &error)
{
    error.clear();
    silenceUs = std::max<std::uint32_t>(silenceUs, 1);
    const StopWakeup wake(stop);
    while (position_ >= durations_.size()) {
        if (stop.stop_requested()) {
            return std::nullopt;
        }
        // After a file is taken lookAgain_ stays true, so others already waiting are found without
        // a new event.
        if (!lookAgain_ || !takeFile()) {
            lookAgain_ = waitForFiles(wake);
        }
    }
    ReceivedBurst burst;
    burst.silenceBeforeUs = position_ == 0 ? kQuietBeforeCapUs : std::min(durations_[position_ - 1], kQuietBeforeCapUs);
    burst.carrierHz = carrierHz_;
    // Marks up to the first space of at least the asked silence, or the file's end.
    std::size_t end = position_;
    std::uint64_t endUs = positionUs_ + durations_[end];
    // Marks stand at even indexes, spaces at odd ones. With durations 900, 450, 560, 20000, 560
    // and a silence of 10000, the 450 is joined and the 20000 ends the burst: end is 2 and endUs
    // 1910. Needing end + 2 keeps a trailing space out.
    while (end + 2 < durations_.size() && durations_[end + 1] < silenceUs) {
        endUs += durations_[end + 1] + durations_[end + 2];
        end += 2;
    }
    burst.durationsUs.assign(durations_.begin() + static_cast<std::ptrdiff_t>(position_),
                             durations_.begin() + static_cast<std::ptrdiff_t>(end + 1));
    // Counted from the file's start, not from this call, so delays don't add up and a late caller
    // gets an overdue burst at once.
    burst.end = fileStart_ + std::chrono::microseconds(endUs);
    // Heard once the silence after it has passed, as a real receiver hears it.
    const auto due = burst.end + std::chrono::microseconds(silenceUs);
    for (auto now = std::chrono::steady_clock::now(); now < due; now = std::chrono::steady_clock::now()) {
        // The position has not moved yet, so a burst cut off by a stop is not lost to a later
        // call.
        if (stop.stop_requested()) {
            return std::nullopt;
        }
        pollfd watched{wake.descriptor(), POLLIN, 0};
        // Rounded up, since a remainder under a microsecond would otherwise become a zero timeout
        // and spin.
        const std::optional<timespec> timeout = wake.timeout(std::chrono::ceil<std::chrono::microseconds>(due - now));
        ::ppoll(&watched, 1, &*timeout, nullptr);
    }
    // In the example above the next burst starts at index 4, 21910 microseconds into the file.
    if (end + 1 < durations_.size()) {
        positionUs_ = endUs + durations_[end + 1];
        position_ = end + 2;
    } else {
        position_ = durations_.size();
    }
    return burst;
}

} // namespace brelo
