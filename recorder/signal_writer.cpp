#include "signal_writer.h"

#include "brelo/formats/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brelo {

namespace {

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string reason(int error)
{
    return std::strerror(error);
}

// A short hidden name beside the target: a crash leaves nothing that looks
// like a signal file, and any name the folder takes leaves room for it.
int createTemporary(const std::string &path, std::string &temporary)
{
    temporary = folderOf(path) + "/.rxbeam-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        temporary.clear();
    }
    return fd;
}

void removeTemporary(std::string &temporary)
{
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
        temporary.clear();
    }
}

// The plain read and write bits of the file being replaced, or what the umask
// gives a new file. Set-user-ID, set-group-ID and execute bits never pass to
// a recording: a signal file is data.
mode_t modeFor(const std::string &path)
{
    struct stat info
    {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        return info.st_mode & 0666;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Writes bytes to a new temporary file beside path, on disk when this returns.
bool writeTemporary(const std::string &path, std::span<const std::uint8_t> bytes, std::string &temporary,
                    std::string &error)
{
    const int fd = createTemporary(path, temporary);
    if (fd < 0) {
        error = "cannot write " + path + ": " + reason(errno);
        return false;
    }
    const bool written
        = ::fchmod(fd, modeFor(path)) == 0 && formats::writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        error = "cannot write " + path + ": " + reason(written ? errno : writeError);
        removeTemporary(temporary);
        return false;
    }
    return true;
}

// What kind of node a file-type mode names, for a message.
const char *kindOf(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    return S_ISFIFO(mode) ? "a named pipe" : "a socket";
}

} // namespace

std::string timingPathOf(const std::string &path)
{
    return path + ".timing";
}

std::optional<std::string> checkWritable(const std::string &path)
{
    if (path.empty()) {
        return std::string("no file name given; name the signal file to write");
    }
    const std::string folder = folderOf(path);
    struct stat info
    {};
    if (::stat(folder.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT) {
            return "cannot write " + path + ": the folder " + folder + " does not exist; create it first";
        }
        if (error == ENOTDIR) {
            return "cannot write " + path + ": a part of " + folder + " is a file, not a folder; check the path";
        }
        if (error == ENAMETOOLONG) {
            return "cannot write " + path + ": the path is too long; give a shorter one";
        }
        return "cannot write " + path + ": " + reason(error) + "; check the permissions of " + folder;
    }
    if (!S_ISDIR(info.st_mode)) {
        return "cannot write " + path + ": " + folder + " is a file, not a folder; check the path";
    }
    if (nameOf(path).empty()) {
        return "cannot write " + path + ": it is a folder; give a file name";
    }
    // Only what rename replaces as a whole may stand there: writing to a
    // device or a pipe would reach whatever sits behind it.
    for (const std::string &target : {path, timingPathOf(path)}) {
        if (::lstat(target.c_str(), &info) != 0) {
            const int error = errno;
            if (error == ENOENT || (error == ENAMETOOLONG && target != path)) {
                continue; // a timing name too long to exist only costs the timing file
            }
            if (error == ENAMETOOLONG) {
                return "cannot write " + path + ": the name is too long; choose a shorter one";
            }
            return "cannot write " + target + ": " + reason(error) + "; check the permissions of " + folder;
        }
        if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) {
            continue;
        }
        if (target == path && S_ISDIR(info.st_mode)) {
            return "cannot write " + path + ": it is a folder; give a file name";
        }
        return "cannot write " + target + ": it is " + kindOf(info.st_mode)
               + ", not an ordinary file; give the name of a signal file";
    }
    std::string temporary;
    const int fd = createTemporary(path, temporary);
    if (fd < 0) {
        return "cannot write " + path + ": " + reason(errno) + "; check the permissions of " + folder;
    }
    ::close(fd);
    removeTemporary(temporary);
    return std::nullopt;
}

bool replaceRecording(const std::string &path, std::span<const std::uint8_t> signal, const std::string &timing,
                      std::string &error, std::string &timingError)
{
    const std::string timingPath = timingPathOf(path);
    std::string signalTemporary;
    if (!writeTemporary(path, signal, signalTemporary, error)) {
        return false;
    }
    std::string timingTemporary;
    const std::span<const std::uint8_t> timingBytes(reinterpret_cast<const std::uint8_t *>(timing.data()),
                                                    timing.size());
    writeTemporary(timingPath, timingBytes, timingTemporary, timingError);

    // The old timing file steps aside under a hidden name rather than going at
    // once, so that it can come back if the signal cannot take its place.
    std::string oldTiming;
    struct stat info
    {};
    if (::lstat(timingPath.c_str(), &info) == 0) {
        const int fd = createTemporary(path, oldTiming);
        if (fd >= 0) {
            ::close(fd);
        }
        if (fd < 0 || ::rename(timingPath.c_str(), oldTiming.c_str()) != 0) {
            error = "cannot replace " + timingPath + ": " + reason(errno);
            removeTemporary(oldTiming);
            removeTemporary(signalTemporary);
            removeTemporary(timingTemporary);
            return false;
        }
    }
    if (::rename(signalTemporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + reason(errno);
        if (!oldTiming.empty() && ::rename(oldTiming.c_str(), timingPath.c_str()) == 0) {
            oldTiming.clear();
        }
        removeTemporary(oldTiming);
        removeTemporary(signalTemporary);
        removeTemporary(timingTemporary);
        return false;
    }
    signalTemporary.clear();
    removeTemporary(oldTiming);
    if (!timingTemporary.empty()) {
        if (::rename(timingTemporary.c_str(), timingPath.c_str()) == 0) {
            timingTemporary.clear();
        } else {
            timingError = "cannot write " + timingPath + ": " + reason(errno);
            removeTemporary(timingTemporary);
        }
    }
    // Make the renames themselves durable.
    formats::syncFolderOf(path);
    return true;
}

std::string timingText(double samplePeriodMicroseconds, std::uint64_t samples, double carrierHz)
{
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

} // namespace brelo
