#pragma once

// LIRC's socket protocol as lircd 0.10 speaks it: one request per line, each
// answered with
//   BEGIN / the request line / SUCCESS or ERROR / [DATA / n / n lines] / END
// This part turns a line into a reply or into a send for the device queue;
// it knows nothing of sockets or processes.

#include <string>
#include <string_view>
#include <vector>

#include "catalog.h"

namespace brelo::daemon {

// The longest request line taken, its newline not counted; a client that
// sends a longer one is disconnected, as lircd does.
inline constexpr std::size_t kMaxLineBytes = 255;
// The most repeats SEND_ONCE takes, lircd's default.
inline constexpr unsigned kMaxRepeats = 600;

enum class Action {
    Reply,     // reply is the whole answer
    SendOnce,  // play the button's signal 1 + repeats times
    SendStart, // hold the button
    SendStop,  // end the hold; remote and button 0 when not named
};

struct Request
{
    Action action = Action::Reply;
    std::string echo;  // the line as it came, for the reply
    std::string reply; // Action::Reply
    int remote = 0;
    int button = 0;
    int repeats = 0;
};

// What one line (without its '\n') asks for. version is what VERSION answers.
Request interpretLine(std::string_view line, const RemoteCatalog &catalog, std::string_view version);

std::string successReply(std::string_view echo, const std::vector<std::string> &data = {});
std::string errorReply(std::string_view echo, std::string_view message);

// lircd's wordings of the errors that depend on what the device is doing.
inline constexpr std::string_view kBusyRepeating = "busy: repeating";
inline constexpr std::string_view kAlreadyRepeating = "already repeating";
inline constexpr std::string_view kNotRepeating = "not repeating";
inline constexpr std::string_view kCodeMismatch = "specified code does not match";

} // namespace brelo::daemon
