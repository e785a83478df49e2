#pragma once

// One connection of brelod's web server, plain HTTP or TLS: requests read one
// at a time under the server's bounds, each answered before the next is read;
// or, once it asks for them, a stream of live updates. Lives on the server's
// thread and is used there only.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "http_beast.h"

namespace brelo::daemon {

class HttpService;

class HttpSession : public std::enable_shared_from_this<HttpSession>
{
public:
    // Over TLS with tls (held by reference, may be nullptr: plain HTTP); front
    // (held by reference) takes each request.
    HttpSession(HttpService &front, tcp::socket socket, net::ssl::context *tls);

    // Reads the first request, after the TLS handshake when over TLS.
    void start();
    // Whether it may be closed to make room: it has not finished a request.
    bool waiting() const { return waiting_ && !streaming_; }
    bool streaming() const { return streaming_ && !closed_; }
    bool closed() const { return closed_; }
    const std::string &browser() const { return browser_; }
    // Whether the page has gone: the connection is closed, or its peer closed
    // it while a request waited for its answer. The function it returns may
    // be called from any thread, for as long as it lives.
    std::function<bool()> goneCheck() const;

    void close();

    // Sends the response with the server's own headers, then reads the next
    // request, or closes when it does not keep the connection.
    void reply(http::response<http::string_body> response);
    void replyJson(http::status status, const json &body);
    void replyError(http::status status, const std::string &message);

    // Starts a stream of Server-Sent Events; the connection serves nothing else.
    void startStream(const std::string &browser);
    void sendEvent(std::string text);

    unsigned version_ = 11;

private:
    using TlsStream = beast::ssl_stream<beast::tcp_stream>;
    using Stream = std::variant<beast::tcp_stream, TlsStream>;

    void readNext();
    void onRead(beast::error_code ec);
    void writeQueued();
    // The end of a write of the stream: the next event, or the end of the connection.
    void afterWrite(beast::error_code ec);
    // While a request is answered: notices the peer closing the connection.
    void watchPeer();
    void checkPeer();

    static Stream plainOrTls(tcp::socket socket, net::ssl::context *tls);
    // The connection under either: its socket and its time limits.
    beast::tcp_stream &tcp();

    HttpService &front_;
    Stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    bool waiting_ = true;
    bool keepAlive_ = true;
    bool streaming_ = false;
    bool writing_ = false;
    bool closed_ = false;
    std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
    net::steady_timer peerCheck_; // watchPeer's next look, when bytes came before the answer
    std::deque<std::string> outbox_;
    std::string browser_;
};

} // namespace brelo::daemon
