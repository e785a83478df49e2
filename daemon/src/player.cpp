#include "player.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/read.hpp>

extern char **environ;

namespace brelo::daemon {

std::string findPlayer()
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path beside = self.parent_path() / "txbeam";
        if (::access(beside.c_str(), X_OK) == 0) {
            return beside.string();
        }
    }
    return "txbeam";
}

PlayerProcess::PlayerProcess(asio::io_context &io, int outputFd) : output_(io, outputFd) {}

PlayerProcess::~PlayerProcess()
{
    if (inputFd_ >= 0) {
        ::close(inputFd_);
    }
}

std::shared_ptr<PlayerProcess> PlayerProcess::start(asio::io_context &io, const std::string &program,
                                                    const std::vector<std::string> &args, bool withInput, Line onLine,
                                                    Done onDone, std::string &error)
{
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        error = std::string("cannot start the player: ") + std::strerror(errno);
        return nullptr;
    }
    int input[2] = {-1, -1};
    if (withInput && ::pipe2(input, O_CLOEXEC) != 0) {
        error = std::string("cannot start the player: ") + std::strerror(errno);
        ::close(output[0]);
        ::close(output[1]);
        return nullptr;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (withInput) {
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    // The clients' sockets and the listeners stay with the daemon.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    // Its own process group: a Ctrl-C meant for the daemon reaches the player
    // only through the daemon, which lets the signal on the device finish.
    // Signals come to it as to any program started from a shell.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &arg : args) {
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(output[1]);
    if (withInput) {
        ::close(input[0]);
    }
    if (spawned != 0) {
        error = "cannot start the player " + program + ": " + std::strerror(spawned)
                + "; install txbeam beside brelod or on PATH";
        ::close(output[0]);
        if (withInput) {
            ::close(input[1]);
        }
        return nullptr;
    }
    std::shared_ptr<PlayerProcess> process(new PlayerProcess(io, output[0]));
    process->pid_ = pid;
    process->inputFd_ = withInput ? input[1] : -1;
    process->onLine_ = std::move(onLine);
    process->onDone_ = std::move(onDone);
    process->readMore();
    return process;
}

void PlayerProcess::closeInput()
{
    if (inputFd_ >= 0) {
        ::close(inputFd_);
        inputFd_ = -1;
    }
}

void PlayerProcess::readMore()
{
    output_.async_read_some(asio::buffer(chunk_),
                            [self = shared_from_this()](const std::error_code &ec, std::size_t n) {
                                if (ec) {
                                    self->finish();
                                    return;
                                }
                                self->pending_.append(self->chunk_.data(), n);
                                std::size_t end;
                                while ((end = self->pending_.find('\n')) != std::string::npos) {
                                    std::string line = self->pending_.substr(0, end);
                                    self->pending_.erase(0, end + 1);
                                    if (!line.empty()) {
                                        self->lastLine_ = line;
                                    }
                                    if (self->onLine_) {
                                        self->onLine_(line);
                                    }
                                }
                                // A player never prints this much without a newline; keep the tail only.
                                if (self->pending_.size() > 4096) {
                                    self->pending_.erase(0, self->pending_.size() - 4096);
                                }
                                self->readMore();
                            });
}

void PlayerProcess::finish()
{
    // Its output ends when it does; what is left is to collect its status.
    if (!pending_.empty()) {
        lastLine_ = pending_;
        pending_.clear();
    }
    closeInput();
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid_, &status, 0);
    } while (waited < 0 && errno == EINTR);
    PlayerEnd end;
    end.succeeded = waited == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    end.lastLine = lastLine_;
    if (waited == pid_ && WIFSIGNALED(status)) {
        end.lastLine = std::string("ended by signal ") + ::strsignal(WTERMSIG(status));
    }
    output_.close();
    Done done = std::move(onDone_);
    onLine_ = nullptr;
    if (done) {
        done(end);
    }
}

} // namespace brelo::daemon
