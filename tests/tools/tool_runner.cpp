/*
 * Starts a tool with posix_spawn, sends its output to files in a scratch folder and turns its end
 * into a ToolResult. The constructor builds arguments, environment and redirections and starts the
 * child; wait() reaps it, reads both files and deletes them. Between the two, a test can poll the
 * output, send signals or ask whether the child still runs. The output files have fixed names, so
 * two tools must not run in the same scratch folder at once. The byte and text helpers at the end
 * serve the tests as well.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char **environ;

namespace brelo::testing {

namespace {

// The tools see the test's environment without any Brelo setting of its own,
// plus what the test gives, which replaces a variable of the same name.
std::vector<std::string> environmentFor(const std::map<std::string, std::string> &extra)
{
    std::vector<std::string> entries;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // An entry without an equals sign counts as a name in full, since substr accepts npos as
        // the length.
        const std::string name(text.substr(0, text.find('=')));
        if (!name.starts_with("BRELO_") && !extra.contains(name)) {
            entries.emplace_back(text);
        }
    }
    for (const auto &[name, value] : extra) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

// Builds the null-terminated array that posix_spawn expects. The pointers lead into the strings
// themselves, so texts must outlive them and must not change in the meantime.
std::vector<char *> pointersTo(std::vector<std::string> &texts)
{
    std::vector<char *> pointers;
    for (std::string &text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

RunningTool::RunningTool(const std::string &program, const std::vector<std::string> &args,
                         const std::map<std::string, std::string> &environment, const std::filesystem::path &scratch,
                         int standardOutput, int standardInput)
    : outPath_(scratch / "tool.out"), errPath_(scratch / "tool.err")
{
    // By convention the first argument is the program itself; the given ones follow.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = environmentFor(environment);
    // Taken only once both lists are complete, as adding a string could move the others and leave
    // these pointers dangling.
    std::vector<char *> argPointers = pointersTo(argv);
    std::vector<char *> envPointers = pointersTo(envp);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A negative descriptor means none was given. The tool then reads /dev/null and meets the end
    // of input at once instead of waiting on the terminal of the test runner.
    if (standardInput >= 0) {
        posix_spawn_file_actions_adddup2(&actions, standardInput, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (standardOutput >= 0) {
        posix_spawn_file_actions_adddup2(&actions, standardOutput, STDOUT_FILENO);
    } else {
        // Truncated on opening, so output from an earlier run cannot be mistaken for this one's.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A clean signal state, whatever the test runner left blocked or ignored.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // A child inherits the blocked signals, and ignored ones stay ignored across exec. Without
    // this reset a SIGTERM sent by a test might have no effect.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // The mask and the default set count only when their flags are set.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // posix_spawn returns the error number instead of setting errno. Both helper objects are
    // destroyed before the check, so the throw leaks neither.
    const int error
        = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argPointers.data(), envPointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    }
}

RunningTool::~RunningTool()
{
    // wait() sets pid_ to -1, so this reaches only a child nobody waited for, as when a failed
    // assertion leaves the test early.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool RunningTool::waitForOutput(const std::string &text, std::chrono::milliseconds limit)
{
    // Rereads the whole output file every 5 ms. It sees nothing when standardOutput was given,
    // because the output then goes elsewhere.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (readText(outPath_).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// To be called before wait(), while pid_ still names the child.
void RunningTool::sendSignal(int signal)
{
    ::kill(pid_, signal);
}

bool RunningTool::running() const
{
    // WNOWAIT leaves an ended child to be reaped, so wait() can still fetch its status. With
    // WNOHANG the call also succeeds when nothing has ended; si_pid then stays 0, which is how the
    // two are told apart.
    siginfo_t info{};
    return pid_ > 0 && ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0
           && info.si_pid == 0;
}

ToolResult RunningTool::wait()
{
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    ToolResult result;
    // Only one of the two fields is filled in: a tool that returns -1 shows as exitStatus 255, one
    // killed by a signal keeps exitStatus -1.
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.out = readText(outPath_);
    result.err = readText(errPath_);
    // Removing a file that does not exist is no error, which covers output sent to a given
    // descriptor.
    std::filesystem::remove(outPath_);
    std::filesystem::remove(errPath_);
    return result;
}

ToolResult runTool(const std::string &program, const std::vector<std::string> &args,
                   const std::map<std::string, std::string> &environment, const std::filesystem::path &scratch)
{
    return RunningTool(program, args, environment, scratch).wait();
}

std::string readText(const std::filesystem::path &path)
{
    // A file that cannot be opened reads as empty text, so callers can poll for one that is yet to
    // appear.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path &path)
{
    const std::string text = readText(path);
    return {text.begin(), text.end()};
}

void writeBytes(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes)
{
    // Replaces any earlier content of the file.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace brelo::testing
