#pragma once

// brelod as a black box: a scratch folder with a remote set, its signals, a
// simulated device and a private runtime folder, the daemon started on them,
// and clients that speak to it as irsend does.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace brelo::testing {

// A remote-set file: three remote captions, their buttons, the set number;
// captions in Windows-1252, as the file holds them.
struct SetLayout
{
    std::array<std::string, 3> remotes;
    std::map<std::pair<int, int>, std::string> buttons; // (remote, button) -> caption
    double setNumber = 735;
};
void writeRemoteSet(const std::filesystem::path &path, const SetLayout &layout);

// A signal of `bytes` bytes whose content changes along it, so that two
// signals mixed together never read as whole ones.
std::vector<std::uint8_t> patternSignal(std::size_t bytes, std::uint8_t seed);

class DaemonRig
{
public:
    DaemonRig();
    ~DaemonRig();

    std::filesystem::path root() const { return root_; }
    std::filesystem::path setFile() const { return root_ / "remotes.blr"; }
    std::filesystem::path device() const { return root_ / "device"; }
    std::filesystem::path runtime() const { return root_ / "run"; }
    std::filesystem::path socketPath() const { return runtime() / "brelo" / "lircd"; }
    std::filesystem::path emitterLog() const { return device() / "lpt1.data"; }

    // Records a signal for a button of set 735 (or the set given).
    void record(int remote, int button, const std::vector<std::uint8_t> &signal, const std::string &set = "735");
    // Records a signal file and its timing file, when it has one.
    void recordFile(int remote, int button, const std::filesystem::path &signal);
    // What the emitter sees when txbeam plays this signal once.
    std::vector<std::uint8_t> playedOnce(const std::vector<std::uint8_t> &signal);

    // Starts brelod with these arguments; waits until it is ready.
    void start(const std::vector<std::string> &args = {});
    // SIGTERM; its exit status (0..255), or -1 when it did not end in time.
    int stop();
    bool running();
    // A signal to the daemon (SIGKILL, say), without waiting for it.
    void sendSignal(int signal);
    std::string log() const;
    std::map<std::string, std::string> environment() const;
    // Another setting for the daemon and the players it starts.
    void setEnvironment(const std::string &name, const std::string &value) { extra_[name] = value; }

private:
    std::filesystem::path root_;
    std::unique_ptr<RunningTool> daemon_;
    std::string lastLog_; // of a daemon that has stopped
    std::map<std::string, std::string> extra_;
};

// One connection to the daemon.
class Connection
{
public:
    explicit Connection(const std::filesystem::path &unixSocket);
    explicit Connection(unsigned short tcpPort);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool connected() const { return fd_ >= 0; }
    void sendBytes(const std::string &bytes);
    // Reads one whole reply (BEGIN ... END); "" when the connection ends or
    // nothing comes within the limit.
    std::string readReply(std::chrono::milliseconds limit = std::chrono::seconds(20));
    std::string request(const std::string &line) // line without '\n'
    {
        sendBytes(line + "\n");
        return readReply();
    }
    // Sends nothing more (the peer reads the end of the stream).
    void finishSending();
    // True when the daemon has closed the connection (within the limit).
    bool closedByPeer(std::chrono::milliseconds limit);
    void close();

private:
    int fd_ = -1;
    std::string pending_;
};

// A free TCP port on the loopback address.
unsigned short freeTcpPort();

// Whether txbeam holds a button (txbeam --hold); it plays a recorded press
// and ends at once with its input at its end.
bool playerHolds(const std::filesystem::path &signal);

// A program's path, or "" when it is not installed.
std::string findProgram(const std::string &name);

} // namespace brelo::testing
