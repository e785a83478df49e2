// brelod: presses Brelo's buttons for other programs. It speaks LIRC's socket
// protocol on a Unix socket (and on TCP when asked), so irsend, scripts,
// media centres and home automation work with it unchanged.

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <systemd/sd-daemon.h>

#include "engine/isolation.h"

#include "brelo/formats/port_setting.h"
#include "brelo/formats/runtime_folder.h"
#include "brelo/version.h"
#include "engine/beam_engine.h"
#include "src/button_codes.h"
#include "src/device_queue.h"
#include "src/daemon_limits.h"
#include "src/http_front.h"
#include "src/http_pair_command.h"
#include "src/lirc_code.h"
#include "src/lirc_front.h"
#include "src/listeners.h"
#include "src/mqtt_bridge.h"
#include "src/player.h"
#include "src/press_listener.h"
#include "src/press_tracker.h"
#include "src/set_follower.h"

namespace {

// Turns a command line into a running daemon: main parses the options, checks them, builds the
// parts around one asio io_context and then hands control to io.run(). Button presses from clients
// go through the front ends to one shared device queue and from there to the player; with
// --receive, bursts travel the other way, through the tracker to the LIRC and MQTT clients. The
// parts refer to each other, so they are declared in order of dependence and destroyed in reverse.
// Signals end the run: the sources of work are stopped first, then the queue, whose callback stops
// the io_context.
constexpr const char *kUsage
    = "usage: brelod [--set FILE] [--socket PATH] [--listen [ADDRESS:]PORT] [--idle-timeout SECONDS]\n"
      "              [--receive] [--verbose]\n"
      "              [--mqtt URL [--mqtt-ca FILE] [--mqtt-password-file FILE] [--mqtt-id ID]]\n"
      "              [--http [ADDRESS:]PORT [--http-cert FILE --http-key FILE]]\n"
      "       brelod pair [--socket PATH] [--list | --revoke NAME]\n"
      "Serves the buttons of a Brelo remote set (default: remotes.blr in the current folder)\n"
      "to LIRC clients such as irsend, and with --http as a web page for paired browsers.\n"
      "With --receive it also names every press of a recorded button it hears, for irw and irexec.\n"
      "See brelod(1).\n";

// What the command line asked for, with the defaults for what it left out. An option given twice
// keeps its last value. The optional members tell "not given" apart from a given value, which main
// relies on when it decides which sockets to open; for the certificate and key an empty string
// means not given.
struct Options
{
    std::string setFile = "remotes.blr";
    std::optional<std::string> socket;
    std::optional<brelo::daemon::TcpAddress> tcp;
    std::optional<brelo::daemon::TcpAddress> http;
    std::string httpCert;
    std::string httpKey;
    brelo::daemon::Limits limits;
    brelo::daemon::MqttOptions mqtt;
    bool receive = false;
    bool verbose = false;
};

// Writes to stderr, which leaves stdout to the answers to --help and --version. The parts built in
// main receive this function as their way to report.
void say(const std::string &text)
{
    std::cerr << "brelod: " << text << std::endl;
}

// Why --http-cert and --http-key cannot be used as given; empty when they can
// (or are not given). Checked before anything starts, so that a typo is not
// found by the first phone.
std::string httpsProblem(const Options &options)
{
    // The order of the checks matters: neither file given is fine, one alone is an error, and past
    // the second check both are known to be set, so the loop below can open each without testing
    // for an empty path.
    if (options.httpCert.empty() && options.httpKey.empty()) {
        return {};
    }
    if (options.httpCert.empty() || options.httpKey.empty()) {
        return "HTTPS needs both --http-cert FILE and --http-key FILE";
    }
    if (!options.http) {
        return "--http-cert and --http-key serve the web page over HTTPS: give --http [ADDRESS:]PORT too";
    }
    // Opening the file proves only that it can be read. Whether it holds a usable certificate or
    // key is not examined here.
    for (const auto &[option, file] : {std::pair{"--http-cert", &options.httpCert}, {"--http-key", &options.httpKey}}) {
        std::ifstream in(*file);
        if (!in) {
            return std::string(option) + " " + *file + ": cannot read it: " + std::strerror(errno);
        }
    }
    return {};
}

// A global, so that sayDebug stays a plain function that can be handed over as a callback just
// like say. It is set from the options before the listener that receives sayDebug is built.
bool gVerbose = false;

// What brelod does from moment to moment (presses it cannot name, the device
// let go for another program): only with --verbose.
void sayDebug(const std::string &text)
{
    if (gVerbose) {
        say(text);
    }
}

// Returns 2, the exit status for a bad command line, for main to pass on; a failure while starting
// up gives 1 instead.
int usageError(const std::string &text)
{
    say(text);
    std::cerr << kUsage;
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // Recognised only as the first argument. The command gets what follows it: for "brelod pair
    // --list" that is a count of 1 and a pointer to "--list".
    if (argc > 1 && std::string_view(argv[1]) == "pair") {
        return brelo::daemon::runPairCommand(argc - 2, argv + 2);
    }
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--version") {
            std::cout << "brelod " << brelo::kVersionText << "\n";
            return 0;
        }
        if (arg == "--receive") {
            options.receive = true;
            continue;
        }
        if (arg == "--verbose") {
            options.verbose = true;
            continue;
        }
        // The options without a value are dealt with above, so from here on each one takes the
        // next argument. The last argument has nothing after it and is therefore turned away here.
        if (!hasValue || !arg.starts_with("--")) {
            return usageError(std::string(arg) + (hasValue ? " is not understood" : " needs a value"));
        }
        // Advancing i steps over the value, so the loop does not read it as an option, even when
        // it begins with "--".
        const std::string value = argv[++i];
        if (arg == "--set") {
            options.setFile = value;
        } else if (arg == "--socket") {
            options.socket = value;
        } else if (arg == "--listen") {
            std::string error;
            options.tcp = brelo::daemon::parseTcpAddress(value, error);
            if (!options.tcp) {
                return usageError(error);
            }
        } else if (arg == "--http") {
            std::string error;
            options.http = brelo::daemon::parseTcpAddress(value, error);
            if (!options.http) {
                // The parser is shared with --listen, so the first word of its message, up to the
                // first space, is swapped for the option that was really given.
                return usageError(error.replace(0, error.find(' '), "--http"));
            }
        } else if (arg == "--http-cert") {
            options.httpCert = value;
        } else if (arg == "--http-key") {
            options.httpKey = value;
        } else if (arg == "--idle-timeout") {
            unsigned seconds = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
            // Comparing end with the end of the text rejects trailing characters: "30s" parses as
            // 30 but stops at the "s". A minus sign fails as well, since the target is unsigned.
            // The upper limit is one day.
            if (ec != std::errc() || end != value.data() + value.size() || seconds == 0 || seconds > 86400) {
                return usageError("--idle-timeout " + value + " is not understood; give seconds from 1 to 86400");
            }
            options.limits.idle = std::chrono::seconds(seconds);
        } else if (arg == "--mqtt") {
            options.mqtt.url = value;
        } else if (arg == "--mqtt-ca") {
            options.mqtt.caFile = value;
        } else if (arg == "--mqtt-password-file") {
            options.mqtt.passwordFile = value;
        } else if (arg == "--mqtt-id") {
            options.mqtt.id = value;
        } else {
            return usageError(std::string(arg) + " is not understood");
        }
    }

    if (const std::string problem = httpsProblem(options); !problem.empty()) {
        return usageError(problem);
    }

    std::string mqttError;
    const std::optional<brelo::daemon::MqttSettings> mqttSettings
        = brelo::daemon::mqttSettingsFrom(options.mqtt, mqttError);
    // Failure shows in the error text, not in the empty optional: empty settings without an error
    // simply mean that no bridge is built below.
    if (!mqttError.empty()) {
        return usageError(mqttError);
    }

    // A client that goes away while its reply is written is no reason to end.
    std::signal(SIGPIPE, SIG_IGN);

    gVerbose = options.verbose;
    asio::io_context io;
    brelo::daemon::SetFollower set(options.setFile, say);
    set.current();
    // --receive: the listener hears bursts; they become named presses for the clients.
    brelo::daemon::ButtonCodes codes(set);
    brelo::daemon::PressTracker tracker(codes);
    // Declared empty because the listener needs a callback now, while the body needs the LIRC
    // front and the bridge, which are built later. The listener's lambda holds a reference, so it
    // sees the later assignment. Calling it while still empty would throw std::bad_function_call,
    // which is why listener->start() comes after the assignment.
    std::function<void(const brelo::ReceivedBurst &)> heard;
    std::unique_ptr<brelo::daemon::PressListener> listener;
    if (options.receive) {
        const char *port = std::getenv(brelo::formats::kPortSettingName);
        listener = std::make_unique<brelo::daemon::PressListener>(
            io, port == nullptr ? "" : port, 1, [&heard](const brelo::ReceivedBurst &burst) { heard(burst); }, say,
            sayDebug);
    }
    // The player gets a plain pointer, null without --receive. Ownership stays with the
    // unique_ptr, which is declared earlier and so outlives the player.
    brelo::daemon::Player player(io, say, listener.get());
    brelo::daemon::DeviceQueue queue(io, set, player, options.limits, say);
    brelo::daemon::LircFront lirc(io, queue, set, options.limits, say);
    std::unique_ptr<brelo::daemon::MqttBridge> mqtt;
    if (mqttSettings) {
        mqtt = std::make_unique<brelo::daemon::MqttBridge>(io, set, queue, *mqttSettings, say, options.receive);
        if (!mqtt->start(mqttError)) {
            say(mqttError);
            return 1;
        }
    }

    // One burst can yield several frames, or none. A frame with a button is broadcast to LIRC
    // clients by name; the bridge gets each frame, named or not; a nameless one is otherwise only
    // logged under --verbose.
    heard = [&](const brelo::ReceivedBurst &burst) {
        for (const brelo::daemon::HeardFrame &frame : tracker.hear(burst)) {
            if (frame.button) {
                const brelo::daemon::RemoteCatalog &catalog = set.current();
                lirc.broadcast(brelo::daemon::broadcastLine(
                    brelo::daemon::lircCode(frame.button->code, frame.button->remote, frame.button->button),
                    frame.repeat, catalog.buttonName(frame.button->remote, frame.button->button),
                    catalog.remoteName(frame.button->remote)));
            }
            if (mqtt) {
                mqtt->heard(frame);
            }
            if (!frame.button) {
                sayDebug("heard a press of no recorded button: " + brelo::signal::protocolName(frame.decoded.protocol)
                         + ", " + std::to_string(frame.durationsUs.size()) + " marks and spaces");
            }
        }
    };
    if (listener) {
        lirc.keepListeners();
        listener->start();
    }

    // Sockets systemd opened for us (brelod.socket); then ours, unless systemd's stand in for it.
    std::vector<brelo::daemon::Listener> handedOver = brelo::daemon::handedOverListeners(io, say);
    const bool activated = !handedOver.empty();
    // Inside this loop, and in the blocks for the Unix and TCP sockets below, listener names a
    // socket and hides the press listener of the same name.
    for (brelo::daemon::Listener &listener : handedOver) {
        lirc.listen(std::move(listener));
    }

    std::string socketPath;
    // With sockets from systemd, a socket of our own is opened only when --socket asks for it. If
    // none is opened, socketPath stays empty, and the later code takes that as "no socket file to
    // remove". The runtime folder is prepared only for the default path.
    if (!activated || options.socket) {
        std::string error;
        if (options.socket) {
            socketPath = *options.socket;
        } else if (brelo::formats::ensureRuntimeFolder(&error)) {
            socketPath = brelo::daemon::defaultSocketPath();
        } else {
            say(error);
            return 1;
        }
        std::optional<brelo::daemon::Listener> listener = brelo::daemon::unixListener(io, socketPath, error);
        if (!listener) {
            say(error);
            return 1;
        }
        lirc.listen(std::move(*listener));
    }
    struct stat ownSocket
    {};
    // Remembers the device and inode of the socket file just created, so that the end of main can
    // tell it from another file that has since taken the same path.
    if (!socketPath.empty()) {
        ::stat(socketPath.c_str(), &ownSocket);
    }
    if (options.tcp) {
        std::string error;
        std::optional<brelo::daemon::Listener> listener = brelo::daemon::tcpListener(io, *options.tcp, error);
        if (!listener) {
            say(error);
            // Returning here skips the clean-up at the end of main, so the socket file has to be
            // removed on the spot. The failure of the web front below does the same.
            if (!socketPath.empty()) {
                ::unlink(socketPath.c_str());
            }
            return 1;
        }
        say("listening on " + options.tcp->host + ":" + std::to_string(options.tcp->port)
            + " too: anyone who can reach it can press the buttons");
        lirc.listen(std::move(*listener));
    }

    // Declared before the web front that is given it, so it is destroyed after it.
    brelo::daemon::TokenStore tokens(brelo::daemon::TokenStore::defaultFile());
    std::optional<brelo::daemon::HttpFront> web;
    if (options.http) {
        brelo::daemon::HttpSettings settings;
        settings.host = options.http->host;
        settings.port = options.http->port;
        settings.webRoot = brelo::daemon::HttpServer::findWebRoot();
        // The recorder's own setting shortens the wait of a recording from the page, never lengthens it.
        std::string unused;
        // Takes the smaller of the two: were the default 30 s, a setting of 10 s would give 10 s
        // and one of 60 s would leave 30 s. When the setting yields no limit the default stands,
        // and the error text is dropped.
        if (const auto limit = brelo::recordTimeLimitFromEnvironment(unused)) {
            settings.recordTime
                = std::min(settings.recordTime, std::chrono::duration_cast<std::chrono::milliseconds>(*limit));
        }
        settings.certFile = options.httpCert;
        settings.keyFile = options.httpKey;
        // The pairing socket's path is derived from the main socket's path. When systemd supplied
        // the sockets and socketPath is empty, the default path serves as the base.
        settings.pairSocket
            = brelo::daemon::pairSocketPath(socketPath.empty() ? brelo::daemon::defaultSocketPath() : socketPath);
        web.emplace(io, queue, set, tokens, settings, say);
        std::string error;
        if (!web->start(error)) {
            say(error);
            if (!socketPath.empty()) {
                ::unlink(socketPath.c_str());
            }
            return 1;
        }
        // Looking at the certificate alone is enough to pick the scheme, because httpsProblem has
        // already refused a certificate without a key.
        say("serving the web page on " + std::string(options.httpCert.empty() ? "http" : "https") + "://"
            + options.http->host + ":" + std::to_string(options.http->port)
            + " for paired browsers; brelod pair pairs one");
    }

    // Every signal that would end brelod stops it as SIGTERM does, so the
    // signal on the device finishes first. Caught here once, they also leave
    // the player nothing to hold back around each play.
    asio::signal_set stops(io);
    for (const int stop : {SIGTERM, SIGINT, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ,
                           SIGIO, SIGSTKFLT, SIGPWR}) {
        stops.add(stop);
    }
    // SIGRTMIN and SIGRTMAX are not compile-time constants in glibc, hence a loop instead of
    // entries in the list above. The error_code overload keeps a signal that cannot be added from
    // throwing and ending the start-up.
    for (int stop = SIGRTMIN; stop <= SIGRTMAX; ++stop) {
        std::error_code ignored;
        stops.add(stop, ignored);
    }
    // Waited for once and not armed again: a second SIGTERM during the stop is still caught, so it
    // neither kills the process nor restarts the sequence.
    stops.async_wait([&](const std::error_code &ec, int) {
        if (ec) {
            return;
        }
        say("stopping");
        sd_notify(0, "STOPPING=1");
        if (listener) {
            listener->stop();
        }
        if (mqtt) {
            mqtt->stop();
        }
        lirc.stop();
        if (web) {
            web->stop();
        }
        // Comes last, after the parts that feed the queue have been told to stop. io.run() returns
        // only through this callback, so stopping the io_context any earlier would cut off the
        // work the queue still has to finish.
        queue.stop([&io] { io.stop(); });
    });
    // lircd reads its configuration again on SIGHUP; the set file is
    // followed anyway, so a SIGHUP changes nothing but must not end us.
    asio::signal_set reload(io, SIGHUP);
    // One async_wait delivers one signal, so the handler arms the next wait itself. It does so
    // through a reference to this std::function, which must therefore live as long as io.run()
    // does. A wait that ends with an error is not renewed.
    std::function<void()> awaitReload = [&] {
        reload.async_wait([&](const std::error_code &ec, int) {
            if (!ec) {
                set.current();
                awaitReload();
            }
        });
    };
    awaitReload();
    // Every signal the engine would hold back around a play is caught above
    // for brelod's whole life (SIGPIPE is ignored): plays need not look.
    brelo::declareProgramCatchesSignals();

    // Said only now that the sockets are open and the signals are caught, since systemd may start
    // dependent units on READY=1. Outside systemd, sd_notify does nothing.
    say(std::string("ready") + (socketPath.empty() ? "" : " on " + socketPath));
    sd_notify(0, "READY=1");
    io.run();

    // Our own socket goes with us; systemd's stays for the next start.
    struct stat now
    {};
    // The path alone is not proof of ownership: if another process has replaced the file
    // meanwhile, its inode or device differs from the remembered one and the file is left in
    // place.
    if (!socketPath.empty() && ::stat(socketPath.c_str(), &now) == 0 && now.st_ino == ownSocket.st_ino
        && now.st_dev == ownSocket.st_dev) {
        ::unlink(socketPath.c_str());
    }
    return 0;
}
