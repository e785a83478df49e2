// Helpers shared by the signal tests: fixtures, a scratch folder, running programs,
// and a receiver model that turns nominal timings into samples.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <thread>
#include <string>
#include <vector>

#include "brelo/signal/exchange.h"
#include "brelo/signal/protocols.h"

namespace brelo::signal {

// Failure messages name protocols and formats instead of their numbers.
inline void PrintTo(Protocol protocol, std::ostream *os)
{
    *os << protocolName(protocol);
}

inline void PrintTo(ExchangeFormat format, std::ostream *os)
{
    *os << formatName(format);
}

} // namespace brelo::signal

namespace brelo::signal::test {

// The remote sections of a lircd.conf file, each as a file of its own: irsimsend sends
// every button of every remote in a file, and this keeps its output one remote at a time.
std::vector<std::string> remoteSections(const std::string &text);

std::filesystem::path dataPath(const std::string &name);

// A fresh folder, removed with everything in it when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct ProcessResult
{
    int exitCode = -1; // -1 when the program could not be started or was killed
    std::string out;
    std::string err;
};
// Runs argv[0] (searched on PATH) in folder cwd without a shell, with XDG_CACHE_HOME set to cwd
// so that LIRC's tools keep their logs there.
ProcessResult runProcess(const std::vector<std::string> &argv, const std::filesystem::path &cwd);
// Where program is on PATH, or empty.
std::string findOnPath(const std::string &program);

// Makes a named pipe at path for a test that must not block on it. Should the code under
// test open the pipe and wait for a writer, one turns up after ten seconds and leaves at
// once, so the test fails instead of hanging.
class NamedPipe
{
public:
    explicit NamedPipe(std::filesystem::path path);
    ~NamedPipe();
    NamedPipe(const NamedPipe &) = delete;
    NamedPipe &operator=(const NamedPipe &) = delete;

private:
    std::filesystem::path path_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread rescue_;
};

std::string readFile(const std::filesystem::path &path);
void writeFile(const std::filesystem::path &path, const std::string &text);

// What a receiver records for durations (us, mark first): each edge at the sample nearest its
// time; marks solid, or, with carrierHz, IR only in the first `duty` of each carrier cycle.
std::vector<bool> receive(const std::vector<std::uint32_t> &durationsUs, double periodUs, double carrierHz = 0,
                          double duty = 1.0 / 3.0);
std::vector<std::uint8_t> pack(const std::vector<bool> &samples);

} // namespace brelo::signal::test
