// A tool must not outlive the program that started it, however that program
// ends: here it is killed outright, with no chance to stop the tool itself.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tool_runner.h"

namespace brelo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ParentDeath, WaitingRecorderEndsWithItsStarter)
{
    std::string pattern = (fs::temp_directory_path() / "brelo-orphan-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    fs::create_directories(root / "device");
    fs::create_directories(root / "scratch");
    const fs::path signal = root / "R1B1.blc";
    const fs::path pidFile = root / "rxbeam.pid";

    // The orphaned recorder comes to this process, so its end can be seen.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    // A starter that runs the recorder, which waits for IR that never comes,
    // and then waits for it in turn.
    RunningTool starter("/bin/sh",
                        {"-c", "\"$0\" \"$1\" > \"$2.out\" 2>&1 & echo $! > \"$2\"; wait", BRELO_RXBEAM,
                         signal.string(), pidFile.string()},
                        {{"BRELO_PORT", "sim:" + (root / "device").string()}, {"BRELO_RX_TIMEOUT", "600"}},
                        root / "scratch");
    pid_t recorder = 0;
    const auto startLimit = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < startLimit
           && readText(pidFile.string() + ".out").find("Recording...") == std::string::npos) {
        std::this_thread::sleep_for(10ms);
    }
    recorder = static_cast<pid_t>(std::atoi(readText(pidFile).c_str()));
    ASSERT_GT(recorder, 0);
    ASSERT_NE(readText(pidFile.string() + ".out").find("Recording..."), std::string::npos);

    starter.sendSignal(SIGKILL);
    starter.wait();

    int status = 0;
    pid_t ended = 0;
    const auto endLimit = std::chrono::steady_clock::now() + 30s;
    while (ended == 0 && std::chrono::steady_clock::now() < endLimit) {
        ended = ::waitpid(recorder, &status, WNOHANG);
        if (ended == 0) {
            std::this_thread::sleep_for(10ms);
        }
    }
    if (ended == 0) {
        ::kill(recorder, SIGKILL);
        ::waitpid(recorder, nullptr, 0);
    }
    ASSERT_EQ(ended, recorder) << "rxbeam still runs after its starter was killed";
    // It stopped as on any stop request: its own failure status, nothing written.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_FALSE(fs::exists(signal));
    fs::remove_all(root);
}

// Waits up to 30 s for pid, a child of this process (its reaper); true when it ended, with
// its status. Kills it otherwise.
bool endsSoon(pid_t pid, int &status)
{
    pid_t ended = 0;
    const auto endLimit = std::chrono::steady_clock::now() + 30s;
    while (ended == 0 && std::chrono::steady_clock::now() < endLimit) {
        ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == 0) {
            std::this_thread::sleep_for(10ms);
        }
    }
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return ended == pid;
}

TEST(ParentDeath, HeldPlayerEndsWithItsStarter)
{
    std::string pattern = (fs::temp_directory_path() / "brelo-orphan-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    fs::create_directories(root / "device");
    fs::create_directories(root / "scratch");
    const fs::path pidFile = root / "txbeam.pid";
    // A press with repeats every 11 ms, 10 us a sample: four frames of six marks.
    std::vector<std::uint8_t> bytes;
    for (int frame = 0; frame < 4; ++frame) {
        for (int i = 0; i < 6; ++i) {
            bytes.push_back(0xFF);
            bytes.push_back(0xFF);
            bytes.push_back(0xFF);
            bytes.push_back(0x00);
            bytes.push_back(0x00);
            bytes.push_back(0x00);
        }
        bytes.insert(bytes.end(), 130, 0x00);
    }
    const fs::path signal = root / "held.blc";
    writeBytes(signal, bytes);
    const std::string timing = "sample_period_us=10\n";
    writeBytes(signal.string() + ".timing", {timing.begin(), timing.end()});
    // Its standard input stays open: this process holds the pipe's other end.
    const fs::path fifo = root / "input";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int keepOpen = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(keepOpen, 0);
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    RunningTool starter("/bin/sh",
                        {"-c", "\"$0\" --hold \"$1\" < \"$3\" > \"$2.out\" 2>&1 & echo $! > \"$2\"; wait", BRELO_TXBEAM,
                         signal.string(), pidFile.string(), fifo.string()},
                        {{"BRELO_PORT", "sim:" + (root / "device").string()}}, root / "scratch");
    const auto startLimit = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < startLimit
           && readText(pidFile.string() + ".out").find("samples") == std::string::npos) {
        std::this_thread::sleep_for(10ms);
    }
    const auto player = static_cast<pid_t>(std::atoi(readText(pidFile).c_str()));
    ASSERT_GT(player, 0);
    std::this_thread::sleep_for(100ms);

    starter.sendSignal(SIGKILL);
    starter.wait();
    int status = 0;
    const bool ended = endsSoon(player, status);
    ::close(keepOpen);
    ASSERT_TRUE(ended) << "txbeam --hold still runs after its starter was killed";
    // Released as by any caller: the frames it played, status 0.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(readText(pidFile.string() + ".out").find(" frames\n"), std::string::npos)
        << readText(pidFile.string() + ".out");
    EXPECT_EQ(readBytes(root / "device" / "lpt1.data").back(), 0);
    fs::remove_all(root);
}

} // namespace
} // namespace brelo::testing
