#include "http_session.h"

#include <poll.h>

#include <boost/asio/write.hpp>

#include "http_beast.h"
#include "http_service.h"

namespace brelo::daemon {

HttpSession::HttpSession(HttpService &front, tcp::socket socket, net::ssl::context *tls)
    : front_(front), stream_(plainOrTls(std::move(socket), tls)), peerCheck_(front.io())
{}

void HttpSession::start()
{
    auto *tls = std::get_if<TlsStream>(&stream_);
    if (!tls) {
        return readNext();
    }
    // The handshake is bounded like a request.
    tcp().expires_after(front_.settings().requestTime);
    tls->async_handshake(net::ssl::stream_base::server, [self = shared_from_this()](beast::error_code ec) {
        if (ec) {
            self->close();
            return;
        }
        self->readNext();
    });
}

std::function<bool()> HttpSession::goneCheck() const
{
    return [gone = gone_] { return gone->load(); };
}

void HttpSession::close()
{
    closed_ = true;
    gone_->store(true);
    beast::error_code ignored;
    tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
    tcp().close();
}

void HttpSession::reply(http::response<http::string_body> response)
{
    response.set(http::field::server, "brelod");
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Referrer-Policy", "no-referrer");
    response.set("Content-Security-Policy",
                 "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'");
    response.keep_alive(keepAlive_ && response.keep_alive());
    response.prepare_payload();
    auto shared = std::make_shared<http::response<http::string_body>>(std::move(response));
    tcp().expires_after(front_.settings().requestTime);
    std::visit(
        [&](auto &stream) {
            http::async_write(stream, *shared, [self = shared_from_this(), shared](beast::error_code ec, std::size_t) {
                if (ec || !shared->keep_alive()) {
                    self->close();
                    return;
                }
                // The answer is out: the connection is read again, no longer watched.
                beast::error_code ignored;
                self->tcp().socket().cancel(ignored);
                self->peerCheck_.cancel();
                self->readNext();
            });
        },
        stream_);
}

void HttpSession::replyJson(http::status status, const json &body)
{
    http::response<http::string_body> response(status, version_);
    response.set(http::field::content_type, "application/json");
    response.body() = body.dump();
    reply(std::move(response));
}

void HttpSession::replyError(http::status status, const std::string &message)
{
    replyJson(status, json{{"error", message}});
}

void HttpSession::startStream(const std::string &browser)
{
    streaming_ = true;
    browser_ = browser;
    auto header = std::make_shared<http::response<http::empty_body>>(http::status::ok, version_);
    header->set(http::field::content_type, "text/event-stream");
    header->set(http::field::cache_control, "no-store");
    header->set("X-Content-Type-Options", "nosniff");
    header->keep_alive(false);
    auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*header);
    writing_ = true;
    tcp().expires_after(front_.settings().requestTime);
    std::visit(
        [&](auto &stream) {
            http::async_write_header(stream, *serializer,
                                     [self = shared_from_this(), header,
                                      serializer](beast::error_code ec, std::size_t) { self->afterWrite(ec); });
        },
        stream_);
    // The page sends nothing more; anything it does send, or its leaving, ends the stream.
    tcp().socket().async_wait(tcp::socket::wait_read,
                              [self = shared_from_this()](beast::error_code) { self->close(); });
}

void HttpSession::sendEvent(std::string text)
{
    if (outbox_.size() >= 8) {
        close(); // a reader this far behind has gone
        return;
    }
    outbox_.push_back(std::move(text));
    writeQueued();
}

void HttpSession::readNext()
{
    waiting_ = true;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(front_.settings().headerBytes));
    parser_->body_limit(front_.settings().bodyBytes);
    tcp().expires_after(front_.settings().requestTime);
    std::visit(
        [&](auto &stream) {
            http::async_read(stream, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
        },
        stream_);
}

void HttpSession::onRead(beast::error_code ec)
{
    if (ec == http::error::header_limit) {
        keepAlive_ = false;
        return replyError(http::status::request_header_fields_too_large, "the request's header is too large");
    }
    if (ec == http::error::body_limit) {
        keepAlive_ = false;
        return replyError(http::status::payload_too_large, "the request's body is larger than "
                                                               + std::to_string(front_.settings().bodyBytes)
                                                               + " bytes");
    }
    if (ec) {
        // Timed out, closed, or not HTTP: nothing more to say to it.
        close();
        return;
    }
    waiting_ = false;
    http::request<http::string_body> request = parser_->release();
    version_ = request.version();
    keepAlive_ = request.keep_alive();
    watchPeer();
    front_.handle(shared_from_this(), std::move(request));
}

void HttpSession::watchPeer()
{
    tcp().socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
        if (!ec && !self->closed_) {
            self->checkPeer();
        }
    });
}

void HttpSession::checkPeer()
{
    pollfd peer{tcp().socket().native_handle(), POLLIN | POLLRDHUP, 0};
    const bool ready = ::poll(&peer, 1, 0) > 0;
    if (ready && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        close(); // the page has gone
        return;
    }
    if (!ready || (peer.revents & POLLIN) == 0) {
        return watchPeer(); // nothing yet
    }
    // Bytes came before the answer went out: a next request sent early, or
    // over TLS a record such as the peer's close_notify, whose end of the
    // connection may follow. They stay for the next read; look again later.
    constexpr std::chrono::milliseconds kPeerCheck{100};
    peerCheck_.expires_after(kPeerCheck);
    peerCheck_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec && !self->closed_) {
            self->checkPeer();
        }
    });
}

void HttpSession::writeQueued()
{
    if (writing_ || outbox_.empty()) {
        return;
    }
    writing_ = true;
    auto text = std::make_shared<std::string>(std::move(outbox_.front()));
    outbox_.pop_front();
    tcp().expires_after(front_.settings().requestTime);
    std::visit(
        [&](auto &stream) {
            net::async_write(
                stream, net::buffer(*text),
                [self = shared_from_this(), text](beast::error_code ec, std::size_t) { self->afterWrite(ec); });
        },
        stream_);
}

void HttpSession::afterWrite(beast::error_code ec)
{
    writing_ = false;
    if (ec) {
        close();
        return;
    }
    writeQueued();
}

HttpSession::Stream HttpSession::plainOrTls(tcp::socket socket, net::ssl::context *tls)
{
    if (tls) {
        return Stream(std::in_place_type<TlsStream>, std::move(socket), *tls);
    }
    return Stream(std::in_place_type<beast::tcp_stream>, std::move(socket));
}

beast::tcp_stream &HttpSession::tcp()
{
    return std::visit([](auto &stream) -> beast::tcp_stream & { return beast::get_lowest_layer(stream); }, stream_);
}

} // namespace brelo::daemon
