#include "device_queue.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include <sys/stat.h>

#include <asio/post.hpp>

#include "brelo/signal/import_period.h"
#include "brelo/signal/synthesis.h"
#include "protocol.h"

namespace brelo::daemon {

namespace {

// The file at path, its links followed, when it is a regular file.
std::optional<DeviceQueue::FileId> regularFile(const std::string &path)
{
    struct stat info
    {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return DeviceQueue::FileId{info.st_dev, info.st_ino};
}

// Whether the file at path, its links followed, lies within root (a folder
// already resolved): a link in the set's folder must not make brelod play, for
// anyone who can reach its socket, a file the set does not hold.
bool liesWithin(const std::filesystem::path &path, const std::filesystem::path &root)
{
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::canonical(path, ec);
    if (ec) {
        return false;
    }
    const auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    return rootEnd == root.end() && fileAt != file.end();
}

Outcome refused(std::string error)
{
    return Outcome{false, std::move(error)};
}

} // namespace

DeviceQueue::DeviceQueue(asio::io_context &io, SetFollower &set, Player &player, Limits limits, Log log)
    : io_(io), set_(set), player_(player), limits_(limits), log_(std::move(log)), recordWatch_(io)
{}

DeviceQueue::~DeviceQueue() = default;

bool DeviceQueue::liesInDataFolder(const std::string &path, FileId file, const std::filesystem::path &folder)
{
    // Resolving the file and the folder costs a system call per component on
    // every send. A file found within keeps its verdict while the same path
    // still leads to the same file; the folder is resolved again only when a
    // file seems outside it (the folder, or a link on its way, may have moved).
    if (folder == dataFolder_) {
        const auto known = verified_.find(path);
        if (known != verified_.end() && known->second == file) {
            return true;
        }
    }
    for (const bool fresh : {false, true}) {
        if (fresh || folder != dataFolder_ || resolvedDataFolder_.empty()) {
            std::error_code ec;
            resolvedDataFolder_ = std::filesystem::canonical(folder, ec);
            dataFolder_ = folder;
            verified_.clear();
            if (ec) {
                resolvedDataFolder_.clear();
                return false;
            }
        }
        if (liesWithin(path, resolvedDataFolder_)) {
            if (verified_.size() >= kMaxVerifiedFiles) {
                verified_.clear();
            }
            verified_[path] = file;
            return true;
        }
    }
    return false;
}

void DeviceQueue::finish(Done done, Outcome outcome)
{
    if (done) {
        asio::post(io_, [done = std::move(done), outcome = std::move(outcome)] { done(outcome); });
    }
}

void DeviceQueue::answer(Done done, const Outcome &outcome)
{
    // Called on a later turn of the loop than the request (a play's end): the
    // answer goes out now rather than one more turn later. The device still
    // counts as busy: whatever done asks for waits its turn.
    if (done) {
        done(outcome);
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

DeviceQueue::Job DeviceQueue::buttonJob(Kind kind, int remote, int button, Done done, Gone gone)
{
    Job job;
    job.kind = kind;
    job.remote = remote;
    job.button = button;
    job.done = std::move(done);
    job.gone = std::move(gone);
    return job;
}

void DeviceQueue::sendOnce(int remote, int button, int extraSends, Done done, Gone gone, Prompt prompt)
{
    Job job = buttonJob(Kind::Once, remote, button, std::move(done), std::move(gone));
    job.plays = 1 + std::max(0, extraSends);
    job.prompt = std::move(prompt);
    enqueue(std::move(job));
}

void DeviceQueue::holdFor(int remote, int button, std::chrono::milliseconds duration, Done done, Gone gone)
{
    if (duration.count() <= 0) {
        finish(std::move(done), refused("a hold lasts at least 1 ms"));
        return;
    }
    Job job = buttonJob(Kind::HoldFor, remote, button, std::move(done), std::move(gone));
    job.duration = duration;
    enqueue(std::move(job));
}

void DeviceQueue::startHold(int remote, int button, Done done, Gone gone)
{
    Job job = buttonJob(Kind::Start, remote, button, std::move(done), std::move(gone));
    enqueue(std::move(job));
}

void DeviceQueue::stopHold(int remote, int button, Done done, Gone gone)
{
    Job job = buttonJob(Kind::Stop, remote, button, std::move(done), std::move(gone));
    enqueue(std::move(job));
}

void DeviceQueue::playTimings(std::vector<std::int32_t> timingsUs, unsigned carrierHz, unsigned repeatCount, Done done,
                              Gone gone)
{
    const auto refuse = [&](const std::string &why) {
        log_("cannot play timings: " + why);
        finish(std::move(done), refused("cannot play timings: " + why));
    };
    if (timingsUs.empty() || timingsUs.size() > kMaxTimings) {
        return refuse("give 1 to " + std::to_string(kMaxTimings) + " timings, not " + std::to_string(timingsUs.size()));
    }
    if (carrierHz != 0 && (carrierHz < kMinCarrierHz || carrierHz > kMaxCarrierHz)) {
        return refuse("a carrier of " + std::to_string(carrierHz) + " Hz is outside " + std::to_string(kMinCarrierHz)
                      + " to " + std::to_string(kMaxCarrierHz) + " Hz");
    }
    if (repeatCount > kMaxRepeats) {
        return refuse("at most " + std::to_string(kMaxRepeats) + " repeats, not " + std::to_string(repeatCount));
    }
    // Marks and spaces alternate from a mark; a last space is the silence after the signal.
    std::vector<std::uint32_t> durations;
    std::uint32_t trailingGapUs = 0;
    for (std::size_t i = 0; i < timingsUs.size(); ++i) {
        const std::int32_t t = timingsUs[i];
        if (t == 0 || (t > 0) != (i % 2 == 0)) {
            return refuse("timing " + std::to_string(i + 1) + " is " + std::to_string(t)
                          + "; they alternate from a positive one (IR on) and none is 0");
        }
        const std::uint32_t us = t > 0 ? static_cast<std::uint32_t>(t) : static_cast<std::uint32_t>(-(t + 1)) + 1;
        if (t < 0 && i + 1 == timingsUs.size()) {
            trailingGapUs = us;
        } else {
            durations.push_back(us);
        }
    }
    const signal::ImportPeriod period = signal::importSamplePeriod(
        signal::recordedSamplePeriods(set_.setFile(), set_.dataRoot()), signal::toolDeviceFromEnvironment());
    std::string error;
    signal::SynthesisFault fault{};
    signal::Modulation modulation;
    modulation.frequencyHz = carrierHz;
    std::optional<signal::SynthesizedSignal> made
        = signal::synthesizeSignal(durations, trailingGapUs, period.microseconds, modulation, &error, &fault);
    if (!made && fault == signal::SynthesisFault::CarrierTooFast) {
        // Too fast to lay into samples at this period: plain marks, the
        // carrier left to a device that makes its own.
        made = signal::synthesizeSignal(durations, trailingGapUs, period.microseconds, signal::Modulation{}, &error,
                                        &fault);
    }
    if (!made) {
        return refuse(error + " (at " + std::to_string(period.microseconds) + " us per sample, " + period.reason + ")");
    }
    Job job;
    job.kind = Kind::Timings;
    job.samples = std::move(made->bytes);
    job.timing.samplePeriodUs = period.microseconds;
    job.timing.carrierHz = carrierHz;
    job.plays = 1 + static_cast<int>(repeatCount);
    job.done = std::move(done);
    job.gone = std::move(gone);
    enqueue(std::move(job));
}

void DeviceQueue::record(std::chrono::milliseconds timeLimit, Recorded done, Gone gone)
{
    Job job;
    job.kind = Kind::Record;
    job.timeLimit = timeLimit;
    job.capture = std::make_shared<signal::Capture>();
    job.done = [capture = job.capture, done = std::move(done)](const Outcome &outcome) {
        done(outcome, std::move(*capture));
    };
    job.gone = std::move(gone);
    enqueue(std::move(job));
}

void DeviceQueue::runRecord(Job job)
{
    auto shared = std::make_shared<Job>(std::move(job));
    sending_ = true;
    const unsigned serial = ++recordSerial_;
    player_.record(shared->timeLimit, [this, shared](const Player::End &end, signal::Capture capture) {
        sending_ = false;
        ++recordSerial_;
        recordWatch_.cancel();
        if (!end.played) {
            log_("cannot record: " + end.error);
            finish(std::move(shared->done), refused(end.error));
        } else {
            *shared->capture = std::move(capture);
            finish(std::move(shared->done), Outcome{true, {}});
        }
        deviceIdle();
    });
    if (shared->gone) {
        watchRecording(serial, shared->gone);
    }
}

void DeviceQueue::watchRecording(unsigned serial, Gone gone)
{
    // A page waits up to 15 s for IR; its leaving frees the receiver at once.
    constexpr std::chrono::milliseconds kGoneCheck{100};
    recordWatch_.expires_after(kGoneCheck);
    recordWatch_.async_wait([this, serial, gone = std::move(gone)](const asio::error_code &ec) {
        if (ec || serial != recordSerial_) {
            return; // that recording has ended
        }
        if (gone()) {
            player_.cancelRecording();
            return;
        }
        watchRecording(serial, gone);
    });
}

void DeviceQueue::runTimings(Job job)
{
    auto shared = std::make_shared<Job>(std::move(job));
    sending_ = true;
    player_.playSamples(shared->samples, shared->timing, [this, shared](const Player::End &end) {
        sending_ = false;
        if (!end.played) {
            log_(end.error);
            answer(std::move(shared->done), refused(end.error));
            deviceIdle();
        } else if (--shared->plays > 0 && !stopping_ && !(shared->gone && shared->gone())) {
            runTimings(std::move(*shared));
        } else {
            answer(std::move(shared->done), Outcome{true, {}});
            deviceIdle();
        }
    });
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
                   refused(std::string(job.kind == Kind::Once || job.kind == Kind::Timings || job.kind == Kind::Record
                                           ? kBusyRepeating
                                           : kAlreadyRepeating)));
            continue;
        }
        if (job.kind == Kind::Timings) {
            deviceBusy_ = true;
            runTimings(std::move(job));
            continue;
        }
        if (job.kind == Kind::Record) {
            deviceBusy_ = true;
            runRecord(std::move(job));
            continue;
        }
        const RemoteCatalog &catalog = set_.current();
        const std::optional<std::string> path = catalog.signalPath(job.remote, job.button);
        const std::optional<FileId> file = path ? regularFile(*path) : std::nullopt;
        if (!file) {
            finish(std::move(job.done), refused("Command does not exist: nothing is recorded for \""
                                                + catalog.buttonName(job.remote, job.button) + "\" of \""
                                                + catalog.remoteName(job.remote) + "\"; record it in Brelo first"));
            continue;
        }
        const std::filesystem::path dataFolder = set_.dataRoot() / "data";
        if (!liesInDataFolder(*path, *file, dataFolder)) {
            const std::string why
                = "refusing to send " + *path + ": it leads outside the set's data folder " + dataFolder.string();
            log_(why);
            finish(std::move(job.done), refused(why));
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
    sending_ = true;
    // A failed play, or the last, is the outcome whatever the loop finds;
    // whether more plays follow the loop decides.
    Player::Ended ended;
    if (shared->prompt) {
        ended = [prompt = shared->prompt, playsLeft](const Player::End &end) {
            if (!end.played) {
                prompt(refused(end.error));
            } else if (playsLeft == 1) {
                prompt(Outcome{true, {}});
            }
        };
    }
    player_.playFile(
        path, player::PlayMode::Click, nullptr,
        [this, shared, path, playsLeft](const Player::End &end) {
            sending_ = false;
            if (!end.played) {
                log_(end.error);
                answer(std::move(shared->done), refused(end.error));
                deviceIdle();
            } else if (playsLeft > 1 && !stopping_ && !(shared->gone && shared->gone())) {
                runSendOnce(std::move(*shared), path, playsLeft - 1);
            } else {
                answer(std::move(shared->done), Outcome{true, {}});
                deviceIdle();
            }
        },
        std::move(ended));
}

void DeviceQueue::runHold(Job job, const std::string &path)
{
    hold_ = std::make_unique<Hold>();
    hold_->serial = ++holdSerial_;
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
    // The hold counts as started once the player has read the signal; from
    // then on it plays until released.
    auto started = [this, timed, duration, serial = hold_->serial] {
        if (!hold_ || hold_->serial != serial || hold_->started) {
            return;
        }
        hold_->started = true;
        if (timed) {
            hold_->timer = std::make_unique<asio::steady_timer>(io_, duration);
            hold_->timer->async_wait([this, serial](const std::error_code &ec) {
                if (!ec && hold_ && hold_->serial == serial) {
                    player_.release();
                }
            });
        } else {
            finish(std::move(hold_->startDone), Outcome{true, {}});
            deviceIdle();
        }
    };
    player_.playFile(path, player::PlayMode::Hold, started, [this](const Player::End &end) { holdEnded(end); });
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
    player_.release();
}

void DeviceQueue::holdEnded(const Player::End &end)
{
    const std::unique_ptr<Hold> hold = std::move(hold_);
    if (hold->timer) {
        hold->timer->cancel();
    }
    if (!hold->started) {
        // It never played: the player failed, or cannot hold a button.
        log_(end.error);
        finish(hold->startDone ? std::move(hold->startDone) : std::move(hold->endDone), refused(end.error));
        deviceIdle();
        return;
    }
    if (!end.played) {
        log_(end.error);
    }
    if (hold->waited) {
        finish(std::move(hold->endDone), end.played ? Outcome{true, {}} : refused(end.error));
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
        player_.release();
    }
    if (!deviceBusy_ && !hold_) {
        deviceIdle();
    }
}

} // namespace brelo::daemon
