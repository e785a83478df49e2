#pragma once

// Runs txbeam and rxbeam as separate processes, the way the desktop program
// and a shell do, and collects what they print and how they end.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace brelo::testing {

struct ToolResult
{
    int exitStatus = -1; // 0..255 when it exited
    int signal = 0;      // the signal that ended it, else 0
    std::string out;
    std::string err;
};

class RunningTool
{
public:
    // standardOutput, when given, is the descriptor the tool writes its output
    // to (a pipe, say) instead of a file in scratch; standardInput the one it
    // reads instead of /dev/null.
    RunningTool(const std::string &program, const std::vector<std::string> &args,
                const std::map<std::string, std::string> &environment, const std::filesystem::path &scratch,
                int standardOutput = -1, int standardInput = -1);
    RunningTool(const RunningTool &) = delete;
    RunningTool &operator=(const RunningTool &) = delete;
    ~RunningTool();

    // Waits until standard output contains text; false after the time limit.
    bool waitForOutput(const std::string &text, std::chrono::milliseconds limit);
    void sendSignal(int signal);
    // True until it has ended (it is reaped by wait() only).
    bool running() const;
    ToolResult wait();

private:
    pid_t pid_ = -1;
    std::filesystem::path outPath_;
    std::filesystem::path errPath_;
};

ToolResult runTool(const std::string &program, const std::vector<std::string> &args,
                   const std::map<std::string, std::string> &environment, const std::filesystem::path &scratch);

std::string readText(const std::filesystem::path &path);
std::vector<std::uint8_t> readBytes(const std::filesystem::path &path);
void writeBytes(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes);

} // namespace brelo::testing
