#pragma once

// brelod --receive: a thread of its own listens on the device's receiver for
// as long as the daemon runs and hands each burst it hears to the loop. It
// holds the device with a YieldingDeviceLock: whenever another program wants
// the device (a recording in the window, a txbeam), it lets go at once and
// listens again once the device is free; and it lets go while the daemon's
// own player plays (pause/resume), so that Brelo never hears its own sends.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include <asio/io_context.hpp>

#include "engine/press_receiver.h"
#include "player.h"

namespace brelo::daemon {

// Longest a listener waits before it tries a device it could not open again.
inline constexpr std::chrono::milliseconds kReopenDelay{2000};
// How often a listener that gave way looks whether the device is free again.
inline constexpr std::chrono::milliseconds kRetakeInterval{20};

class PressListener final : public DeviceSharing
{
public:
    using Heard = std::function<void(const ReceivedBurst &)>;
    using Log = std::function<void(const std::string &)>;

    // Listens on the device portChoice names (BRELO_PORT's value; port
    // `selector`, 1 or 2, for the parallel port). heard runs on io's thread
    // for each burst; log says what went wrong, debug what it does.
    PressListener(asio::io_context &io, std::string portChoice, int selector, Heard heard, Log log, Log debug);
    ~PressListener(); // stops
    PressListener(const PressListener &) = delete;
    PressListener &operator=(const PressListener &) = delete;

    void start();
    // Lets go of the device and ends the thread, within the receiver's stop
    // latency.
    void stop();

    // For this process's own plays, any thread: pause returns once the
    // device is let go (within the receiver's stop latency); listening
    // starts again at the matching resume. Pauses nest.
    void pause() override;
    void resume() override;

private:
    void say(const std::string &text); // log, from the listening thread
    void run(std::stop_token quit);
    // Listens until quit, a pause, another program's want or a failure.
    void listen(std::stop_token quit);

    asio::io_context &io_;
    std::string portChoice_;
    int selector_;
    Heard heard_;
    Log log_;
    Log debug_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int pauses_ = 0;
    bool holding_ = false;                  // has the device (lock and receiver)
    std::stop_source *listening_ = nullptr; // the stop of the listening under way
    std::string lastProblem_;               // said once until it changes
    std::jthread thread_;
};

} // namespace brelo::daemon
