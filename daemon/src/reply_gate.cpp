/*
 * Lets two threads write to one socket in turn, by keeping the claim, the early result and the
 * descriptor behind one mutex. A claim outlasts the lock: it is taken by claim(), or by an
 * answer() that got only part way, and lasts until release().
 */
#include "reply_gate.h"

#include <utility>

#include <sys/socket.h>

namespace brelo::daemon {

ReplyGate::ReplyGate(int socket) : socket_(socket) {}

ReplyGate::Early ReplyGate::answer(std::string_view reply, std::string &rest)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (socket_ < 0 || writing_ || early_ != Early::None || reply.empty()) {
        return Early::None;
    }
    // Never blocking: a client that does not read must not hold the player.
    const ssize_t sent = ::send(socket_, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // writing_ and early_ stay as they were, so the loop can claim the socket and write the reply
    // from its start.
    if (sent <= 0) {
        return Early::None; // full, or failing: the loop's own write finds out which
    }
    if (static_cast<std::size_t>(sent) == reply.size()) {
        early_ = Early::Whole;
        return early_;
    }
    rest.assign(reply.substr(static_cast<std::size_t>(sent)));
    writing_ = true;
    early_ = Early::Part;
    return early_;
}

bool ReplyGate::claim()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return !std::exchange(writing_, true);
}

void ReplyGate::release()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    writing_ = false;
}

bool ReplyGate::writing()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return writing_;
}

ReplyGate::Early ReplyGate::takeEarly()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(early_, Early::None);
}

void ReplyGate::close(const std::function<void()> &closeSocket)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set under the same lock as the close, so answer() finds either an open descriptor or -1.
    socket_ = -1;
    closeSocket();
}

} // namespace brelo::daemon
