#include "brelo/formats/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brelo::formats {

bool writeAll(int fd, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const char *>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

long long readFull(int fd, void *data, std::size_t size)
{
    auto *bytes = static_cast<char *>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

namespace {

// Reads the start of an ordinary file into any buffer of bytes, read straight into it.
template<class Buffer>
bool readStartInto(const std::string &path, std::size_t maxBytes, std::uint64_t *fileBytes, Buffer *bytes,
                   std::string *error)
{
    // Without O_NONBLOCK a pipe with no writer would hold the open forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool folder = S_ISDIR(info.st_mode);
        ::close(fd);
        *error = folder
                     ? "cannot read " + path + ": " + path + " is a folder"
                     : "cannot read " + path + ": " + path + " is not an ordinary file (a device, a pipe or a socket)";
        return false;
    }
    *fileBytes = static_cast<std::uint64_t>(info.st_size);
    bytes->resize(static_cast<std::size_t>(std::min<std::uint64_t>(*fileBytes, maxBytes)));
    const long long done = readFull(fd, bytes->data(), bytes->size());
    const int readError = errno;
    ::close(fd);
    if (done < 0) {
        *error = "cannot read " + path + ": " + std::strerror(readError);
        return false;
    }
    bytes->resize(static_cast<std::size_t>(done));
    return true;
}

} // namespace

std::optional<std::string> readFileStart(const std::string &path, std::size_t maxBytes, std::uint64_t *fileBytes,
                                         std::string *error)
{
    std::string bytes;
    if (!readStartInto(path, maxBytes, fileBytes, &bytes, error))
        return std::nullopt;
    return bytes;
}

bool readFileStart(const std::string &path, std::size_t maxBytes, std::uint64_t *fileBytes,
                   std::vector<std::uint8_t> *bytes, std::string *error)
{
    return readStartInto(path, maxBytes, fileBytes, bytes, error);
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void syncFolderOf(const std::string &path)
{
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace brelo::formats
