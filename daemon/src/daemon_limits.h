#pragma once

// What brelod takes on at once: every front and the device queue share these.

#include <chrono>
#include <cstddef>

namespace brelo::daemon {

struct Limits
{
    std::size_t clients = 64;                // connections served at once; more are closed at once
    std::size_t queuedSends = 32;            // sends waiting for the device; more are refused at once
    std::size_t unansweredBytes = 64 * 1024; // input a client may send ahead of its replies
    std::chrono::milliseconds idle{300'000}; // a client that sends nothing for this long is closed
};

} // namespace brelo::daemon
