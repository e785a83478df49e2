#include "lirc_front.h"

#include <array>
#include <deque>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include "brelo/version.h"
#include "reply_gate.h"

namespace brelo::daemon {

// One connection: its lines are answered one at a time, in order; the next
// is taken once the reply to the last is on its way.
class LircClient : public std::enable_shared_from_this<LircClient>
{
public:
    LircClient(LircFront &front, asio::generic::stream_protocol::socket socket)
        : front_(front), socket_(std::move(socket)), timer_(socket_.get_executor()),
          gate_(std::make_shared<ReplyGate>(socket_.native_handle()))
    {}

    void start()
    {
        armTimer();
        readMore();
    }

    bool open() const { return !closed_; }

    // The reply to the waiting request, unless answerEarly has sent it.
    void send(const std::string &reply)
    {
        if (closed_) {
            return;
        }
        switch (gate_->takeEarly()) {
        case ReplyGate::Early::None:
            queue(Out{reply, true});
            break;
        case ReplyGate::Early::Whole:
            lastActivity_ = std::chrono::steady_clock::now();
            waiting_ = false;
            takeNextLater();
            break;
        case ReplyGate::Early::Part:
            break; // its rest is being written, and its end lets the next request in
        }
    }

    // Any thread, once the waiting request's outcome is known: its reply
    // written at once through the gate. What the socket does not take at once
    // goes to the loop (loop), which writes it before anything else; send()
    // then knows the reply went.
    static void answerEarly(ReplyGate &gate, const asio::any_io_executor &loop, const std::weak_ptr<LircClient> &client,
                            const std::string &reply)
    {
        std::string rest;
        if (gate.answer(reply, rest) == ReplyGate::Early::Part) {
            asio::post(loop, [client, rest = std::move(rest)] {
                if (const std::shared_ptr<LircClient> self = client.lock()) {
                    self->writeRest(rest);
                }
            });
        }
    }

    const std::shared_ptr<ReplyGate> &gate() const { return gate_; }
    asio::any_io_executor loop() { return socket_.get_executor(); }

    // A line for every client: queued behind the reply being written, never
    // inside it. A client that does not read them is closed before its lines
    // pile up.
    void broadcast(const std::string &line)
    {
        if (closed_) {
            return;
        }
        if (queuedBytes_ + line.size() > front_.limits().unansweredBytes) {
            close("it does not read the presses sent to it");
            return;
        }
        queue(Out{line, false});
    }

    void close(const char *why = nullptr)
    {
        if (closed_) {
            return;
        }
        closed_ = true;
        if (why != nullptr) {
            front_.log(std::string("closing a client: ") + why);
        }
        timer_.cancel();
        gate_->close([this] {
            std::error_code ignored;
            socket_.shutdown(asio::socket_base::shutdown_both, ignored);
            socket_.close(ignored);
        });
        front_.clientClosed(this);
    }

private:
    struct Out
    {
        std::string text;
        bool reply = false; // the answer to its request (else a broadcast line)
    };

    void queue(Out out)
    {
        queuedBytes_ += out.text.size();
        out_.push_back(std::move(out));
        if (gate_->claim()) {
            writeNext();
        }
    }

    // The part of an early reply the socket did not take at once, ahead of
    // the lines queued meanwhile: the gate is claimed for it already.
    void writeRest(const std::string &rest)
    {
        if (closed_) {
            return;
        }
        queuedBytes_ += rest.size();
        out_.push_front(Out{rest, true});
        writeNext();
    }

    void takeNextLater()
    {
        // The next line waits for this turn of the loop to end, so a client
        // with many lines ready takes turns with the others.
        asio::post(socket_.get_executor(), [self = shared_from_this()] {
            if (!self->closed_) {
                self->takeLines();
            }
        });
    }

    void readMore()
    {
        socket_.async_read_some(asio::buffer(chunk_),
                                [self = shared_from_this()](const std::error_code &ec, std::size_t n) {
                                    if (self->closed_) {
                                        return;
                                    }
                                    if (ec) {
                                        self->close(); // the client has gone; what it left half said is dropped
                                        return;
                                    }
                                    self->lastActivity_ = std::chrono::steady_clock::now();
                                    self->input_.append(self->chunk_.data(), n);
                                    if (self->input_.size() > self->front_.limits().unansweredBytes) {
                                        self->close("it sends far ahead of its replies");
                                        return;
                                    }
                                    self->takeLines();
                                    if (!self->closed_) {
                                        self->readMore();
                                    }
                                });
    }

    void takeLines()
    {
        while (!waiting_ && !closed_) {
            const std::size_t end = input_.find('\n');
            if (end == std::string::npos) {
                if (input_.size() > kMaxLineBytes) {
                    close("a request line is too long");
                }
                return;
            }
            if (end > kMaxLineBytes) {
                close("a request line is too long");
                return;
            }
            const std::string line = input_.substr(0, end);
            input_.erase(0, end + 1);
            // lircd reads requests as C strings and drops a client whose line holds a NUL.
            if (line.find('\0') != std::string::npos) {
                close("a request line holds a NUL byte");
                return;
            }
            waiting_ = true;
            front_.handleLine(shared_from_this(), line);
        }
    }

    // With the gate claimed.
    void writeNext()
    {
        asio::async_write(socket_, asio::buffer(out_.front().text),
                          [self = shared_from_this()](const std::error_code &ec, std::size_t) {
                              if (self->closed_) {
                                  return;
                              }
                              if (ec) {
                                  self->close();
                                  return;
                              }
                              self->lastActivity_ = std::chrono::steady_clock::now();
                              const bool reply = self->out_.front().reply;
                              self->queuedBytes_ -= self->out_.front().text.size();
                              self->out_.pop_front();
                              // A broadcast answers nothing: the request, if any, still waits.
                              if (reply) {
                                  self->waiting_ = false;
                              }
                              if (!self->out_.empty()) {
                                  self->writeNext(); // the lines queued behind it; the next request after them
                                  return;
                              }
                              self->gate_->release();
                              if (!self->waiting_) {
                                  self->takeNextLater();
                              }
                          });
    }

    // A client that neither sends nor takes its replies for the idle time is
    // closed; one whose request waits for the device is not idle. While the
    // daemon passes presses on, a client with nothing half said listens for
    // them (irw, irexec) and is not idle either.
    void armTimer()
    {
        timer_.expires_after(front_.limits().idle);
        timer_.async_wait([self = shared_from_this()](const std::error_code &ec) {
            if (ec || self->closed_) {
                return;
            }
            const auto quiet = std::chrono::steady_clock::now() - self->lastActivity_;
            const bool listens = self->front_.broadcasting() && self->input_.empty();
            if (quiet >= self->front_.limits().idle && (self->gate_->writing() || (!self->waiting_ && !listens))) {
                self->close();
                return;
            }
            self->armTimer();
        });
    }

    LircFront &front_;
    asio::generic::stream_protocol::socket socket_;
    asio::steady_timer timer_;
    std::array<char, 4096> chunk_{};
    std::string input_;
    std::shared_ptr<ReplyGate> gate_; // shared with the player's thread
    std::deque<Out> out_;
    std::size_t queuedBytes_ = 0;
    bool waiting_ = false; // a request of this client has no reply yet
    bool closed_ = false;
    std::chrono::steady_clock::time_point lastActivity_ = std::chrono::steady_clock::now();
};

LircFront::LircFront(asio::io_context &io, DeviceQueue &queue, SetFollower &set, Limits limits, Log log)
    : io_(io), queue_(queue), set_(set), limits_(limits), log_(std::move(log))
{}

LircFront::~LircFront()
{
    stop();
}

void LircFront::listen(Listener acceptor)
{
    auto shared = std::make_shared<Listener>(std::move(acceptor));
    acceptors_.push_back(shared);
    acceptNext(shared);
}

void LircFront::acceptNext(const std::shared_ptr<Listener> &acceptor)
{
    acceptor->async_accept([this, acceptor](const std::error_code &ec, asio::generic::stream_protocol::socket socket) {
        if (ec == asio::error::operation_aborted || stopping_) {
            return;
        }
        if (ec) {
            // Out of descriptors, say: the loop goes on and tries again shortly.
            log_("cannot accept a client: " + ec.message());
            auto timer = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
            timer->async_wait([this, acceptor, timer](const std::error_code &) {
                if (!stopping_) {
                    acceptNext(acceptor);
                }
            });
            return;
        }
        adopt(std::move(socket));
        acceptNext(acceptor);
    });
}

void LircFront::adopt(asio::generic::stream_protocol::socket socket)
{
    if (clients_.size() >= limits_.clients) {
        log_("refusing a client: " + std::to_string(limits_.clients) + " are connected already");
        std::error_code ignored;
        socket.close(ignored);
        return;
    }
    auto client = std::make_shared<LircClient>(*this, std::move(socket));
    clients_.insert(client);
    client->start();
}

void LircFront::clientClosed(LircClient *client)
{
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (it->get() == client) {
            // The client's own handlers keep it alive until they have run.
            clients_.erase(it);
            break;
        }
    }
}

void LircFront::handleLine(const std::shared_ptr<LircClient> &client, std::string_view line)
{
    Request request = interpretLine(line, set_.current(), kVersionText);
    if (request.action == Action::Reply) {
        client->send(request.reply);
        return;
    }
    forward(client, request);
}

void LircFront::forward(const std::shared_ptr<LircClient> &client, const Request &request)
{
    const std::weak_ptr<LircClient> weak = client;
    DeviceQueue::Gone gone = [weak] {
        const std::shared_ptr<LircClient> alive = weak.lock();
        return !alive || !alive->open();
    };
    auto answer = [weak, echo = request.echo](const Outcome &outcome) {
        if (const std::shared_ptr<LircClient> alive = weak.lock()) {
            alive->send(outcome.ok ? successReply(echo) : errorReply(echo, outcome.error));
        }
    };
    switch (request.action) {
    case Action::SendOnce: {
        // The reply leaves as the play ends, not a wake-up of the loop later.
        DeviceQueue::Prompt early
            = [weak, gate = client->gate(), loop = client->loop(), echo = request.echo](const Outcome &outcome) {
                  LircClient::answerEarly(*gate, loop, weak,
                                          outcome.ok ? successReply(echo) : errorReply(echo, outcome.error));
              };
        queue_.sendOnce(request.remote, request.button, request.repeats, answer, gone, std::move(early));
        break;
    }
    case Action::SendStart:
        // As with lircd, the hold outlives the client that started it (irsend
        // connects once per command): a SEND_STOP from any client, or the
        // hold's cap, ends it.
        queue_.startHold(request.remote, request.button, answer, gone);
        break;
    case Action::SendStop:
        // A release is never dropped, even when its client leaves before its turn.
        queue_.stopHold(request.remote, request.button, answer);
        break;
    case Action::Reply:
        break;
    }
}

void LircFront::broadcast(const std::string &line)
{
    for (const std::shared_ptr<LircClient> &client : std::set<std::shared_ptr<LircClient>>(clients_)) {
        client->broadcast(line);
    }
}

void LircFront::stop()
{
    if (stopping_) {
        return;
    }
    stopping_ = true;
    for (const auto &acceptor : acceptors_) {
        std::error_code ignored;
        acceptor->close(ignored);
    }
    for (const std::shared_ptr<LircClient> &client : std::set<std::shared_ptr<LircClient>>(clients_)) {
        client->close();
    }
}

} // namespace brelo::daemon
