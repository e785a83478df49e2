#include "listeners.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

} // namespace brelo::daemon
