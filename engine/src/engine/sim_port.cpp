#include "engine/sim_port.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/sample_loops.h"

namespace brelo {

namespace {

// A receiver file covers the waits as well as the recording; this is plenty.
constexpr std::size_t kMaxReceiverBytes = 64u << 20;

bool readWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      bytes.clear();  // no receiver file: the receiver never sees IR
      return true;
    }
    error = "cannot read the simulated receiver " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > kMaxReceiverBytes) {
    error = "cannot use the simulated receiver " + path.string() + ": not a regular file of at most " +
            std::to_string(kMaxReceiverBytes) + " bytes";
    ::close(fd);
    return false;
  }
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  ::close(fd);
  return true;
}

}  // namespace

std::size_t SimPort::logCapacity() {
  // A full playback: one write per sample and the final 0. A recording
  // writes 2 and 0.
  return kSampleBufferBytes * kSamplesPerByte + 1;
}

std::optional<SimPort> SimPort::open(const std::filesystem::path& folder, PortSelector selector,
                                     SimAccessCosts costs, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    error = "simulated device folder " + folder.string() + " does not exist; create it or fix BRELO_PORT=sim:DIR";
    return std::nullopt;
  }
  SimPort port;
  if (!readWholeFile(folder / "receiver.blc", port.receiver_, error)) {
    return std::nullopt;
  }
  port.receiverSamples_ = port.receiver_.size() * kSamplesPerByte;
  port.log_.resize(logCapacity());
  port.logPath_ = folder / (selector == 2 ? "lpt2.data" : "lpt1.data");
  port.costs_ = costs;
  return port;
}

void SimPort::waitForNextAccess(std::chrono::nanoseconds cost) {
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
  while (std::chrono::steady_clock::now() < nextAccess_) {
  }
}

bool SimPort::flush(std::string& error) {
  if (overflowed_) {
    error = "the simulated emitter log " + logPath_.string() + " overflowed";
    return false;
  }
  const std::size_t total = writes_;
  writes_ = 0;
  const int fd = ::open(logPath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot write the simulated emitter log " + logPath_.string() + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < total) {
    const ssize_t put = ::write(fd, log_.data() + done, total - done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      error = "cannot write the simulated emitter log " + logPath_.string() + ": " +
              std::strerror(put < 0 ? errno : ENOSPC);
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  if (::close(fd) != 0) {
    error = "cannot write the simulated emitter log " + logPath_.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace brelo
