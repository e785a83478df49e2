#include "player.h"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>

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

void Player::run(std::function<End()> play, Done done)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // The loop has work while a play is under way: its end is still to come.
    auto work = std::make_shared<asio::executor_work_guard<asio::io_context::executor_type>>(io_.get_executor());
    task_ = [this, play = std::move(play), done = std::move(done), work] {
        // Brelo never hears its own sends: the listener lets go first.
        if (sharing_ != nullptr) {
            sharing_->pause();
        }
        const End end = play();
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
        }
        asio::post(io_, [done, end] { done(end); });
        work->reset();
    };
    wake_.notify_one();
}

void Player::playFile(const std::string &path, player::PlayMode mode, Started started, Done done)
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
        std::move(done));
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

void Player::release()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (holding_ && !released_) {
        released_ = true;
        player::releaseHold();
    }
}

} // namespace brelo::daemon
