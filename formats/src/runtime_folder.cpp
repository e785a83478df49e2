#include "brelo/formats/runtime_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace brelo::formats {

std::string runtimeFolderPath()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return std::string(runtime) + "/brelo";
    }
    return "/tmp/brelo-" + std::to_string(::getuid());
}

std::optional<std::string> ensureRuntimeFolder(std::string *error)
{
    const std::string path = runtimeFolderPath();
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot create the runtime folder " + path + ": " + std::strerror(errno)
                 + "; check that XDG_RUNTIME_DIR names a folder of yours";
        return std::nullopt;
    }
    struct stat info
    {};
    if (::lstat(path.c_str(), &info) != 0) {
        *error = "cannot use the runtime folder " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        *error = "cannot use the runtime folder " + path
                 + ": it is not a folder of this user; remove it or set XDG_RUNTIME_DIR to a folder of yours";
        return std::nullopt;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        *error = "cannot make the runtime folder " + path + " private: " + std::strerror(errno);
        return std::nullopt;
    }
    return path;
}

} // namespace brelo::formats
