#include "engine/sim_port.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "brelo/formats/file_io.h"
#include "engine/sample_loops.h"
#include "engine/sim_incoming.h"

namespace brelo {

namespace {

// A receiver file covers the waits as well as the recording; this is plenty.
constexpr std::size_t kMaxReceiverBytes = 64u << 20;

bool readWholeFile(const std::filesystem::path &path, std::vector<std::uint8_t> &bytes, std::string &error)
{
    // Without O_NONBLOCK a named pipe with no writer would hold the open
    // beyond every time limit; it is refused below like anything irregular.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            bytes.clear(); // no receiver file: the receiver never sees IR
            return true;
        }
        error = "cannot read the simulated receiver " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)
        || static_cast<std::size_t>(info.st_size) > kMaxReceiverBytes) {
        error = "cannot use the simulated receiver " + path.string() + ": not a regular file of at most "
                + std::to_string(kMaxReceiverBytes) + " bytes";
        ::close(fd);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(info.st_size));
    const long long done = formats::readFull(fd, bytes.data(), bytes.size());
    const int readError = errno;
    ::close(fd);
    if (done < 0) {
        error = "cannot read the simulated receiver " + path.string() + ": " + std::strerror(readError);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(done));
    return true;
}

// The folder is looked at only once something in it cannot be used.
std::string missingFolder(const std::filesystem::path &folder)
{
    return "simulated device folder " + folder.string() + " does not exist; create it or fix BRELO_PORT=sim:DIR";
}

} // namespace

SimPort::SimPort(SimPort &&other) noexcept
    : logPath_(std::move(other.logPath_)), logFd_(std::exchange(other.logFd_, -1)), logError_(other.logError_),
      folder_(std::move(other.folder_)), receiver_(std::move(other.receiver_)), receiverStart_(other.receiverStart_),
      receiverEnd_(other.receiverEnd_), reads_(other.reads_), listening_(other.listening_),
      skipped_(std::move(other.skipped_)), lastLook_(other.lastLook_), chunk_(other.chunk_),
      pending_(std::exchange(other.pending_, 0)), costs_(other.costs_), nextAccess_(other.nextAccess_)
{}

SimPort::~SimPort()
{
    if (logFd_ >= 0) {
        ::close(logFd_);
    }
}

std::optional<SimPort> SimPort::open(const std::filesystem::path &folder, PortSelector selector, SimAccessCosts costs,
                                     std::string &error, bool withReceiver)
{
    SimPort port;
    if (withReceiver && !readWholeFile(folder / "receiver.blc", port.receiver_, error)) {
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) {
            error = missingFolder(folder);
        }
        return std::nullopt;
    }
    port.receiverEnd_ = port.receiver_.size() * kSamplesPerByte;
    port.folder_ = folder;
    port.logPath_ = folder / (selector == 2 ? "lpt2.data" : "lpt1.data");
    port.logFd_ = ::open(port.logPath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (port.logFd_ < 0) {
        const int cause = errno;
        std::error_code ec;
        error = std::filesystem::is_directory(folder, ec)
                    ? "cannot write the simulated emitter log " + port.logPath_.string() + ": " + std::strerror(cause)
                    : missingFolder(folder);
        return std::nullopt;
    }
    port.costs_ = costs;
    return port;
}

bool SimPort::takeIncoming()
{
    std::optional<IncomingSignal> signal = takeIncomingSignal(folder_, skipped_);
    if (!signal) {
        return false;
    }
    receiver_ = std::move(signal->bytes);
    receiverStart_ = reads_;
    receiverEnd_ = reads_ + receiver_.size() * kSamplesPerByte;
    return true;
}

void SimPort::listenToIncoming()
{
    listening_ = true;
    lastLook_ = std::chrono::steady_clock::now();
    takeIncoming();
}

void SimPort::lookForIncoming()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - lastLook_ >= kIncomingLookInterval) {
        lastLook_ = now;
        takeIncoming();
    }
}

void SimPort::waitForNextAccess(std::chrono::nanoseconds cost)
{
    // Accesses keep to a fixed schedule rather than waiting their cost after
    // each other: waiting from "now" adds the clock read and every moment the
    // process is not scheduled to each sample, so a recording would measure a
    // longer period than the access time and its signal would read too slow.
    // Accesses that fall behind go at once until the schedule is met again;
    // after a long pause (before a loop starts) the schedule starts afresh.
    const auto now = std::chrono::steady_clock::now();
    if (now - nextAccess_ > kScheduleSlack) {
        nextAccess_ = now;
    }
    nextAccess_ += cost;
    while (std::chrono::steady_clock::now() < nextAccess_) {}
}

void SimPort::writePending()
{
    if (logError_ == 0 && !formats::writeAll(logFd_, chunk_.data(), pending_)) {
        logError_ = errno;
    }
    pending_ = 0;
}

bool SimPort::flush(std::string &error)
{
    writePending();
    if (::close(logFd_) != 0 && logError_ == 0) {
        logError_ = errno;
    }
    logFd_ = -1;
    if (logError_ != 0) {
        error = "cannot write the simulated emitter log " + logPath_.string() + ": " + std::strerror(logError_);
        return false;
    }
    return true;
}

} // namespace brelo
