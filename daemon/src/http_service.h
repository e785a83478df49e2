#pragma once

// The inside of brelod's web server, on its own Boost.Asio event loop and
// thread: it accepts the connections and the pairing socket, answers the
// page's files and its API, and keeps the holds, the recordings not yet kept
// and the live-update streams. The device and the set are reached through an
// HttpBackend, on the daemon's thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http.hpp>

#include "http_backend.h"
#include "http_beast.h"
#include "http_server.h"
#include "http_tokens.h"

namespace brelo::daemon {

class HttpSession;

class HttpService
{
public:
    // Holds references to backend and tokens; tokens is used on the server's thread only.
    HttpService(HttpBackend &backend, TokenStore &tokens, HttpSettings settings);
    HttpService(const HttpService &) = delete;
    HttpService &operator=(const HttpService &) = delete;

    bool start(std::string &error);
    void stop();
    // With a certificate and key: HTTPS only. false with error naming the file and the cause.
    bool loadCertificate(std::string &error);

    // For the sessions; all on the front's thread.
    void handle(const std::shared_ptr<HttpSession> &session, http::request<http::string_body> request);
    const HttpSettings &settings() const { return settings_; }
    void log(const std::string &text) { backend_.log(text); }
    net::io_context &io() { return io_; }
    // The scheme the page is served with: its links and its Origin.
    const char *scheme() const { return tls_ ? "https" : "http"; }

private:
    struct Lease
    {
        std::string browser;
        int remote = 0;
        int button = 0;
        std::unique_ptr<net::steady_timer> timer;
    };
    // A recording shown to its page and not kept yet; one a browser.
    struct HeldCapture
    {
        std::string browser;
        int remote = 0;
        int button = 0;
        signal::Capture capture;
        std::chrono::steady_clock::time_point made{};
    };
    struct Bucket
    {
        double presses = 0;
        std::chrono::steady_clock::time_point filled{};
    };

    void acceptNext();
    void acceptPairNext();
    void adopt(tcp::socket socket);
    bool takePress(const std::string &browser);
    void onDaemon(std::function<void()> work) { backend_.onDaemon(std::move(work)); }
    void press(const std::shared_ptr<HttpSession> &session, const std::string &browser, const json &body);
    void holdStart(const std::shared_ptr<HttpSession> &session, const std::string &browser, const json &body);
    void holdRenew(const std::shared_ptr<HttpSession> &session, const std::string &browser, const json &body);
    void holdStop(const std::shared_ptr<HttpSession> &session, const std::string &browser, const json &body);
    void endLease(const std::string &id, std::function<void(HttpOutcome)> done);
    void rename(const std::shared_ptr<HttpSession> &session, const std::string &browser, const json &body);
    void record(const std::shared_ptr<HttpSession> &session, const std::string &browser, const json &body);
    void keep(const std::shared_ptr<HttpSession> &session, const std::string &browser, const json &body);
    // Drops the browser's held recording (any, when empty) and every one past its life.
    void dropCaptures(const std::string &browser);
    using Answer = std::function<void(http::status, json)>;
    // On the daemon's thread: the slots of "remote" and "button" in body; a
    // missing button is 0 when optional. {0, 0} having answered 404 when one
    // names nothing.
    std::pair<int, int> slotsOf(const json &body, bool buttonOptional, const Answer &answer);
    // From the daemon's thread: answers on the server's.
    Answer answerer(const std::shared_ptr<HttpSession> &session);
    void pairBrowser(const std::shared_ptr<HttpSession> &session, const json &body);
    void startEvents(const std::shared_ptr<HttpSession> &session, const std::string &browser);
    void pollEvents();
    // Reads the set now and sends it to every open page when it changed; then, when given, next.
    void publishRemotes(std::function<void()> next);
    void broadcast(const std::string &event);
    std::string pairCommand(std::string_view line);
    void endBrowser(const std::string &browser);

    HttpBackend &backend_;
    TokenStore &tokens_;
    HttpSettings settings_;
    std::map<std::uint64_t, std::weak_ptr<HttpSession>> sessions_; // oldest first
    // Everything below lives on io_ and goes before it.
    net::io_context io_;
    tcp::acceptor acceptor_;
    net::local::stream_protocol::acceptor pairAcceptor_;
    std::optional<net::ssl::context> tls_;     // HTTPS when set
    std::map<std::string, std::string> files_; // path -> bytes
    std::uint64_t nextSerial_ = 0;
    std::map<std::string, Lease> leases_;
    std::map<std::string, Bucket> buckets_;
    std::map<std::string, HeldCapture> captures_;
    std::set<std::shared_ptr<HttpSession>> streams_; // live updates
    net::steady_timer eventTimer_;
    bool polling_ = false;
    std::string lastRemotes_;
    std::chrono::steady_clock::time_point lastKeepAlive_{};
    std::thread thread_;
    bool stopped_ = false;
};

} // namespace brelo::daemon
