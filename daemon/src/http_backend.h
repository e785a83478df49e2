#pragma once

// What the web server asks of the rest of the daemon. The server runs on
// Boost.Asio, the daemon on standalone Asio, and the two cannot share a
// translation unit; this interface, free of either, stands between them.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "brelo/signal/capture_store.h"

namespace brelo::daemon {

struct HttpOutcome
{
    bool ok = false;
    std::string error; // on failure, the device queue's words
    int status = 0;    // an HTTP status for the failure; 0: the server tells it from the words
};

// A recording made for the page: the capture, held until the user keeps it,
// and its verdict as Record Signal words it.
struct HttpCapture
{
    HttpOutcome outcome;
    signal::Capture capture;
    nlohmann::json verdict; // {"clean","problem","learned","cause","remedy","words"}
};

class HttpBackend
{
public:
    using Done = std::function<void(const HttpOutcome &)>;
    // From any thread: whether the page that asked has gone (its connection closed).
    using Gone = std::function<bool()>;
    virtual ~HttpBackend() = default;

    // From any thread: runs work later on the daemon's thread.
    virtual void onDaemon(std::function<void()> work) = 0;
    // From any thread.
    virtual void log(const std::string &text) = 0;

    // The rest on the daemon's thread only; done runs there too, later.
    // The set as the page shows it: {"remotes":[{"name","caption","buttons":[{"name","caption","recorded"}]}]}.
    virtual nlohmann::json remotes() = 0;
    // A slot (1-based) from a name as LIST shows it; 0 when none.
    virtual int findRemote(std::string_view name) = 0;
    virtual int findButton(int remote, std::string_view name) = 0;
    // A press whose page has gone before its turn is not sent; one that has
    // begun is sent whole.
    virtual void sendOnce(int remote, int button, int extraSends, Gone gone, Done done) = 0;
    virtual void startHold(int remote, int button, Done done) = 0;
    virtual void stopHold(int remote, int button, Done done) = 0;
    // Writes the caption (UTF-8) of a remote (button 0) or of one of its
    // buttons into the set file as the window's Save writes it
    // (formats::writeCaption); stored is the caption as it reads back.
    virtual HttpOutcome rename(int remote, int button, const std::string &caption, std::string &stored) = 0;
    // Records a signal for the button through the device queue, in turn
    // with the sends, and judges it with checkCapture; nothing is stored yet.
    // Once its page has gone it is not started, or ends, freeing the device.
    virtual void record(int remote, int button, Gone gone, std::function<void(HttpCapture)> done) = 0;
    // Stores a capture as the button's signal and timing file, as the
    // recorder stores one (signal::keepCapture): the button is recorded.
    virtual HttpOutcome keep(int remote, int button, const signal::Capture &capture) = 0;
};

} // namespace brelo::daemon
