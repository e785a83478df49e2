/*
 * Serves line requests from local and TCP clients and runs the player processes that send the
 * signals. A Client passes one line at a time to handleLine(), which answers at once or queues a
 * job. pump() starts jobs in order while deviceBusy_ is clear; the player's callbacks send the
 * reply and call deviceIdle(), which posts the next pump(). A started hold clears deviceBusy_ but
 * stays in hold_, so SEND_STOP gets through while other sends are refused. This state has no lock
 * and relies on handlers running one at a time.
 */
#include "server.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include "brelo/version.h"

namespace brelo::daemon {

// One connection: its lines are answered one at a time, in order; the next
// is taken once the reply to the last is on its way.
class Client : public std::enable_shared_from_this<Client>
{
public:
    // timer_ takes its executor from the member socket_, so socket_ must stay declared before
    // timer_.
    Client(Server &server, asio::generic::stream_protocol::socket socket)
        : server_(server), socket_(std::move(socket)), timer_(socket_.get_executor())
    {}

    // Needs a shared_ptr that already owns this client, because the handlers call
    // shared_from_this(); it cannot be called from the constructor.
    void start()
    {
        armTimer();
        readMore();
    }

    // A closed client can live on in its pending handlers, so a weak_ptr that still locks does not
    // prove that the connection is open.
    bool open() const { return !closed_; }

    void send(const std::string &reply)
    {
        if (closed_) {
            return;
        }
        // A write may be using the front string at this moment; push_back on a deque leaves
        // references to its elements valid, which a vector would not.
        out_.push_back(reply);
        if (!writing_) {
            writeNext();
        }
    }

    void close(const char *why = nullptr)
    {
        if (closed_) {
            return;
        }
        // Set before anything else, so that a second call returns at once and handlers still to
        // run see it and stop.
        closed_ = true;
        if (why != nullptr) {
            server_.log(std::string("closing a client: ") + why);
        }
        std::error_code ignored;
        timer_.cancel();
        socket_.shutdown(asio::socket_base::shutdown_both, ignored);
        socket_.close(ignored);
        // Comes last because the server drops its shared_ptr here; the caller must hold another
        // one, as the handlers do with self and the server's loops do with their copy of the set.
        server_.clientClosed(this);
    }

private:
    void readMore()
    {
        // Reading goes on while a request waits for the device, so a client that leaves is noticed
        // and its hold can be ended. One read runs at a time, as chunk_ is shared by them all.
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
                                    // Tested before lines are taken, so input_ counts the requests
                                    // that wait behind an unanswered one as well as the new bytes.
                                    if (self->input_.size() > self->server_.limits().unansweredBytes) {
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
        // Takes at most one line per call, since waiting_ is set below and cleared only in a later
        // write handler. That keeps replies in the order of the requests.
        while (!waiting_ && !closed_) {
            const std::size_t end = input_.find('\n');
            if (end == std::string::npos) {
                // 255 bytes without a newline may still be a full line whose newline comes next;
                // at 256 the line is too long whatever follows.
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
            server_.handleLine(shared_from_this(), line);
        }
    }

    void writeNext()
    {
        writing_ = true;
        // The buffer points into the front string without copying it, so that string stays in out_
        // until this handler pops it.
        asio::async_write(socket_, asio::buffer(out_.front()),
                          [self = shared_from_this()](const std::error_code &ec, std::size_t) {
                              self->writing_ = false;
                              if (self->closed_) {
                                  return;
                              }
                              if (ec) {
                                  self->close();
                                  return;
                              }
                              self->lastActivity_ = std::chrono::steady_clock::now();
                              self->out_.pop_front();
                              self->waiting_ = false;
                              if (!self->out_.empty()) {
                                  self->writeNext();
                                  return;
                              }
                              // The next line waits for this turn of the loop to end, so a
                              // client with many lines ready takes turns with the others.
                              asio::post(self->socket_.get_executor(), [self] {
                                  // The client may have been closed between the post and this
                                  // turn.
                                  if (!self->closed_) {
                                      self->takeLines();
                                  }
                              });
                          });
    }

    // A client that neither sends nor takes its replies for the idle time is
    // closed; one whose request waits for the device is not idle.
    void armTimer()
    {
        timer_.expires_after(server_.limits().idle);
        timer_.async_wait([self = shared_from_this()](const std::error_code &ec) {
            if (ec || self->closed_) {
                return;
            }
            // Traffic does not restart the timer; the time since the last activity is checked when
            // it fires. With an idle time of 60 s and a last byte at 50 s, the check at 60 s finds
            // 10 s and arms again, and the one at 120 s finds 70 s and closes.
            const auto quiet = std::chrono::steady_clock::now() - self->lastActivity_;
            // waiting_ without writing_ means that the device has yet to answer, which is not the
            // client's doing. With writing_ set the reply is on its way and the client is not
            // taking it.
            if (quiet >= self->server_.limits().idle && (!self->waiting_ || self->writing_)) {
                self->close();
                return;
            }
            self->armTimer();
        });
    }

    // Not used by handlers that run after close(): they test closed_ first, as the server may be
    // gone by then.
    Server &server_;
    asio::generic::stream_protocol::socket socket_;
    asio::steady_timer timer_;
    std::array<char, 4096> chunk_{};
    std::string input_;
    std::deque<std::string> out_;
    bool waiting_ = false; // a request of this client has no reply yet
    bool writing_ = false;
    bool closed_ = false;
    std::chrono::steady_clock::time_point lastActivity_ = std::chrono::steady_clock::now();
};

namespace {

bool isRegularFile(const std::string &path)
{
    struct stat info
    {};
    // stat follows symbolic links, so a link to a regular file counts; a path that cannot be read
    // counts as no file.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string failure(const char *what, const PlayerEnd &end)
{
    return std::string(what) + (end.lastLine.empty() ? std::string() : ": " + end.lastLine);
}

} // namespace

Server::Server(asio::io_context &io, SetFollower &set, std::string player, Limits limits, Log log)
    : io_(io), set_(set), player_(std::move(player)), limits_(limits), log_(std::move(log))
{}

Server::~Server()
{
    // Loops over a copy, because close() leads to clientClosed(), which erases from clients_. The
    // copy also keeps each client alive through its own close().
    for (const std::shared_ptr<Client> &client : std::set<std::shared_ptr<Client>>(clients_)) {
        client->close();
    }
}

// Keeps one accept pending per acceptor: the handler asks for the next one itself, and its
// captured shared_ptr keeps the acceptor alive meanwhile.
template<class Acceptor>
void Server::acceptNext(const std::shared_ptr<Acceptor> &acceptor)
{
    acceptor->async_accept(
        [this, acceptor](const std::error_code &ec, typename Acceptor::protocol_type::socket socket) {
            if (ec == asio::error::operation_aborted || stopping_) {
                return;
            }
            if (ec) {
                // Out of descriptors, say: the loop goes on and tries again shortly.
                log_("cannot accept a client: " + ec.message());
                // The handler holds the timer too; otherwise it would be destroyed at the end of
                // this block and the wait cancelled. The 100 ms pause keeps a lasting error from
                // spinning the loop.
                auto timer = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
                timer->async_wait([this, acceptor, timer](const std::error_code &) {
                    if (!stopping_) {
                        acceptNext(acceptor);
                    }
                });
                return;
            }
            // Local and TCP sockets become one generic type here, so Client needs no template. The
            // protocol is read before release(), after which the old socket no longer owns the
            // descriptor and will not close it.
            const asio::generic::stream_protocol protocol(socket.local_endpoint().protocol());
            std::error_code ignored;
            const int fd = socket.release(ignored);
            adopt(asio::generic::stream_protocol::socket(io_, protocol, fd));
            acceptNext(acceptor);
        });
}

void Server::listen(asio::local::stream_protocol::acceptor acceptor)
{
    auto shared = std::make_shared<asio::local::stream_protocol::acceptor>(std::move(acceptor));
    // Hides the acceptor's type, so stop() can close both kinds from one list.
    closers_.push_back([shared] {
        std::error_code ignored;
        shared->close(ignored);
    });
    acceptNext(shared);
}

void Server::listen(asio::ip::tcp::acceptor acceptor)
{
    auto shared = std::make_shared<asio::ip::tcp::acceptor>(std::move(acceptor));
    closers_.push_back([shared] {
        std::error_code ignored;
        shared->close(ignored);
    });
    acceptNext(shared);
}

void Server::adopt(asio::generic::stream_protocol::socket socket)
{
    if (clients_.size() >= limits_.clients) {
        log_("refusing a client: " + std::to_string(limits_.clients) + " are connected already");
        std::error_code ignored;
        socket.close(ignored);
        return;
    }
    auto client = std::make_shared<Client>(*this, std::move(socket));
    clients_.insert(client);
    client->start();
}

void Server::clientClosed(Client *client)
{
    if (hold_ && hold_->owner == client) {
        // Its client has gone: nobody is left to let go of the button.
        log_("the client holding a button has gone; ending the hold");
        // owner is compared by address, and a later client could be given the same one. hold_
        // itself stays until the player ends, so other sends are still refused until then.
        hold_->owner = nullptr;
        hold_->process->closeInput();
    }
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (it->get() == client) {
            // The client's own handlers keep it alive until they have run.
            clients_.erase(it);
            break;
        }
    }
}

void Server::handleLine(const std::shared_ptr<Client> &client, std::string_view line)
{
    // Names become numbers on arrival, with the set current now; pump() looks up the signal's path
    // when the job's turn comes.
    Request request = interpretLine(line, set_.current(), kVersionText);
    if (request.action == Action::Reply) {
        client->send(request.reply);
        return;
    }
    // Counts the jobs that wait, not the one being played. This limit also covers SEND_STOP, which
    // goes through the same queue.
    if (jobs_.size() >= limits_.queuedSends) {
        client->send(errorReply(request.echo, "busy: " + std::to_string(jobs_.size())
                                                  + " requests are waiting for the IR device; try again later"));
        return;
    }
    jobs_.push_back(Job{client, std::move(request)});
    pump();
}

void Server::reply(const std::weak_ptr<Client> &client, const std::string &text)
{
    if (const std::shared_ptr<Client> alive = client.lock()) {
        alive->send(text);
    }
}

void Server::pump()
{
    // Jobs answered on the spot let the loop go on; one that starts a player sets deviceBusy_ and
    // so ends it.
    while (!deviceBusy_ && !jobs_.empty() && !stopping_) {
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        const std::shared_ptr<Client> client = job.client.lock();
        if (!client || !client->open()) {
            continue; // gone before its turn: nothing is sent for it
        }
        const Request &request = job.request;
        if (request.action == Action::SendStop) {
            runSendStop(std::move(job));
            continue;
        }
        // Getting here with a hold means that it has started, since deviceBusy_ stays set until
        // then.
        if (hold_) {
            client->send(
                errorReply(request.echo, request.action == Action::SendOnce ? kBusyRepeating : kAlreadyRepeating));
            continue;
        }
        const RemoteCatalog &catalog = set_.current();
        const std::optional<std::string> path = catalog.signalPath(request.remote, request.button);
        if (!path || !isRegularFile(*path)) {
            client->send(errorReply(request.echo, "Command does not exist: nothing is recorded for \""
                                                      + catalog.buttonName(request.remote, request.button) + "\" of \""
                                                      + catalog.remoteName(request.remote)
                                                      + "\"; record it in Brelo first"));
            continue;
        }
        // Set before the player starts; the callbacks or the failure path clear it through
        // deviceIdle().
        deviceBusy_ = true;
        if (request.action == Action::SendOnce) {
            runSendOnce(std::move(job), *path, 1 + request.repeats);
        } else {
            runSendStart(std::move(job), *path);
        }
    }
}

// playsLeft counts this play too, and each play is a player process of its own. With 2 repeats it
// goes 3, 2, 1, and the client gets its single reply after the third.
void Server::runSendOnce(Job job, const std::string &path, int playsLeft)
{
    std::string error;
    auto done = [this, job, path, playsLeft](const PlayerEnd &end) {
        sending_.reset();
        if (!end.succeeded) {
            log_(failure("cannot send", end));
            reply(job.client, errorReply(job.request.echo, failure("cannot send", end)));
        } else if (playsLeft > 1 && !stopping_ && !job.client.expired() && job.client.lock()->open()) {
            // deviceBusy_ stays set between plays, so no other job slips in. If the client has
            // left or the server is stopping, the remaining plays are dropped.
            runSendOnce(job, path, playsLeft - 1);
            return;
        } else {
            reply(job.client, successReply(job.request.echo));
        }
        deviceIdle();
    };
    sending_ = PlayerProcess::start(io_, player_, {path}, false, nullptr, done, error);
    if (!sending_) {
        log_(error);
        reply(job.client, errorReply(job.request.echo, error));
        // Posted rather than called, so that pump(), when it is the caller, finds the device still
        // busy and leaves its loop.
        asio::post(io_, [this] { deviceIdle(); });
    }
}

void Server::runSendStart(Job job, const std::string &path)
{
    hold_ = std::make_unique<Hold>();
    // owner serves only to recognise the client when it closes; replies go through the weak
    // pointer in starter.
    hold_->owner = job.client.lock().get();
    hold_->remote = job.request.remote;
    hold_->button = job.request.button;
    hold_->starter = job.client;
    hold_->startEcho = job.request.echo;
    // The hold counts as started once the player has read the signal and
    // says how long it is; from then on it plays until its input closes.
    auto onLine = [this](const std::string &line) {
        // started makes this answer just once, whatever the player prints later. A line such as
        // "1200 samples" matches.
        if (hold_ && !hold_->started && line.ends_with(" samples")) {
            hold_->started = true;
            reply(hold_->starter, successReply(hold_->startEcho));
            // Frees the queue while the button is still held, or the SEND_STOP that ends the hold
            // would never get its turn.
            deviceIdle();
        }
    };
    std::string error;
    hold_->process = PlayerProcess::start(
        io_, player_, {"--hold", path}, true, onLine, [this](const PlayerEnd &end) { holdEnded(end); }, error);
    if (!hold_->process) {
        log_(error);
        reply(job.client, errorReply(job.request.echo, error));
        // Cleared before the posted deviceIdle() runs, which during a stop waits for hold_ to be
        // empty.
        hold_.reset();
        asio::post(io_, [this] { deviceIdle(); });
    }
}

void Server::runSendStop(Job job)
{
    const Request &request = job.request;
    if (!hold_) {
        reply(job.client, errorReply(request.echo, kNotRepeating));
        return;
    }
    // A 0 matches whatever is held: remote 2 with no button stops a hold of remote 2, button 5.
    // The owner is not compared, so another client may end the hold.
    if ((request.remote != 0 && request.remote != hold_->remote)
        || (request.button != 0 && request.button != hold_->button)) {
        reply(job.client, errorReply(request.echo, kCodeMismatch));
        return;
    }
    // Keeps the next job back until the player has really ended; holdEnded() then replies and
    // frees the device.
    deviceBusy_ = true;
    hold_->stopAsked = true;
    hold_->stopper = job.client;
    hold_->stopEcho = request.echo;
    hold_->process->closeInput();
}

void Server::holdEnded(const PlayerEnd &end)
{
    // Taken out first, so that hold_ is already empty when deviceIdle() looks at it.
    const std::unique_ptr<Hold> hold = std::move(hold_);
    if (!hold->started) {
        // It never played: the player failed, or cannot hold a button.
        const std::string why = failure("cannot hold the button (txbeam --hold)", end);
        log_(why);
        reply(hold->starter, errorReply(hold->startEcho, why));
        deviceIdle();
        return;
    }
    if (!end.succeeded) {
        log_(failure("the hold ended", end));
    }
    if (hold->stopAsked) {
        reply(hold->stopper, end.succeeded ? successReply(hold->stopEcho)
                                           : errorReply(hold->stopEcho, failure("the hold ended", end)));
        deviceIdle();
        return;
    }
    // Ended by itself, for its client or for the daemon's stop.
    if (stopping_ && !deviceBusy_) {
        // A started hold has left the device free, so this call is needed just to let a waiting
        // stop finish. Otherwise nothing is due, as the queue kept moving during the hold.
        deviceIdle();
    }
}

void Server::deviceIdle()
{
    deviceBusy_ = false;
    if (stopping_) {
        // Each player that ends comes through here, and the last one finds both pointers empty and
        // reports the stop.
        if (!hold_ && !sending_ && stopped_) {
            std::function<void()> done = std::move(stopped_);
            // A moved-from std::function may still hold something; clearing it before done() keeps
            // the callback from running twice.
            stopped_ = nullptr;
            done();
        }
        return;
    }
    // Posted, so the callback that led here finishes before another player starts.
    asio::post(io_, [this] { pump(); });
}

void Server::stop(std::function<void()> done)
{
    if (stopping_) {
        return;
    }
    // Set before the closing below, so that pump() and the accept handlers start nothing new from
    // here on.
    stopping_ = true;
    stopped_ = std::move(done);
    for (const std::function<void()> &closeAcceptor : closers_) {
        closeAcceptor();
    }
    jobs_.clear();
    for (const std::shared_ptr<Client> &client : std::set<std::shared_ptr<Client>>(clients_)) {
        client->close();
    }
    if (hold_) {
        hold_->process->closeInput();
    }
    // With nothing playing, done runs inside this call. Otherwise a play under way is left to
    // finish, and its end callback leads to deviceIdle().
    if (!deviceBusy_ && !hold_) {
        deviceIdle();
    }
}

} // namespace brelo::daemon
