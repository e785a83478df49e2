#include "daemon_rig.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "brelo/formats/remote_set_record.h"

namespace brelo::testing {

void writeRemoteSet(const std::filesystem::path &path, const SetLayout &layout)
{
    std::string bytes(formats::kLastRecord * formats::kRecordBytes, '\0');
    const auto put = [&](int record, const formats::Record &value) {
        bytes.replace(static_cast<std::size_t>(record - 1) * formats::kRecordBytes, formats::kRecordBytes,
                      *formats::encodeRecord(value));
    };
    put(formats::kRemoteCountRecord, formats::Record::fromText("3"));
    for (int r = 1; r <= 3; ++r) {
        put(formats::kFirstRemoteCaptionRecord + r - 1,
            formats::Record::fromText(layout.remotes[static_cast<std::size_t>(r - 1)]));
    }
    put(formats::kSetNumberRecord, formats::Record::fromNumber(layout.setNumber));
    for (const auto &[slot, caption] : layout.buttons) {
        put(formats::buttonRecordNumber(slot.first, slot.second), formats::Record::fromText(caption));
    }
    // Written beside and renamed into place, so a reader never sees half of it.
    const std::string temporary = path.string() + ".new";
    std::ofstream(temporary, std::ios::binary) << bytes;
    std::filesystem::rename(temporary, path);
}

std::vector<std::uint8_t> patternSignal(std::size_t bytes, std::uint8_t seed)
{
    std::vector<std::uint8_t> signal(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        signal[i] = static_cast<std::uint8_t>((i * 7 + seed) % 251 == 0 ? 0xff : (i / 64 + seed) & 0xff);
    }
    return signal;
}

DaemonRig::DaemonRig()
{
    char pattern[] = "/tmp/brelod-rig-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    root_ = pattern;
    std::filesystem::create_directories(device());
    std::filesystem::create_directory(runtime());
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
}

DaemonRig::~DaemonRig()
{
    daemon_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::map<std::string, std::string> DaemonRig::environment() const
{
    std::map<std::string, std::string> all = extra_;
    all["BRELO_PORT"] = "sim:" + device().string();
    all["XDG_RUNTIME_DIR"] = runtime().string();
    return all;
}

void DaemonRig::record(int remote, int button, const std::vector<std::uint8_t> &signal, const std::string &set)
{
    const std::filesystem::path folder = root_ / "data" / set;
    std::filesystem::create_directories(folder);
    writeBytes(folder / ("R" + std::to_string(remote) + "B" + std::to_string(button) + ".blc"), signal);
}

void DaemonRig::recordFile(int remote, int button, const std::filesystem::path &signal)
{
    const std::filesystem::path folder = root_ / "data" / "735";
    std::filesystem::create_directories(folder);
    const std::string name = "R" + std::to_string(remote) + "B" + std::to_string(button) + ".blc";
    std::filesystem::copy_file(signal, folder / name);
    if (std::filesystem::exists(signal.string() + ".timing")) {
        std::filesystem::copy_file(signal.string() + ".timing", folder / (name + ".timing"));
    }
}

std::vector<std::uint8_t> DaemonRig::playedOnce(const std::vector<std::uint8_t> &signal)
{
    const std::filesystem::path scratch = root_ / "reference";
    std::filesystem::create_directories(scratch / "device");
    writeBytes(scratch / "signal.blc", signal);
    const ToolResult played = runTool(
        BRELO_TXBEAM, {(scratch / "signal.blc").string()},
        {{"BRELO_PORT", "sim:" + (scratch / "device").string()}, {"XDG_RUNTIME_DIR", runtime().string()}}, scratch);
    if (played.exitStatus != 0) {
        throw std::runtime_error("txbeam failed: " + played.out);
    }
    std::vector<std::uint8_t> log = readBytes(scratch / "device" / "lpt1.data");
    std::filesystem::remove_all(scratch);
    return log;
}

void DaemonRig::start(const std::vector<std::string> &args)
{
    std::vector<std::string> all{"--set", setFile().string()};
    all.insert(all.end(), args.begin(), args.end());
    daemon_ = std::make_unique<RunningTool>(BRELO_DAEMON, all, environment(), root_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (log().find("ready") == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline || !running()) {
            throw std::runtime_error("brelod did not start: " + log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool DaemonRig::running()
{
    return daemon_ && daemon_->running();
}

void DaemonRig::sendSignal(int signal)
{
    if (daemon_) {
        daemon_->sendSignal(signal);
    }
}

int DaemonRig::stop()
{
    if (!daemon_) {
        return -1;
    }
    daemon_->sendSignal(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (daemon_->running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const ToolResult result = daemon_->wait();
    daemon_.reset();
    lastLog_ = result.err;
    return result.exitStatus;
}

std::string DaemonRig::log() const
{
    return daemon_ ? readText(root_ / "tool.err") : lastLog_;
}

Connection::Connection(const std::filesystem::path &unixSocket)
{
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, unixSocket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close();
    }
}

Connection::Connection(unsigned short tcpPort)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(tcpPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close();
    }
}

Connection::~Connection()
{
    close();
}

void Connection::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void Connection::sendBytes(const std::string &bytes)
{
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return; // the daemon has closed it; readReply says so
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string Connection::readReply(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::size_t end = pending_.find("\nEND\n");
        if (pending_.starts_with("BEGIN\n") && end != std::string::npos) {
            std::string reply = pending_.substr(0, end + 5);
            pending_.erase(0, end + 5);
            return reply;
        }
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (fd_ < 0 || left.count() <= 0) {
            return "";
        }
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return "";
        }
        pending_.append(chunk, static_cast<std::size_t>(n));
    }
}

void Connection::finishSending()
{
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_WR);
    }
}

bool Connection::closedByPeer(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, 20) > 0) {
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                return true;
            }
        }
    }
    return false;
}

bool playerHolds(const std::filesystem::path &signal)
{
    char pattern[] = "/tmp/brelo-hold-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return false;
    }
    const std::filesystem::path scratch = pattern;
    const ToolResult held
        = runTool(BRELO_TXBEAM, {"--hold", signal.string()},
                  {{"BRELO_PORT", "sim:" + scratch.string()}, {"XDG_RUNTIME_DIR", scratch.string()}}, scratch);
    std::filesystem::remove_all(scratch);
    return held.exitStatus == 0;
}

unsigned short freeTcpPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string findProgram(const std::string &name)
{
    for (const char *folder : {"/usr/bin", "/usr/sbin", "/usr/local/bin"}) {
        const std::string path = std::string(folder) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return "";
}

} // namespace brelo::testing
