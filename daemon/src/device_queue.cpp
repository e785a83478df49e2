#include "device_queue.h"

#include <sys/stat.h>

#include <asio/post.hpp>

#include "protocol.h"

namespace brelo::daemon {

namespace {

bool isRegularFile(const std::string &path)
{
    struct stat info
    {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string failure(const char *what, const PlayerEnd &end)
{
    return std::string(what) + (end.lastLine.empty() ? std::string() : ": " + end.lastLine);
}

Outcome refused(std::string error)
{
    return Outcome{false, std::move(error)};
}

} // namespace

DeviceQueue::DeviceQueue(asio::io_context &io, SetFollower &set, std::string player, Limits limits, Log log)
    : io_(io), set_(set), player_(std::move(player)), limits_(limits), log_(std::move(log))
{}

DeviceQueue::~DeviceQueue() = default;

void DeviceQueue::finish(Done done, Outcome outcome)
{
    if (done) {
        asio::post(io_, [done = std::move(done), outcome = std::move(outcome)] { done(outcome); });
    }
}

void DeviceQueue::enqueue(Job job)
{
    if (stopping_) {
        finish(std::move(job.done), refused("brelod is stopping"));
        return;
    }
    if (jobs_.size() >= limits_.queuedSends) {
        finish(std::move(job.done), refused("busy: " + std::to_string(jobs_.size())
                                            + " requests are waiting for the IR device; try again later"));
        return;
    }
    jobs_.push_back(std::move(job));
    pump();
}

void DeviceQueue::sendOnce(int remote, int button, int extraSends, Done done, Gone gone)
{
    Job job;
    job.kind = Kind::Once;
    job.remote = remote;
    job.button = button;
    job.plays = 1 + std::max(0, extraSends);
    job.done = std::move(done);
    job.gone = std::move(gone);
    enqueue(std::move(job));
}

void DeviceQueue::holdFor(int remote, int button, std::chrono::milliseconds duration, Done done, Gone gone)
{
    if (duration.count() <= 0) {
        finish(std::move(done), refused("a hold lasts at least 1 ms"));
        return;
    }
    Job job;
    job.kind = Kind::HoldFor;
    job.remote = remote;
    job.button = button;
    job.duration = duration;
    job.done = std::move(done);
    job.gone = std::move(gone);
    enqueue(std::move(job));
}

void DeviceQueue::startHold(int remote, int button, Done done, Gone gone)
{
    Job job;
    job.kind = Kind::Start;
    job.remote = remote;
    job.button = button;
    job.done = std::move(done);
    job.gone = std::move(gone);
    enqueue(std::move(job));
}

void DeviceQueue::stopHold(int remote, int button, Done done, Gone gone)
{
    Job job;
    job.kind = Kind::Stop;
    job.remote = remote;
    job.button = button;
    job.done = std::move(done);
    job.gone = std::move(gone);
    enqueue(std::move(job));
}

void DeviceQueue::playTimings(std::vector<std::int32_t> timingsUs, unsigned carrierHz, unsigned repeatCount, Done done,
                              Gone gone)
{
    Job job;
    job.kind = Kind::Timings;
    job.timingsUs = std::move(timingsUs);
    job.carrierHz = carrierHz;
    job.plays = 1 + static_cast<int>(std::min(repeatCount, kMaxRepeats));
    job.done = std::move(done);
    job.gone = std::move(gone);
    enqueue(std::move(job));
}

void DeviceQueue::pump()
{
    while (!deviceBusy_ && !jobs_.empty() && !stopping_) {
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        if (job.gone && job.gone()) {
            finish(std::move(job.done), refused("the requester has gone")); // nothing is sent for it
            continue;
        }
        if (job.kind == Kind::Stop) {
            runStop(std::move(job));
            continue;
        }
        if (hold_) {
            finish(std::move(job.done),
                   refused(std::string(job.kind == Kind::Once || job.kind == Kind::Timings ? kBusyRepeating
                                                                                           : kAlreadyRepeating)));
            continue;
        }
        if (job.kind == Kind::Timings) {
            finish(std::move(job.done), refused("cannot play timings: this brelod plays signal files only"));
            continue;
        }
        const RemoteCatalog &catalog = set_.current();
        const std::optional<std::string> path = catalog.signalPath(job.remote, job.button);
        if (!path || !isRegularFile(*path)) {
            finish(std::move(job.done), refused("Command does not exist: nothing is recorded for \""
                                                + catalog.buttonName(job.remote, job.button) + "\" of \""
                                                + catalog.remoteName(job.remote) + "\"; record it in Brelo first"));
            continue;
        }
        deviceBusy_ = true;
        if (job.kind == Kind::Once) {
            const int plays = job.plays;
            runSendOnce(std::move(job), *path, plays);
        } else {
            runHold(std::move(job), *path);
        }
    }
}

void DeviceQueue::runSendOnce(Job job, const std::string &path, int playsLeft)
{
    auto shared = std::make_shared<Job>(std::move(job));
    auto done = [this, shared, path, playsLeft](const PlayerEnd &end) {
        sending_.reset();
        if (!end.succeeded) {
            log_(failure("cannot send", end));
            finish(std::move(shared->done), refused(failure("cannot send", end)));
        } else if (playsLeft > 1 && !stopping_ && !(shared->gone && shared->gone())) {
            runSendOnce(std::move(*shared), path, playsLeft - 1);
            return;
        } else {
            finish(std::move(shared->done), Outcome{true, {}});
        }
        deviceIdle();
    };
    std::string error;
    sending_ = PlayerProcess::start(io_, player_, {path}, false, nullptr, done, error);
    if (!sending_) {
        log_(error);
        finish(std::move(shared->done), refused(error));
        asio::post(io_, [this] { deviceIdle(); });
    }
}

void DeviceQueue::runHold(Job job, const std::string &path)
{
    hold_ = std::make_unique<Hold>();
    hold_->remote = job.remote;
    hold_->button = job.button;
    const bool timed = job.kind == Kind::HoldFor;
    hold_->waited = timed;
    if (timed) {
        hold_->endDone = std::move(job.done);
    } else {
        hold_->startDone = std::move(job.done);
    }
    const std::chrono::milliseconds duration = job.duration;
    // The hold counts as started once the player has read the signal and
    // says how long it is; from then on it plays until its input closes.
    auto onLine = [this, timed, duration](const std::string &line) {
        if (!hold_ || hold_->started || !line.ends_with(" samples")) {
            return;
        }
        hold_->started = true;
        if (timed) {
            hold_->timer = std::make_unique<asio::steady_timer>(io_, duration);
            hold_->timer->async_wait([this, process = hold_->process](const std::error_code &ec) {
                if (!ec && hold_ && hold_->process == process) {
                    process->closeInput();
                }
            });
        } else {
            finish(std::move(hold_->startDone), Outcome{true, {}});
            deviceIdle();
        }
    };
    std::string error;
    hold_->process = PlayerProcess::start(
        io_, player_, {"--hold", path}, true, onLine, [this](const PlayerEnd &end) { holdEnded(end); }, error);
    if (!hold_->process) {
        log_(error);
        finish(timed ? std::move(hold_->endDone) : std::move(hold_->startDone), refused(error));
        hold_.reset();
        asio::post(io_, [this] { deviceIdle(); });
    }
}

void DeviceQueue::runStop(Job job)
{
    if (!hold_ || !hold_->started) {
        finish(std::move(job.done), refused(std::string(kNotRepeating)));
        return;
    }
    if ((job.remote != 0 && job.remote != hold_->remote) || (job.button != 0 && job.button != hold_->button)) {
        finish(std::move(job.done), refused(std::string(kCodeMismatch)));
        return;
    }
    if (hold_->endDone) {
        // Already ending (a timed hold, or another stop): this one is answered with it.
        Done first = std::move(hold_->endDone);
        hold_->endDone = [first = std::move(first), second = std::move(job.done)](const Outcome &outcome) {
            if (first) {
                first(outcome);
            }
            if (second) {
                second(outcome);
            }
        };
    } else {
        hold_->endDone = std::move(job.done);
    }
    deviceBusy_ = true;
    hold_->waited = true;
    hold_->process->closeInput();
}

void DeviceQueue::holdEnded(const PlayerEnd &end)
{
    const std::unique_ptr<Hold> hold = std::move(hold_);
    if (hold->timer) {
        hold->timer->cancel();
    }
    if (!hold->started) {
        // It never played: the player failed, or cannot hold a button.
        const std::string why = failure("cannot hold the button (txbeam --hold)", end);
        log_(why);
        finish(hold->startDone ? std::move(hold->startDone) : std::move(hold->endDone), refused(why));
        deviceIdle();
        return;
    }
    if (!end.succeeded) {
        log_(failure("the hold ended", end));
    }
    if (hold->waited) {
        finish(std::move(hold->endDone), end.succeeded ? Outcome{true, {}} : refused(failure("the hold ended", end)));
        deviceIdle();
        return;
    }
    // Ended by itself (its cap), or for the daemon's stop.
    if (stopping_ && !deviceBusy_) {
        deviceIdle();
    }
}

void DeviceQueue::deviceIdle()
{
    deviceBusy_ = false;
    if (stopping_) {
        if (!hold_ && !sending_ && stopped_) {
            std::function<void()> idle = std::move(stopped_);
            stopped_ = nullptr;
            idle();
        }
        return;
    }
    asio::post(io_, [this] { pump(); });
}

void DeviceQueue::stop(std::function<void()> idle)
{
    if (stopping_) {
        return;
    }
    stopping_ = true;
    stopped_ = std::move(idle);
    for (Job &job : jobs_) {
        finish(std::move(job.done), refused("brelod is stopping"));
    }
    jobs_.clear();
    if (hold_) {
        hold_->process->closeInput();
    }
    if (!deviceBusy_ && !hold_) {
        deviceIdle();
    }
}

} // namespace brelo::daemon
