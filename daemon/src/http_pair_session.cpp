#include "http_pair_session.h"

#include <chrono>

#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include "http_beast.h"

namespace brelo::daemon {

namespace {

constexpr std::size_t kPairLineBytes = 512;
constexpr std::chrono::seconds kPairTime{5};

} // namespace

PairSession::PairSession(net::local::stream_protocol::socket socket, Answer answer)
    : stream_(std::move(socket)), answer_(std::move(answer))
{}

void PairSession::start()
{
    stream_.expires_after(kPairTime);
    net::async_read_until(
        stream_, net::dynamic_buffer(line_, kPairLineBytes), '\n',
        [self = shared_from_this()](beast::error_code ec, std::size_t length) {
            if (ec) {
                return;
            }
            self->line_.resize(length - 1);
            self->reply_ = self->answer_(self->line_);
            self->stream_.expires_after(kPairTime);
            net::async_write(self->stream_, net::buffer(self->reply_), [self](beast::error_code, std::size_t) {
                beast::error_code ignored;
                self->stream_.socket().shutdown(net::local::stream_protocol::socket::shutdown_both, ignored);
            });
        });
}

} // namespace brelo::daemon
