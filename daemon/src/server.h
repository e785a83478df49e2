#pragma once

// The daemon proper: clients on any number of listening sockets, their
// requests answered in order, and one device queue that sends one whole
// signal at a time.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <asio/generic/stream_protocol.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>

#include "player.h"
#include "protocol.h"
#include "set_follower.h"

namespace brelo::daemon {

struct Limits
{
    std::size_t clients = 64;                // connections served at once; more are closed at once
    std::size_t queuedSends = 32;            // sends waiting for the device; more get an ERROR reply
    std::size_t unansweredBytes = 64 * 1024; // input a client may send ahead of its replies
    std::chrono::milliseconds idle{300'000}; // a client that sends nothing for this long is closed
};

class Client;

class Server
{
public:
    using Log = std::function<void(const std::string &)>;

    Server(asio::io_context &io, SetFollower &set, std::string player, Limits limits, Log log);
    ~Server();

    void listen(asio::local::stream_protocol::acceptor acceptor);
    void listen(asio::ip::tcp::acceptor acceptor);

    // Stops taking clients and requests; the signal being sent finishes and a
    // hold ends at a frame boundary. done runs once the device is idle.
    void stop(std::function<void()> done);

    // For the clients.
    void handleLine(const std::shared_ptr<Client> &client, std::string_view line);
    void clientClosed(Client *client);
    const Limits &limits() const { return limits_; }
    void log(const std::string &text) { log_(text); }

private:
    struct Job
    {
        std::weak_ptr<Client> client;
        Request request;
    };
    struct Hold
    {
        std::shared_ptr<PlayerProcess> process;
        Client *owner = nullptr;
        int remote = 0;
        int button = 0;
        bool started = false; // the player has read the signal and plays it
        std::weak_ptr<Client> starter;
        std::string startEcho;
        bool stopAsked = false; // a SEND_STOP waits for the hold to end
        std::weak_ptr<Client> stopper;
        std::string stopEcho;
    };

    template<class Acceptor>
    void acceptNext(const std::shared_ptr<Acceptor> &acceptor);
    void adopt(asio::generic::stream_protocol::socket socket);

    void pump();
    void runSendOnce(Job job, const std::string &path, int playsLeft);
    void runSendStart(Job job, const std::string &path);
    void runSendStop(Job job);
    void holdEnded(const PlayerEnd &end);
    void deviceIdle();
    void reply(const std::weak_ptr<Client> &client, const std::string &text);

    asio::io_context &io_;
    SetFollower &set_;
    std::string player_;
    Limits limits_;
    Log log_;
    std::vector<std::function<void()>> closers_;
    std::set<std::shared_ptr<Client>> clients_;
    std::deque<Job> jobs_;
    bool deviceBusy_ = false;
    std::unique_ptr<Hold> hold_;
    std::shared_ptr<PlayerProcess> sending_;
    bool stopping_ = false;
    std::function<void()> stopped_;
};

} // namespace brelo::daemon
