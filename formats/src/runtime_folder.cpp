#include "brelo/formats/runtime_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brelo::formats {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;

std::string notPrivate(const std::string &path, const std::string &why)
{
    return path + " is not a private folder of this user (" + why + "); remove it";
}

// The rule of ensurePrivateFolder for the folder open as fd.
bool keepOpenedFolder(int fd, const std::string &path, std::string *error)
{
    struct stat info
    {};
    if (::fstat(fd, &info) != 0) {
        *error = "cannot use " + path + ": " + std::strerror(errno);
        return false;
    }
    if (info.st_uid != ::getuid()) {
        *error = notPrivate(path, "it belongs to another user");
        return false;
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *error = notPrivate(path, "others can write in it");
        return false;
    }
    // The mode is set rather than left to the umask, which a process shares
    // between its threads and must not change for one folder.
    if ((info.st_mode & 07777) != kPrivateFolderMode && ::fchmod(fd, kPrivateFolderMode) != 0) {
        *error = "cannot make " + path + " private: " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

std::string runtimeFolderPath()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return std::string(runtime) + "/brelo";
    }
    return "/tmp/brelo-" + std::to_string(::getuid());
}

bool ensurePrivateFolder(const std::string &path, std::string *error)
{
    if (::mkdir(path.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
        *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // The checks and the repair act on the folder opened, never on whatever
    // the name leads to a moment later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int cause = errno;
        *error = cause == ELOOP || cause == ENOTDIR ? notPrivate(path, "it is a symbolic link or not a folder")
                                                    : "cannot use " + path + ": " + std::strerror(cause);
        return false;
    }
    const bool kept = keepOpenedFolder(fd, path, error);
    ::close(fd);
    return kept;
}

std::optional<std::string> ensureRuntimeFolder(std::string *error)
{
    const std::string path = runtimeFolderPath();
    if (!ensurePrivateFolder(path, error)) {
        *error = "cannot use the runtime folder: " + *error + " (or set XDG_RUNTIME_DIR to a folder of yours)";
        return std::nullopt;
    }
    return path;
}

} // namespace brelo::formats
