#pragma once

// Runs the player tool (txbeam) as a child process on the daemon's event
// loop: no shell, its output collected, its end reported once.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>

namespace brelo::daemon {

struct PlayerEnd
{
    bool succeeded = false;
    std::string lastLine; // the last line it printed, which names the failure
};

class PlayerProcess : public std::enable_shared_from_this<PlayerProcess>
{
public:
    using Line = std::function<void(const std::string &)>;
    using Done = std::function<void(const PlayerEnd &)>;

    // Starts program with args. withInput gives it a pipe as standard input,
    // which closeInput() closes (the hold's end); otherwise it reads nothing.
    // onLine sees each line of its output, onDone its end. nullptr, with
    // error, when it cannot be started.
    static std::shared_ptr<PlayerProcess> start(asio::io_context &io, const std::string &program,
                                                const std::vector<std::string> &args, bool withInput, Line onLine,
                                                Done onDone, std::string &error);
    ~PlayerProcess();

    void closeInput();
    pid_t pid() const { return pid_; }

private:
    PlayerProcess(asio::io_context &io, int outputFd);
    void readMore();
    void finish();

    asio::posix::stream_descriptor output_;
    pid_t pid_ = -1;
    int inputFd_ = -1;
    std::string pending_;
    std::string lastLine_;
    std::array<char, 1024> chunk_{};
    Line onLine_;
    Done onDone_;
};

// The player beside the running program (as installed, and in the build
// tree), else "txbeam" as found on PATH.
std::string findPlayer();

} // namespace brelo::daemon
