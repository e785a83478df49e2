/*
 * Gives the signal tests their surroundings: scratch folders, pipes that cannot hang a test, child
 * programs with captured output, and a model receiver. A child's output goes through files in its
 * working folder, which are read and removed once it has ended. For the receiver, durations are
 * first turned into single samples and then packed into the bytes of a signal file. Setup that
 * fails in a constructor throws, while the destructors clean up without reporting errors.
 */
#include "test_support.h"

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brelo::signal::test {

// Goes line by line and collects text between a begin and an end line that both mention "remote",
// so "begin codes" and "end codes" stay inside a section. Text outside sections is dropped, as is
// a last section that is never closed.
std::vector<std::string> remoteSections(const std::string &text)
{
    std::vector<std::string> sections;
    std::string current;
    bool inside = false;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        const auto first = line.find_first_not_of(" \t");
        const std::string trimmed = first == std::string::npos ? "" : line.substr(first);
        if (!inside && trimmed.starts_with("begin") && trimmed.find("remote") != std::string::npos)
            inside = true;
        // Stands between the two checks so that both the begin and the end line are kept.
        if (inside)
            current += line + "\n";
        if (inside && trimmed.starts_with("end") && trimmed.find("remote") != std::string::npos) {
            sections.push_back(current);
            current.clear();
            inside = false;
        }
    }
    return sections;
}

std::filesystem::path dataPath(const std::string &name)
{
    return std::filesystem::path(BRELO_SIGNAL_TEST_DATA) / name;
}

TempDir::TempDir()
{
    // mkdtemp replaces the X's in place, so it needs a buffer it may write to; afterwards pattern
    // holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "brelo-signal-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a scratch folder");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // With an error code remove_all reports failures there instead of throwing, which a destructor
    // must not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

NamedPipe::NamedPipe(std::filesystem::path path) : path_(std::move(path))
{
    if (::mkfifo(path_.c_str(), 0644) != 0)
        throw std::runtime_error("cannot make a named pipe at " + path_.string());
    rescue_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        if (done_.wait_for(lock, std::chrono::seconds(10), [this] { return finished_; }))
            return;
        // Opening for reading and writing does not wait for a reader on Linux, so this thread
        // cannot get stuck itself. The pause gives a blocked reader time to wake up before the
        // close brings it end of file.
        const int writer = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::close(writer);
    });
}

NamedPipe::~NamedPipe()
{
    {
        // Set under the lock, so the waiting thread cannot miss the change between testing
        // finished_ and going to sleep.
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    done_.notify_one();
    // The thread uses the mutex and the condition, so it must be over before they are destroyed.
    rescue_.join();
}

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string findOnPath(const std::string &program)
{
    const char *path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry in PATH means the current folder.
        const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

ProcessResult runProcess(const std::vector<std::string> &argv, const std::filesystem::path &cwd)
{
    ProcessResult result;
    // Files instead of pipes: a child with much to say cannot block on a full pipe while the
    // parent waits for it.
    const std::filesystem::path outPath = cwd / ".stdout", errPath = cwd / ".stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Opened before chdir, so a relative cwd still leads to the same files the parent reads.
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || ::chdir(cwd.c_str()) != 0)
            ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::setenv("XDG_CACHE_HOME", cwd.c_str(), 1);
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return result;
    // A child ended by a signal has no exit code and gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

std::vector<bool> receive(const std::vector<std::uint32_t> &durationsUs, double periodUs, double carrierHz, double duty)
{
    std::vector<bool> samples;
    double t = 0;
    for (std::size_t i = 0; i < durationsUs.size(); ++i) {
        // Edges are rounded from the running time, so errors do not add up. Three durations of 25
        // us at 10 us a sample end at samples 3, 5 and 8; rounding each alone would give 9.
        const auto start = std::lround(t / periodUs), end = std::lround((t + durationsUs[i]) / periodUs);
        for (long n = start; n < end; ++n) {
            bool on = i % 2 == 0;
            if (on && carrierHz > 0) {
                // The carrier starts afresh with each mark. At 38 kHz, 1 us a sample and a duty of
                // one third, samples 0 to 8 of a cycle are on.
                const double cycles = static_cast<double>(n - start) * periodUs * carrierHz / 1e6;
                on = cycles - std::floor(cycles) < duty;
            }
            samples.push_back(on);
        }
        t += durationsUs[i];
    }
    return samples;
}

std::vector<std::uint8_t> pack(const std::vector<bool> &samples)
{
    std::vector<std::uint8_t> bytes((samples.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The first sample goes into the highest bit: sample 0 sets 0x80 in byte 0, sample 9 sets
        // 0x40 in byte 1. Unused bits of the last byte stay 0.
        if (samples[i])
            bytes[i / 8] |= static_cast<std::uint8_t>(0x80U >> (i % 8));
    }
    return bytes;
}

} // namespace brelo::signal::test
