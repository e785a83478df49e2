#pragma once

// A client's socket as two threads share it: the event loop writes the
// client's replies and lines, and the player's thread may answer the request
// it has just played the moment it is done, without waiting for the loop to
// wake. Every write and the close go through the gate's lock, so an answer
// from the player's thread never lands inside one of the loop's writes, nor
// on a descriptor the loop has closed (and the system may have handed out
// again).

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace brelo::daemon {

class ReplyGate
{
public:
    // What answer() did with a reply.
    enum class Early {
        None,  // nothing went: the loop writes the reply as ever
        Whole, // it went whole
        Part,  // its start went; the loop must write the rest before anything else
    };

    // socket: the client's connected descriptor, not owned (the loop's socket
    // object closes it through close()).
    explicit ReplyGate(int socket);
    ReplyGate(const ReplyGate &) = delete;
    ReplyGate &operator=(const ReplyGate &) = delete;

    // Any thread: writes reply at once, without blocking, unless the loop is
    // writing (or has something left to write), the socket is closed, or an
    // early reply is already waiting for the loop to take it. On Part, rest
    // gets what the socket did not take, and the gate stays claimed for the
    // loop to write it.
    Early answer(std::string_view reply, std::string &rest);

    // The loop's calls, on its thread.
    // Claims the socket for a write of the loop's: false while a write (the
    // loop's, or the rest of an early reply) is under way; the write then
    // waits its turn.
    bool claim();
    // The loop has nothing more to write.
    void release();
    // Whether the socket is claimed for a write.
    bool writing();
    // What answer() did with the reply being waited for, forgotten as it is told.
    Early takeEarly();
    // Runs closeSocket with the lock held; no answer is written after it.
    void close(const std::function<void()> &closeSocket);

private:
    std::mutex mutex_;
    int socket_;           // -1 once closed
    bool writing_ = false; // claimed for a write
    Early early_ = Early::None;
};

} // namespace brelo::daemon
