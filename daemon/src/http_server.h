#pragma once

// brelod's web server: the remote set as a page for phones and a JSON API for
// scripts, for paired browsers only. It serves HTTP, or HTTPS with the user's
// certificate, with Boost.Beast on its own Boost.Asio event loop and thread;
// the device and the set are reached through an HttpBackend, on the daemon's
// thread.
//
// Bounded throughout: request headers and bodies, connections (the oldest
// connection that has not finished a request makes room for a new one),
// the time a request may take, and presses per paired browser per second.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "http_backend.h"
#include "http_tokens.h"

namespace brelo::daemon {

struct HttpSettings
{
    std::string host = "127.0.0.1"; // loopback unless asked
    unsigned short port = 0;
    std::filesystem::path webRoot;                 // the page's files
    std::string pairSocket;                        // the Unix socket brelod pair speaks to (made free beforehand)
    std::string certFile;                          // with keyFile: HTTPS with this certificate chain (PEM)
    std::string keyFile;                           // its private key (PEM, not encrypted)
    std::size_t connections = 64;                  // at once
    std::size_t headerBytes = 8 * 1024;            // a request's header block
    std::size_t bodyBytes = 4 * 1024;              // a request's body
    std::chrono::milliseconds requestTime{10'000}; // from the first byte (or the last reply) to a whole request
    std::chrono::milliseconds holdLease{1'000};    // a hold ends unless renewed within this
    unsigned pressesPerSecond = 10;                // per paired browser; presses and holds alike
    std::size_t eventStreams = 16;                 // live-update streams at once
    std::chrono::milliseconds recordTime{15'000};  // a recording waits this long for IR (at most)
    std::chrono::minutes captureLife{10};          // a recording not kept is dropped after this
};

class HttpService;

// Where the pairing socket goes beside the daemon's LIRC socket.
std::string pairSocketPath(const std::string &lircSocket);

class HttpServer
{
public:
    // Holds references to backend and tokens; tokens is used on the server's thread only.
    HttpServer(HttpBackend &backend, TokenStore &tokens, HttpSettings settings);
    ~HttpServer(); // stop()
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Listens on the TCP address and the pairing socket and starts the
    // server's thread. false with error when a socket cannot be made, or a
    // certificate or key given cannot be used.
    bool start(std::string &error);
    // Closes everything and joins the thread.
    void stop();

    // The page's files: next to the program as installed
    // (<bin>/../share/brelo/web), else the source tree's.
    static std::filesystem::path findWebRoot();

private:
    std::unique_ptr<HttpService> impl_;
};

} // namespace brelo::daemon
