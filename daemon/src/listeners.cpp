#include "listeners.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>
#include <systemd/sd-daemon.h>

#include "brelo/formats/runtime_folder.h"

namespace brelo::daemon {

std::optional<TcpAddress> parseTcpAddress(std::string_view text, std::string &error)
{
    TcpAddress address;
    std::string_view port = text;
    const std::size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        std::string_view host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
        }
        if (host.empty()) {
            error = "--listen " + std::string(text) + ": the address before the port is empty";
            return std::nullopt;
        }
        address.host = std::string(host);
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
        error = "--listen " + std::string(text)
                + " is not understood; give [ADDRESS:]PORT with a port from 1 to 65535 (" + std::to_string(kLircTcpPort)
                + " is LIRC's)";
        return std::nullopt;
    }
    address.port = static_cast<unsigned short>(value);
    return address;
}

std::string defaultSocketPath()
{
    return formats::runtimeFolderPath() + "/lircd";
}

bool freeSocketPath(const std::string &path, std::string &error)
{
    struct stat info
    {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        error = "cannot use " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) {
        error = path
                + " exists and is not a socket of this user; it is left alone: remove it yourself or choose "
                  "another with --socket";
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        error = "cannot use " + path + ": the path is too long for a socket; choose a shorter one with --socket";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        error = "cannot use " + path + ": " + std::strerror(errno);
        return false;
    }
    const int connected = ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const int connectError = errno;
    ::close(probe);
    if (connected == 0) {
        error = "another daemon answers on " + path + "; stop it first, or choose another socket with --socket";
        return false;
    }
    if (connectError != ECONNREFUSED) {
        error = "cannot use " + path + ": " + std::strerror(connectError);
        return false;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = "cannot remove the stale socket " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::optional<Listener> unixListener(asio::io_context &io, const std::string &path, std::string &error)
{
    if (!freeSocketPath(path, error)) {
        return std::nullopt;
    }
    const asio::generic::stream_protocol::endpoint endpoint{asio::local::stream_protocol::endpoint(path)};
    Listener acceptor(io);
    std::error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    const mode_t oldMask = ::umask(0177);
    if (!ec) {
        acceptor.bind(endpoint, ec);
    }
    ::umask(oldMask);
    if (!ec) {
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error = "cannot listen on " + path + ": " + ec.message();
        return std::nullopt;
    }
    ::chmod(path.c_str(), 0600);
    return acceptor;
}

std::optional<Listener> tcpListener(asio::io_context &io, const TcpAddress &where, std::string &error)
{
    std::error_code ec;
    const asio::ip::address address = asio::ip::make_address(where.host, ec);
    if (ec) {
        error = "--listen: " + where.host + " is not an IP address";
        return std::nullopt;
    }
    const asio::generic::stream_protocol::endpoint endpoint{asio::ip::tcp::endpoint(address, where.port)};
    Listener acceptor(io);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    }
    if (!ec) {
        acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error = "cannot listen on " + where.host + ":" + std::to_string(where.port) + ": " + ec.message();
        return std::nullopt;
    }
    return acceptor;
}

std::vector<Listener> handedOverListeners(asio::io_context &io, const std::function<void(const std::string &)> &log)
{
    std::vector<Listener> listeners;
    const int handedOver = sd_listen_fds(1);
    for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + handedOver; ++fd) {
        if (sd_is_socket_unix(fd, SOCK_STREAM, 1, nullptr, 0) > 0) {
            listeners.emplace_back(io, asio::generic::stream_protocol(AF_UNIX, 0), fd);
        } else if (sd_is_socket_inet(fd, AF_INET, SOCK_STREAM, 1, 0) > 0) {
            listeners.emplace_back(io, asio::generic::stream_protocol(AF_INET, IPPROTO_TCP), fd);
        } else if (sd_is_socket_inet(fd, AF_INET6, SOCK_STREAM, 1, 0) > 0) {
            listeners.emplace_back(io, asio::generic::stream_protocol(AF_INET6, IPPROTO_TCP), fd);
        } else {
            log("ignoring descriptor " + std::to_string(fd) + " from systemd: not a listening stream socket");
        }
    }
    return listeners;
}

} // namespace brelo::daemon
