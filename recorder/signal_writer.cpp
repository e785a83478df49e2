#include "signal_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brelo {

namespace {

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string reason(int error) { return std::strerror(error); }

// A hidden name beside the target, so a crash leaves nothing that looks like
// a signal file.
int createTemporary(const std::string& path, std::string& temporary) {
  temporary = folderOf(path) + "/." + nameOf(path) + ".XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  temporary.assign(name.data());
  return fd;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      if (put == 0) {
        errno = ENOSPC;
      }
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// The mode a new file gets from the umask, or the old file's mode.
mode_t modeFor(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    return info.st_mode & 07777;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::optional<std::string> checkWritable(const std::string& path) {
  if (path.empty()) {
    return std::string("no file name given; name the signal file to write");
  }
  const std::string folder = folderOf(path);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return "cannot write " + path + ": the folder " + folder + " does not exist; create it first";
  }
  if (nameOf(path).empty() || (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
    return "cannot write " + path + ": it is a folder; give a file name";
  }
  std::string temporary;
  const int fd = createTemporary(path, temporary);
  if (fd < 0) {
    return "cannot write " + path + ": " + reason(errno) + "; check the permissions of " + folder;
  }
  ::close(fd);
  ::unlink(temporary.c_str());
  return std::nullopt;
}

bool replaceFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
  std::string temporary;
  const int fd = createTemporary(path, temporary);
  if (fd < 0) {
    error = "cannot write " + path + ": " + reason(errno);
    return false;
  }
  const bool written = ::fchmod(fd, modeFor(path)) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
  const int writeError = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    error = "cannot write " + path + ": " + reason(written ? errno : writeError);
    ::unlink(temporary.c_str());
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + reason(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  // Make the rename itself durable.
  const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

std::string timingText(double samplePeriodMicroseconds, std::uint64_t samples, double carrierHz) {
  char text[200];
  int length = std::snprintf(text, sizeof text,
                             "# sample timing of the signal file beside this one, measured by rxbeam\n"
                             "sample_period_us=%.6f\n"
                             "samples=%llu\n",
                             samplePeriodMicroseconds, static_cast<unsigned long long>(samples));
  if (carrierHz > 0) {
    std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "carrier_hz=%.0f\n", carrierHz);
  }
  return text;
}

}  // namespace brelo
