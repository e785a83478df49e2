#include "engine/device_lock.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "brelo/formats/runtime_folder.h"

namespace brelo {

namespace {

// The process's hold on its device: the lock file and how many holders share it.
int gLockFd = -1;
int gHolders = 0;

// The lock file of the device last held, kept open (unlocked) between holds:
// a daemon takes the lock for every play of the same device, and opening it
// afresh costs the runtime folder's checks and an open and a close each time.
struct KeptLockFile
{
    int fd = -1;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
};
KeptLockFile gKept;

void forgetKeptLockFile()
{
    if (gKept.fd >= 0) {
        ::close(gKept.fd);
    }
    gKept = KeptLockFile{};
}

// True when path still names the file fd has open: a lock taken on a file that
// was removed meanwhile (removeFreeSimulatorLocks) guards nothing. held, when
// given, gets the file's identity.
bool stillNamed(int fd, const std::string &path, KeptLockFile *held = nullptr)
{
    struct stat open
    {};
    struct stat named
    {};
    if (::fstat(fd, &open) != 0 || ::lstat(path.c_str(), &named) != 0 || open.st_dev != named.st_dev
        || open.st_ino != named.st_ino) {
        return false;
    }
    if (held != nullptr) {
        held->device = open.st_dev;
        held->inode = open.st_ino;
    }
    return true;
}

// Locks the kept lock file when it is path's and nobody holds it; false
// otherwise, the file then given up when another has taken its name (a sweep
// removed it, or someone put another file there): a lock on it would guard nothing.
bool lockKeptFile(const std::string &path)
{
    if (gKept.fd < 0 || gKept.path != path) {
        return false;
    }
    if (::flock(gKept.fd, LOCK_EX | LOCK_NB) != 0) {
        return false; // busy: the wait below opens the name afresh
    }
    struct stat named
    {};
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == gKept.device && named.st_ino == gKept.inode) {
        return true;
    }
    forgetKeptLockFile(); // closing it lets go of the lock just taken
    return false;
}

constexpr std::chrono::milliseconds kPollInterval{10};

// Every simulated device folder has its own lock file, and tests and demos use
// many folders once each: the lock files nobody holds go, so that they do not
// pile up in the runtime folder. Each is removed while locked, so that a
// program that opened it meanwhile sees it is gone (stillNamed) and opens the
// name afresh.
void removeFreeSimulatorLocks(const std::string &folder, const std::string &own)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string path = it->path().string();
        if (!name.starts_with("sim-") || !(name.ends_with(".lock") || name.ends_with(".wanted")) || path == own) {
            continue;
        }
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, path)) {
            ::unlink(path.c_str());
        }
        ::close(fd);
    }
}

bool wantedByOthers(const std::string &wantedPath)
{
    const int fd = ::open(wantedPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return false; // nobody has waited since it was last tidied away
    }
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}

// A waiter's mark that it wants the device: the wanted file, locked shared,
// for as long as it waits. Taken only once the device is found busy, so a
// program that finds it free pays nothing.
class WantedMark
{
public:
    WantedMark() = default;
    WantedMark(const WantedMark &) = delete;
    WantedMark &operator=(const WantedMark &) = delete;
    ~WantedMark()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    void set(const std::string &path)
    {
        while (fd_ < 0) {
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) {
                return; // the listener then finds out only by its own next try
            }
            // Blocks only for the moment a listener or a tidier looks at it.
            if (::flock(fd, LOCK_SH) == 0 && stillNamed(fd, path)) {
                fd_ = fd;
                return;
            }
            ::close(fd); // tidied away meanwhile: mark the one at the name now
        }
    }

private:
    int fd_ = -1;
};

} // namespace

std::string deviceWantedName(std::string_view portChoice)
{
    std::string name = deviceLockName(portChoice);
    name.replace(name.size() - std::string_view(".lock").size(), std::string::npos, ".wanted");
    return name;
}

std::string deviceLockName(std::string_view portChoice)
{
    if (!portChoice.starts_with("sim:") || portChoice.size() <= 4) {
        return "device.lock";
    }
    // The same folder named two ways is the same device. Resolving the name
    // costs a system call per path component, and a daemon takes the lock for
    // every play of the same device: the last answer is kept.
    static std::mutex cacheMutex;
    static std::string cachedChoice;
    static std::string cachedName;
    const std::lock_guard<std::mutex> cacheLock(cacheMutex);
    if (!cachedChoice.empty() && cachedChoice == portChoice) {
        return cachedName;
    }
    std::error_code ec;
    const std::filesystem::path folder
        = std::filesystem::weakly_canonical(std::filesystem::path(portChoice.substr(4)), ec);
    const std::string key = ec ? std::string(portChoice.substr(4)) : folder.string();
    std::uint64_t hash = 14695981039346656037ULL; // FNV-1a
    for (const char c : key) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    char name[40];
    std::snprintf(name, sizeof name, "sim-%016llx.lock", static_cast<unsigned long long>(hash));
    cachedChoice = std::string(portChoice);
    cachedName = name;
    return cachedName;
}

std::optional<DeviceLock> DeviceLock::acquire(std::string_view portChoice, std::chrono::milliseconds wait,
                                              std::string &error)
{
    DeviceLock lock;
    if (gHolders > 0) {
        ++gHolders;
        lock.owns_ = true;
        return lock;
    }
    {
        // The file still at its name lies in the folder checked when it was opened.
        const std::string path = formats::runtimeFolderPath() + "/" + deviceLockName(portChoice);
        if (lockKeptFile(path)) {
            gLockFd = gKept.fd;
            gHolders = 1;
            lock.owns_ = true;
            return lock;
        }
    }
    std::string folderProblem;
    const std::optional<std::string> folder = formats::ensureRuntimeFolder(&folderProblem);
    if (!folder) {
        return lock;
    }
    const std::string path = *folder + "/" + deviceLockName(portChoice);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    WantedMark wanted;
    KeptLockFile held;
    int fd = -1;
    bool created = false;
    for (;;) {
        // Mostly the file is there from the last play; whether this open made
        // it decides the sweep below.
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        created = false;
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            created = fd >= 0;
            if (fd < 0 && errno == EEXIST) {
                continue; // another program made it meanwhile: open theirs
            }
        }
        if (fd < 0) {
            return lock;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (stillNamed(fd, path, &held)) {
                break;
            }
            ::close(fd); // its holder removed it meanwhile: take the one at the name now
            continue;
        }
        const int cause = errno;
        ::close(fd);
        if (cause != EWOULDBLOCK && cause != EINTR) {
            return lock; // a file system without locks: as before
        }
        if (cause == EWOULDBLOCK) {
            wanted.set(*folder + "/" + deviceWantedName(portChoice));
        }
        if (cause == EWOULDBLOCK && std::chrono::steady_clock::now() >= deadline) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(wait.count()) / 1000.0);
            error = std::string("the IR device is busy: another Brelo program (the window, txbeam, rxbeam or brelod) "
                                "has been using it for ")
                    + seconds + " seconds; try again when it is done";
            return std::nullopt;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    forgetKeptLockFile();
    held.fd = fd;
    held.path = path;
    gKept = std::move(held);
    gLockFd = fd;
    gHolders = 1;
    // A sweep is due when a lock file appears, not on every play of a device
    // whose file is there already.
    if (created) {
        removeFreeSimulatorLocks(*folder, path);
    }
    lock.owns_ = true;
    return lock;
}

DeviceLock::DeviceLock(DeviceLock &&other) noexcept : owns_(std::exchange(other.owns_, false)) {}

DeviceLock::~DeviceLock()
{
    if (owns_ && --gHolders == 0) {
        // Unlocked, the file stays open for the next hold; other programs,
        // a listener of this one and a sweep can all take it meanwhile.
        if (gLockFd != gKept.fd || ::flock(gLockFd, LOCK_UN) != 0) {
            if (gLockFd == gKept.fd) {
                gKept = KeptLockFile{};
            }
            ::close(gLockFd);
        }
        gLockFd = -1;
    }
}

} // namespace brelo

namespace brelo {

std::optional<YieldingDeviceLock> YieldingDeviceLock::tryAcquire(std::string_view portChoice)
{
    YieldingDeviceLock lock;
    std::string folderProblem;
    const std::optional<std::string> folder = formats::ensureRuntimeFolder(&folderProblem);
    if (!folder) {
        return lock;
    }
    const std::string path = *folder + "/" + deviceLockName(portChoice);
    lock.wantedPath_ = *folder + "/" + deviceWantedName(portChoice);
    if (wantedByOthers(lock.wantedPath_)) {
        return std::nullopt; // a waiter gets the device before a listener takes it back
    }
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            return lock;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (!stillNamed(fd, path)) {
                ::close(fd);
                continue;
            }
            lock.fd_ = fd;
            break;
        }
        const int cause = errno;
        ::close(fd);
        if (cause == EWOULDBLOCK || cause == EINTR) {
            return std::nullopt;
        }
        return lock; // a file system without locks: as DeviceLock
    }
    // Someone may have come to wait between the look and the take.
    if (lock.wanted()) {
        return std::nullopt;
    }
    return lock;
}

bool YieldingDeviceLock::wanted() const
{
    return fd_ >= 0 && wantedByOthers(wantedPath_);
}

YieldingDeviceLock::YieldingDeviceLock(YieldingDeviceLock &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), wantedPath_(std::move(other.wantedPath_))
{}

YieldingDeviceLock::~YieldingDeviceLock()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace brelo
