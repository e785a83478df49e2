#pragma once

// The web server wired into the daemon: it answers the server's requests
// with the device queue and the set, on the daemon's event loop.

#include <functional>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <asio/io_context.hpp>

#include "device_queue.h"
#include "http_backend.h"
#include "http_server.h"
#include "set_follower.h"

namespace brelo::daemon {

class HttpFront : public HttpBackend
{
public:
    using Log = std::function<void(const std::string &)>;

    // Holds references to io, queue, set and tokens; log is called on io's thread.
    HttpFront(asio::io_context &io, DeviceQueue &queue, SetFollower &set, TokenStore &tokens, HttpSettings settings,
              Log log);
    ~HttpFront() override;

    // Frees the pairing socket's path (as the daemon's own socket's) and starts the server.
    bool start(std::string &error);
    // From io's thread: the server closes and its thread ends.
    void stop();

    void onDaemon(std::function<void()> work) override;
    void log(const std::string &text) override;
    nlohmann::json remotes() override;
    int findRemote(std::string_view name) override;
    int findButton(int remote, std::string_view name) override;
    void sendOnce(int remote, int button, int extraSends, Gone gone, Done done) override;
    void startHold(int remote, int button, Done done) override;
    void stopHold(int remote, int button, Done done) override;
    HttpOutcome rename(int remote, int button, const std::string &caption, std::string &stored) override;
    void record(int remote, int button, Gone gone, std::function<void(HttpCapture)> done) override;
    HttpOutcome keep(int remote, int button, const signal::Capture &capture) override;

private:
    // The button's signal file, or why there is none to record into.
    std::optional<std::string> signalFile(int remote, int button, HttpOutcome &why);

    asio::io_context &io_;
    DeviceQueue &queue_;
    SetFollower &set_;
    Log log_;
    std::string pairSocket_;
    std::chrono::milliseconds recordTime_;
    HttpServer server_;
};

} // namespace brelo::daemon
