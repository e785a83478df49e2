#include "brelo/formats/atomic_file.h"

#include "brelo/formats/file_io.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brelo::formats {

namespace {

// A fresh name ".brelo-XXXXXX" in target's folder, created empty and open for
// writing. The file is made with mode 0666 so that the kernel applies the
// umask (and a default ACL) as it does to any new file; asking umask() for the
// mask would change it for every thread of the process for a moment.
int createBeside(const std::string &target, std::string *name)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    const std::string prefix = folderOf(target) + "/.brelo-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = prefix;
        for (int i = 0; i < 6; ++i)
            *name += kLetters[pick(generator)];
        const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

bool nameTaken(const std::string &path)
{
    struct stat info
    {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

std::optional<std::string> unreplaceableKind(const std::string &path)
{
    struct stat info
    {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))
        return std::nullopt;
    if (S_ISDIR(info.st_mode))
        return std::string("a folder");
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return std::string("a device");
    return std::string(S_ISFIFO(info.st_mode) ? "a named pipe" : "a socket");
}

std::optional<StagedFile> StagedFile::write(const std::string &target, std::string_view data, std::string *error)
{
    std::string name;
    const int fd = createBeside(target, &name);
    if (fd < 0) {
        *error = "cannot write " + target + ": " + std::strerror(errno);
        return std::nullopt;
    }
    StagedFile staged(std::move(name));
    // The file replaced keeps who may read and write it; nothing more passes on:
    // these files are data.
    struct stat old
    {};
    bool written = ::stat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode) || ::fchmod(fd, old.st_mode & 0666) == 0;
    // On disk before it takes the target's name.
    written = written && writeAll(fd, data.data(), data.size()) && ::fsync(fd) == 0;
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        *error = "cannot write " + target + ": " + std::strerror(written ? errno : writeError);
        return std::nullopt;
    }
    return staged;
}

std::optional<StagedFile> StagedFile::reserve(const std::string &target, std::string *error)
{
    std::string name;
    const int fd = createBeside(target, &name);
    if (fd < 0) {
        *error = "cannot create a file in " + folderOf(target) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    ::close(fd);
    return StagedFile(std::move(name));
}

StagedFile::StagedFile(StagedFile &&other) noexcept : path_(std::exchange(other.path_, {})) {}

StagedFile &StagedFile::operator=(StagedFile &&other) noexcept
{
    if (this != &other) {
        if (!path_.empty())
            ::unlink(path_.c_str());
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

StagedFile::~StagedFile()
{
    if (!path_.empty())
        ::unlink(path_.c_str());
}

WriteStatus StagedFile::moveTo(const std::string &target, Existing existing, std::string *error)
{
    if (existing == Existing::Keep) {
        // link() never replaces a name, so a file that appeared since the
        // caller looked is kept too.
        if (::link(path_.c_str(), target.c_str()) == 0) {
            ::unlink(path_.c_str());
            path_.clear();
            return WriteStatus::Written;
        }
        if (errno == EEXIST) {
            *error = target + " already exists";
            return WriteStatus::NameTaken;
        }
        // File systems without hard links: the caller's look has to do.
    }
    if (::rename(path_.c_str(), target.c_str()) != 0) {
        *error = "cannot write " + target + ": " + std::strerror(errno);
        return WriteStatus::Failed;
    }
    path_.clear();
    return WriteStatus::Written;
}

bool StagedFile::takeFrom(const std::string &target, std::string *error)
{
    if (::rename(target.c_str(), path_.c_str()) != 0) {
        *error = "cannot replace " + target + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

WriteStatus replaceFile(const std::string &path, std::string_view data, Existing existing, std::string *error)
{
    if (const auto kind = unreplaceableKind(path)) {
        *error = "cannot write " + path + ": it is " + *kind + ", not an ordinary file; choose another name";
        return WriteStatus::Failed;
    }
    if (existing == Existing::Keep && nameTaken(path)) {
        *error = path + " already exists";
        return WriteStatus::NameTaken;
    }
    std::optional<StagedFile> staged = StagedFile::write(path, data, error);
    if (!staged)
        return WriteStatus::Failed;
    const WriteStatus status = staged->moveTo(path, existing, error);
    if (status == WriteStatus::Written)
        syncFolderOf(path);
    return status;
}

} // namespace brelo::formats
