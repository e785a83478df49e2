#pragma once

// Where the daemon listens: its Unix socket in the runtime folder (or one the
// user names), TCP only when asked, or the sockets systemd hands over.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/basic_socket_acceptor.hpp>
#include <asio/generic/stream_protocol.hpp>
#include <asio/io_context.hpp>

namespace brelo::daemon {

// LIRC's own TCP port, for the documentation and the examples.
inline constexpr unsigned short kLircTcpPort = 8765;

struct TcpAddress
{
    std::string host = "127.0.0.1"; // loopback unless an address is given
    unsigned short port = 0;
};

// "[ADDRESS:]PORT": "8765", "0.0.0.0:8765", "[::1]:8765". nullopt, with error,
// for anything else (port 1 to 65535).
std::optional<TcpAddress> parseTcpAddress(std::string_view text, std::string &error);

// The daemon's socket in the runtime folder: <runtime folder>/lircd.
std::string defaultSocketPath();

// Makes path free for a new socket: true when nothing is there, or when a
// socket of this user is there that nobody answers on (left by a daemon that
// ended without removing it), which is removed. Anything else (a file, a
// folder, another user's socket, a daemon that still answers) stays, and
// error says so.
bool freeSocketPath(const std::string &path, std::string &error);

// A listening socket of any kind the fronts take clients from.
using Listener = asio::basic_socket_acceptor<asio::generic::stream_protocol>;

// The Unix socket at path, this user's only (0600), after freeSocketPath.
// nullopt, with error, when it cannot be made.
std::optional<Listener> unixListener(asio::io_context &io, const std::string &path, std::string &error);

// A TCP listener at where. nullopt, with error, when it cannot be made.
std::optional<Listener> tcpListener(asio::io_context &io, const TcpAddress &where, std::string &error);

// The listening stream sockets systemd handed over (socket activation);
// anything else it handed over is named to log and left alone. Empty when
// the daemon was not started so.
std::vector<Listener> handedOverListeners(asio::io_context &io, const std::function<void(const std::string &)> &log);

} // namespace brelo::daemon
