#pragma once

// The short names the web server's Boost.Asio and Boost.Beast code goes by.
// Only for its own translation units: the rest of the daemon runs on
// standalone Asio, which cannot share one with Boost.Asio.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

namespace brelo::daemon {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using json = nlohmann::json;

} // namespace brelo::daemon
