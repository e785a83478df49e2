#pragma once

// One request from brelod pair on the web server's pairing socket: a line
// in, the answer out, then closed. Lives on the server's thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/beast/core.hpp>

#include "http_beast.h"

namespace brelo::daemon {

class PairSession : public std::enable_shared_from_this<PairSession>
{
public:
    // The reply to a line (without its newline), with its own newlines.
    using Answer = std::function<std::string(std::string_view)>;
    PairSession(net::local::stream_protocol::socket socket, Answer answer);

    // Reads the line (at most kPairLineBytes, within kPairTime) and answers it.
    void start();

private:
    beast::basic_stream<net::local::stream_protocol> stream_;
    Answer answer_;
    std::string line_;
    std::string reply_;
};

} // namespace brelo::daemon
