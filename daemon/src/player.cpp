#include "player.h"

#include <cstdio>
#include <memory>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>

#include "engine/beam_engine.h"
#include "engine/isolation.h"

namespace brelo::daemon {

Player::Player(asio::io_context &io, Log log, DeviceSharing *sharing)
    : io_(io), log_(std::move(log)), sharing_(sharing), worker_([this] { work(); })
{}

Player::~Player()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    release();
    wake_.notify_all();
    worker_.join();
}

void Player::work()
{
    // brelod takes its signals on its own threads; blocked here for good, a
    // play needs no mask changes of its own.
    blockSignalsForThisThread();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || task_; });
        if (!task_) {
            return;
        }
        std::function<void()> task = std::move(task_);
        task_ = nullptr;
        lock.unlock();
        task();
        lock.lock();
    }
}

void Player::run(std::function<End()> play, Done done, Ended ended)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The loop has work while a play is under way: its end is still to come.
    auto work = std::make_shared<asio::executor_work_guard<asio::io_context::executor_type>>(io_.get_executor());
    task_ = [this, play = std::move(play), done = std::move(done), ended = std::move(ended), work] {
        // Brelo never hears its own sends: the listener lets go first.
        if (sharing_ != nullptr) {
            sharing_->pause();
        }
        const End end = play();
        if (ended) {
            ended(end);
        }
        if (sharing_ != nullptr) {
            sharing_->resume();
        }
        {
            // The engine clears its release at a hold's end; one that came
            // after that must not end the next hold at its start.
            const std::lock_guard<std::mutex> held(mutex_);
            if (holding_ && released_) {
                player::clearRelease();
            }
            holding_ = false;
            released_ = false;
            // Likewise a cancel belongs to the recording it ended.
            if (recording_ && cancelled_) {
                brelo::clearRecordingCancel();
            }
            recording_ = false;
            cancelled_ = false;
        }
        asio::post(io_, [done, end] { done(end); });
        work->reset();
    };
    // Woken after the mutex is free, the worker does not wait for it again.
    lock.unlock();
    wake_.notify_one();
}

void Player::playFile(const std::string &path, player::PlayMode mode, Started started, Done done, Ended ended)
{
    if (mode == player::PlayMode::Hold) {
        const std::lock_guard<std::mutex> lock(mutex_);
        holding_ = true;
        released_ = false;
    }
    run(
        [this, path, mode, started = std::move(started)] {
            player::PlayObserver observer;
            observer.say = [this](const std::string &line) {
                if (line.starts_with("warning") || line.starts_with("hold ended")) {
                    asio::post(io_, [this, line] { log_(line); });
                }
            };
            if (started) {
                observer.started = [this, started] { asio::post(io_, started); };
            }
            const player::PlayOutcome outcome = player::playSignalFile(path, mode, observer);
            return End{outcome.played, outcome.error};
        },
        std::move(done), std::move(ended));
}

void Player::playSamples(std::vector<std::uint8_t> samples, PlayTiming timing, Done done)
{
    run(
        [samples = std::move(samples), timing = std::move(timing)] {
            const player::PlayOutcome outcome = player::playSamples(samples, timing);
            return End{outcome.played, outcome.error};
        },
        std::move(done));
}

void Player::record(std::chrono::milliseconds timeLimit, Recorded done)
{
    auto capture = std::make_shared<signal::Capture>();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        recording_ = true;
        cancelled_ = false;
    }
    run(
        [this, timeLimit, capture] {
            std::vector<std::uint8_t> buffer(formats::kMaxSignalBytes);
            const Recording recording
                = brelo::record(buffer.data(), static_cast<std::uint32_t>(buffer.size()), timeLimit);
            switch (recording.status) {
            case RecordStatus::PortFailed:
                return End{false, lastError()};
            case RecordStatus::TimedOut: {
                char seconds[32];
                std::snprintf(seconds, sizeof seconds, "%g", recording.timeLimitSeconds);
                return End{false, "no IR signal came within " + std::string(seconds)
                                      + " seconds; point the remote at the receiver and press the button while "
                                        "Brelo waits for it"};
            }
            case RecordStatus::Interrupted: {
                const std::lock_guard<std::mutex> lock(mutex_);
                return End{false, cancelled_ ? "the recording was cancelled" : "brelod is stopping"};
            }
            case RecordStatus::Recorded:
                break;
            }
            if (recording.bytes == 0) {
                return End{false, "nothing but silence was received; record again"};
            }
            buffer.resize(recording.bytes);
            capture->bytes = std::move(buffer);
            capture->samplePeriodUs = recording.samplePeriodMicroseconds;
            capture->carrierHz = recording.carrierHz;
            return End{true, {}};
        },
        [capture, done = std::move(done)](const End &end) { done(end, std::move(*capture)); });
}

void Player::cancelRecording()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (recording_ && !cancelled_) {
        cancelled_ = true;
        brelo::cancelRecording();
    }
}

void Player::release()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (holding_ && !released_) {
        released_ = true;
        player::releaseHold();
    }
}

} // namespace brelo::daemon
