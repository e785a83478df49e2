// A tool must not outlive the program that started it, however that program
// ends: here it is killed outright, with no chance to stop the tool itself.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/prctl.h>
#include <sys/wait.h>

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

} // namespace
} // namespace brelo::testing
