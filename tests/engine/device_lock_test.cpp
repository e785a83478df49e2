/*
 * Checks the locks that keep two programs from using one device at the same time. The lock files
 * lie in a runtime folder made for the test, and since flock belongs to an open file and not to a
 * process, a second open() here conflicts with the engine's hold just as another program's would.
 * DeviceLock::acquire waits up to a limit and may nest within the process;
 * YieldingDeviceLock::tryAcquire is for listeners, who learn from wanted() that somebody is
 * waiting and then let go. XDG_RUNTIME_DIR has to point to the test's folder before a lock is
 * taken, which SetUp sees to.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include "engine/device_lock.h"

namespace brelo {
namespace {

class DeviceLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/brelo-lock-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        runtime_ = pattern;
        const char *old = std::getenv("XDG_RUNTIME_DIR");
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        oldRuntime_ = old == nullptr ? "" : old;
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override
    {
        ::setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
        std::filesystem::remove_all(runtime_);
    }

    // Another program's hold on the lock file of portChoice.
    int holdAsAnotherProgram(const std::string &portChoice)
    {
        // As the engine makes it: private whatever the caller's umask, which
        // may let the group write (002) where the lock refuses such a folder.
        const std::filesystem::path folder = runtime_ / "brelo";
        // The folder may be there already, from the engine or an earlier hold.
        EXPECT_TRUE(::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) << folder;
        const int fd = ::open((runtime_ / "brelo" / deviceLockName(portChoice)).c_str(), O_RDWR | O_CREAT, 0600);
        // LOCK_NB makes a conflict fail the test at once instead of hanging it. The caller owns
        // the descriptor returned, and closing it releases the lock.
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        return fd;
    }

    std::filesystem::path runtime_;
    std::string oldRuntime_;
};

// Two settings for the same device must give one name, or two programs could both believe they
// hold it. That includes two spellings of one folder, such as a path with /./ at its end.
TEST_F(DeviceLockTest, NamesOneLockPerDevice)
{
    EXPECT_EQ(deviceLockName(""), deviceLockName("ppdev"));
    EXPECT_EQ(deviceLockName("lirc:/dev/lirc0"), deviceLockName("direct"));
    EXPECT_EQ(deviceLockName("sim:" + runtime_.string()), deviceLockName("sim:" + runtime_.string() + "/./"));
    EXPECT_NE(deviceLockName("sim:" + runtime_.string()), deviceLockName("sim:" + runtime_.string() + "/other"));
    EXPECT_NE(deviceLockName("sim:" + runtime_.string()), deviceLockName(""));
}

TEST_F(DeviceLockTest, WaitsABoundedTimeThenSaysBusy)
{
    const std::string device = "sim:" + runtime_.string();
    const int other = holdAsAnotherProgram(device);
    std::string error;
    const auto before = std::chrono::steady_clock::now();
    // The lower bound on the time shows that acquire kept trying for its full 100 ms and did not
    // give up at the first conflict.
    EXPECT_FALSE(DeviceLock::acquire(device, std::chrono::milliseconds(100), error));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
    EXPECT_NE(error.find("busy"), std::string::npos) << error;
    // Another device is free all the while.
    EXPECT_TRUE(DeviceLock::acquire(device + "/other", std::chrono::milliseconds(0), error));
    ::close(other);
    // A limit of 0 still makes an attempt, which succeeds now that the other hold is closed.
    EXPECT_TRUE(DeviceLock::acquire(device, std::chrono::milliseconds(0), error)) << error;
}

TEST_F(DeviceLockTest, AProcessHoldsItsOwnLockAgainAndReleasesItWithTheLast)
{
    const std::string device = "sim:" + runtime_.string();
    std::string error;
    {
        std::optional<DeviceLock> outer = DeviceLock::acquire(device, std::chrono::milliseconds(0), error);
        ASSERT_TRUE(outer) << error;
        {
            const std::optional<DeviceLock> inner = DeviceLock::acquire(device, std::chrono::milliseconds(0), error);
            EXPECT_TRUE(inner) << "a frame-by-frame hold takes the lock inside its own";
        }
        // A fresh open() has a lock of its own, so flock fails here even though this same process
        // holds the device.
        const int other = ::open((runtime_ / "brelo" / deviceLockName(device)).c_str(), O_RDWR);
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "still held after the inner hold ends";
        ::close(other);
    }
    // The outer hold was the last one, so the file must be free now.
    const int other = ::open((runtime_ / "brelo" / deviceLockName(device)).c_str(), O_RDWR);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

TEST_F(DeviceLockTest, ALockFileRemovedOrReplacedBetweenHoldsIsNotLockedAgain)
{
    // The process keeps its lock file open between holds: another program (a
    // sweep, or one that put its own file there) may have taken the name meanwhile.
    enum class Meanwhile { Removed, ReplacedFree, ReplacedAndHeld };
    for (const Meanwhile meanwhile : {Meanwhile::Removed, Meanwhile::ReplacedFree, Meanwhile::ReplacedAndHeld}) {
        SCOPED_TRACE(static_cast<int>(meanwhile));
        const std::string device = "sim:" + runtime_.string();
        const std::filesystem::path lockFile = runtime_ / "brelo" / deviceLockName(device);
        std::string error;
        // The lock returned is a temporary and is released when this statement ends. What matters
        // is that the engine has now opened the file that is about to lose its name.
        ASSERT_TRUE(DeviceLock::acquire(device, std::chrono::milliseconds(0), error)) << error;
        std::filesystem::remove(lockFile);
        int other = -1;
        if (meanwhile == Meanwhile::ReplacedAndHeld) {
            other = holdAsAnotherProgram(device);
        } else if (meanwhile == Meanwhile::ReplacedFree) {
            std::ofstream{lockFile};
        }
        {
            // A lock on the removed file would keep nobody out, since others open whatever is at
            // the name now. The engine therefore has to lock the new file, and must fail when
            // another program holds that one.
            const std::optional<DeviceLock> lock = DeviceLock::acquire(device, std::chrono::milliseconds(30), error);
            EXPECT_EQ(lock.has_value(), meanwhile != Meanwhile::ReplacedAndHeld);
            if (lock) {
                // Without O_CREAT, this open fails if the engine locked a file that no longer has
                // the name.
                const int probe = ::open(lockFile.c_str(), O_RDWR);
                ASSERT_GE(probe, 0) << "the lock is held on the file at the name";
                EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the file at the name is the one locked";
                ::close(probe);
            }
        }
        if (other >= 0) {
            ::close(other);
        }
        // Free again once let go, for other programs and this one alike.
        const int probe = ::open(lockFile.c_str(), O_RDWR);
        EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0);
        ::close(probe);
        // The probe had to be closed first: with a limit of 0, its lock would make this attempt
        // fail.
        EXPECT_TRUE(DeviceLock::acquire(device, std::chrono::milliseconds(0), error)) << error;
    }
}

TEST_F(DeviceLockTest, ARuntimeFolderOfAnotherKindIsNotUsed)
{
    // A file where the folder should be: the device goes unlocked, as before
    // locks existed, and nothing is removed.
    std::filesystem::remove_all(runtime_ / "brelo");
    {
        std::ofstream(runtime_ / "brelo") << "x";
    }
    std::string error;
    // A lock is returned although no lock file can be made under a plain file, so success here
    // does not mean that others are kept out.
    EXPECT_TRUE(DeviceLock::acquire("sim:" + runtime_.string(), std::chrono::milliseconds(0), error));
    EXPECT_TRUE(std::filesystem::is_regular_file(runtime_ / "brelo"));
}

// Waits (bounded) until check() holds.
template<typename Check>
bool eventually(Check check)
{
    // Up to 500 pauses of 2 ms, about a second plus the time check() takes. It is called once more
    // for the result, even after it has held, so it must be harmless to repeat.
    for (int i = 0; i < 500 && !check(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return check();
}

TEST_F(DeviceLockTest, AListenerGivesWayToAWaiterAndTakesTheDeviceBackAfterwards)
{
    const std::string device = "sim:" + runtime_.string();
    std::optional<YieldingDeviceLock> listening = YieldingDeviceLock::tryAcquire(device);
    ASSERT_TRUE(listening);
    EXPECT_FALSE(listening->wanted());
    // A player of this process waits as another program's would, and says so.
    std::promise<void> release;
    // std::launch::async forces a real thread. A deferred call would not start before get(), and
    // wanted() would never become true.
    std::future<bool> player = std::async(std::launch::async, [&] {
        std::string error;
        const std::optional<DeviceLock> lock = DeviceLock::acquire(device, std::chrono::seconds(10), error);
        // Keeps the device held until the test has seen a listener refused.
        release.get_future().wait();
        return lock.has_value();
    });
    EXPECT_TRUE(eventually([&] { return listening->wanted(); }));
    EXPECT_FALSE(YieldingDeviceLock::tryAcquire(device)) << "a waiter goes first";
    // Lets the player in, whose acquire has been waiting up to its ten seconds.
    listening.reset();
    // The player has the device now: a listener cannot take it.
    EXPECT_TRUE(eventually([&] {
        // A waiter holds a lock on this second file, so failing to lock it means that the player
        // is still waiting. Once it is free, the player has the device.
        const int other = ::open((runtime_ / "brelo" / deviceWantedName(device)).c_str(), O_RDWR);
        const bool waiting = other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) != 0;
        ::close(other);
        return !waiting;
    }));
    EXPECT_FALSE(YieldingDeviceLock::tryAcquire(device));
    // Has to come before get(), or the player would wait for the release and the test for the
    // player.
    release.set_value();
    EXPECT_TRUE(player.get());
    // get() returns after the player's function has ended and its lock is destroyed, so the device
    // is free without further waiting.
    const std::optional<YieldingDeviceLock> again = YieldingDeviceLock::tryAcquire(device);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->wanted());
}

TEST_F(DeviceLockTest, AListenerWaitsForAnotherProgramsHold)
{
    const std::string device = "sim:" + runtime_.string();
    const int other = holdAsAnotherProgram(device);
    EXPECT_FALSE(YieldingDeviceLock::tryAcquire(device));
    ::close(other);
    // Closing the other descriptor released its lock, and nobody is waiting, so the listener gets
    // the device.
    EXPECT_TRUE(YieldingDeviceLock::tryAcquire(device));
}

} // namespace
} // namespace brelo
