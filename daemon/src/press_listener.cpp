#include "press_listener.h"

#include <asio/post.hpp>

#include "brelo/signal/analysis.h"
#include "engine/device_lock.h"

namespace brelo::daemon {

PressListener::PressListener(asio::io_context &io, std::string portChoice, int selector, Heard heard, Log log,
                             Log debug)
    : io_(io), portChoice_(std::move(portChoice)), selector_(selector), heard_(std::move(heard)), log_(std::move(log)),
      debug_(std::move(debug))
{}

PressListener::~PressListener()
{
    stop();
}

void PressListener::start()
{
    thread_ = std::jthread([this](std::stop_token quit) { run(quit); });
}

void PressListener::stop()
{
    if (!thread_.joinable()) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        thread_.request_stop();
        if (listening_ != nullptr) {
            listening_->request_stop();
        }
    }
    changed_.notify_all();
    thread_.join();
}

void PressListener::pause()
{
    std::unique_lock<std::mutex> lock(mutex_);
    ++pauses_;
    if (listening_ != nullptr) {
        listening_->request_stop();
    }
    changed_.notify_all();
    changed_.wait(lock, [this] { return !holding_; });
}

void PressListener::resume()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        --pauses_;
    }
    changed_.notify_all();
}

void PressListener::say(const std::string &text)
{
    asio::post(io_, [this, text] { log_(text); });
}

void PressListener::run(std::stop_token quit)
{
    while (!quit.stop_requested()) {
        listen(quit);
    }
}

void PressListener::listen(std::stop_token quit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (quit.stop_requested()) {
        return; // stop() came before this turn could be stopped
    }
    if (pauses_ > 0) {
        changed_.wait(lock, [&] { return pauses_ == 0 || quit.stop_requested(); });
        return;
    }
    std::optional<YieldingDeviceLock> device = YieldingDeviceLock::tryAcquire(portChoice_);
    if (!device) {
        changed_.wait_for(lock, kRetakeInterval, [&] { return pauses_ > 0 || quit.stop_requested(); });
        return;
    }
    std::string error;
    std::unique_ptr<PressReceiver> receiver = openPressReceiver(portChoice_, selector_, error);
    if (!receiver) {
        device.reset();
        if (error != lastProblem_) {
            say("cannot listen: " + error);
            lastProblem_ = error;
        }
        changed_.wait_for(lock, kReopenDelay, [&] { return pauses_ > 0 || quit.stop_requested(); });
        return;
    }
    if (!lastProblem_.empty()) {
        say("listening again");
        lastProblem_.clear();
    }
    std::stop_source listening;
    listening_ = &listening;
    holding_ = true;
    lock.unlock();
    // Looks every few milliseconds whether another program waits for the device.
    std::jthread watcher([&](std::stop_token done) {
        std::mutex sleepMutex;
        std::condition_variable_any sleep;
        std::unique_lock<std::mutex> sleeping(sleepMutex);
        for (;;) {
            sleep.wait_for(sleeping, done, kWantedPollInterval, [] { return false; });
            if (done.stop_requested()) {
                return;
            }
            if (device->wanted()) {
                asio::post(io_, [this] { debug_("letting go of the device: another program wants it"); });
                listening.request_stop();
                return;
            }
        }
    });
    for (;;) {
        std::optional<ReceivedBurst> burst
            = receiver->next(static_cast<std::uint32_t>(signal::kFrameGapMinUs), listening.get_token(), error);
        if (!burst) {
            break;
        }
        asio::post(io_, [this, burst = std::move(*burst)] { heard_(burst); });
    }
    watcher.request_stop();
    watcher.join();
    receiver.reset();
    device.reset();
    lock.lock();
    listening_ = nullptr;
    holding_ = false;
    changed_.notify_all();
    if (!error.empty()) {
        lastProblem_ = error;
        say("stopped listening: " + error);
        changed_.wait_for(lock, kReopenDelay, [&] { return pauses_ > 0 || quit.stop_requested(); });
    }
}

} // namespace brelo::daemon
