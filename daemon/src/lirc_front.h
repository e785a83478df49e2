#pragma once

// The daemon's LIRC front: clients on any number of listening sockets, their
// request lines answered in order, in lircd's words, with the sends handed
// to the device queue.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <asio/generic/stream_protocol.hpp>
#include <asio/io_context.hpp>

#include "device_queue.h"
#include "daemon_limits.h"
#include "listeners.h"
#include "protocol.h"
#include "set_follower.h"

namespace brelo::daemon {

class LircClient;

class LircFront
{
public:
    using Log = std::function<void(const std::string &)>;

    // The front holds references to io, queue and set.
    LircFront(asio::io_context &io, DeviceQueue &queue, SetFollower &set, Limits limits, Log log);
    ~LircFront();
    LircFront(const LircFront &) = delete;
    LircFront &operator=(const LircFront &) = delete;

    // Takes clients from acceptor (a Unix or TCP listener) until stop().
    void listen(Listener acceptor);

    // The daemon passes presses on (--receive): clients that only listen for
    // them are kept however long they are quiet.
    void keepListeners() { broadcasting_ = true; }
    bool broadcasting() const { return broadcasting_; }
    // Sends line (one whole line, with its '\n') to every client, after the
    // reply it may be writing.
    void broadcast(const std::string &line);

    // Stops taking clients and closes those connected.
    void stop();

    // For the clients.
    void handleLine(const std::shared_ptr<LircClient> &client, std::string_view line);
    void clientClosed(LircClient *client);
    const Limits &limits() const { return limits_; }
    void log(const std::string &text) { log_(text); }

private:
    void acceptNext(const std::shared_ptr<Listener> &acceptor);
    void adopt(asio::generic::stream_protocol::socket socket);
    void forward(const std::shared_ptr<LircClient> &client, const Request &request);

    asio::io_context &io_;
    DeviceQueue &queue_;
    SetFollower &set_;
    Limits limits_;
    Log log_;
    std::vector<std::shared_ptr<Listener>> acceptors_;
    std::set<std::shared_ptr<LircClient>> clients_;
    bool stopping_ = false;
    bool broadcasting_ = false;
};

} // namespace brelo::daemon
