#include "http_pair_command.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <qrencode.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "brelo/formats/runtime_folder.h"
#include "http_server.h"
#include "listeners.h"

namespace brelo::daemon {

namespace {

constexpr const char *kPairUsage
    = "usage: brelod pair [--socket PATH] [--list | --revoke NAME]\n"
      "Prints a link (and its QR code) that pairs one browser with the running brelod,\n"
      "valid once for five minutes; --list shows the paired browsers, --revoke ends one.\n";

// One request line to the daemon; its whole answer, or nullopt with error.
std::optional<std::string> ask(const std::string &path, const std::string &line, std::string &error)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        error = path + " is too long for a socket";
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        error = "cannot reach brelod at " + path + " (" + std::strerror(errno)
                + "); is it running with --http? Give the daemon's --socket PATH here too";
        ::close(fd);
        return std::nullopt;
    }
    const std::string request = line + "\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        error = std::string("cannot ask brelod: ") + std::strerror(errno);
        ::close(fd);
        return std::nullopt;
    }
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            answer.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = std::string("no answer from brelod: ") + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        break;
    }
    ::close(fd);
    return answer;
}

// The link as a QR code of half-block characters, two rows of modules a line,
// dark on light whatever the terminal's colours, with the quiet zone around it.
void printQr(const std::string &text)
{
    QRcode *code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (!code) {
        return;
    }
    const int quiet = 2;
    const int size = code->width + 2 * quiet;
    const auto dark = [&](int x, int y) {
        x -= quiet;
        y -= quiet;
        return x >= 0 && y >= 0 && x < code->width && y < code->width && (code->data[y * code->width + x] & 1);
    };
    const bool terminal = ::isatty(STDOUT_FILENO);
    for (int y = 0; y < size; y += 2) {
        std::string line = terminal ? "\x1b[30;107m" : "";
        for (int x = 0; x < size; ++x) {
            const bool top = dark(x, y);
            const bool bottom = y + 1 < size && dark(x, y + 1);
            line += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
        }
        std::cout << line << (terminal ? "\x1b[0m" : "") << "\n";
    }
    QRcode_free(code);
}

} // namespace

int runPairCommand(int argc, char **argv)
{
    std::optional<std::string> socket;
    std::string request = "PAIR";
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kPairUsage;
            return 0;
        }
        if (arg == "--list") {
            request = "LIST";
        } else if ((arg == "--socket" || arg == "--revoke") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--socket") {
                socket = value;
            } else if (value.empty() || value.find('\n') != std::string::npos) {
                std::cerr << "brelod pair: --revoke needs a name that brelod pair --list shows\n";
                return 2;
            } else {
                request = "REVOKE " + value;
            }
        } else {
            std::cerr << "brelod pair: " << arg << " is not understood\n" << kPairUsage;
            return 2;
        }
    }
    const std::string path = pairSocketPath(socket ? *socket : defaultSocketPath());
    std::string error;
    const std::optional<std::string> answer = ask(path, request, error);
    if (!answer) {
        std::cerr << "brelod pair: " << error << "\n";
        return 1;
    }
    if (answer->starts_with("LINK ")) {
        const std::string link = answer->substr(5, answer->find('\n') - 5);
        std::cout << "Open this link on the phone or browser to pair (once, within five minutes):\n\n"
                  << link << "\n\n";
        printQr(link);
        return 0;
    }
    if (answer->starts_with("OK\n")) {
        std::istringstream lines(answer->substr(3));
        std::string line;
        while (std::getline(lines, line) && line != "END") {
            // BROWSER <seconds> <name>
            std::istringstream fields(line.substr(8));
            long long seconds = 0;
            std::string name;
            fields >> seconds;
            std::getline(fields >> std::ws, name);
            const std::time_t when = static_cast<std::time_t>(seconds);
            char date[32] = {};
            std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", std::localtime(&when));
            std::cout << name << "\tpaired " << date << "\n";
        }
        return 0;
    }
    std::cerr << "brelod pair: " << (answer->starts_with("ERROR ") ? answer->substr(6) : *answer);
    return 1;
}

} // namespace brelo::daemon
