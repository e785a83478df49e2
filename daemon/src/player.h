#pragma once

// brelod's player: the same play path as txbeam's (the engine, its device
// lock, its hold and release, its backends and pacing), run in this process
// on a worker thread of its own so that the event loop never waits for the
// device. One play at a time; its end is reported on the loop's thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>

#include "brelo/signal/capture_store.h"
#include "src/signal_player.h"

namespace brelo::daemon {

// Another user of the device in this process (the listener of brelod
// --receive): it lets go of the device before each play (pause returns once
// it has) and takes it back after (resume).
class DeviceSharing
{
public:
    virtual ~DeviceSharing() = default;
    virtual void pause() = 0;
    virtual void resume() = 0;
};

class Player
{
public:
    struct End
    {
        bool played = false;
        std::string error; // on failure: which file or signal, and why
    };
    using Log = std::function<void(const std::string &)>;
    using Started = std::function<void()>;
    using Done = std::function<void(const End &)>;
    // Runs on the player's own thread the moment a play is over, before done
    // is handed to the loop: for an answer that need not wait for the loop to wake.
    using Ended = std::function<void(const End &)>;
    using Recorded = std::function<void(const End &, signal::Capture)>;

    // Warnings of a play (a toggle that cannot be kept, a hold that ended by
    // itself) go to log, on the loop's thread. sharing (may be nullptr, else
    // it outlives the player) is paused for each play.
    Player(asio::io_context &io, Log log, DeviceSharing *sharing = nullptr);
    ~Player(); // waits for a play under way to end
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    // Plays the signal file once, or holds it until release(). started (may be
    // nullptr) runs once the file is read and the play begins, done once it
    // is over; both on the loop's thread. ended (may be nullptr) runs before
    // done, on the player's thread. Not while another play is under way.
    void playFile(const std::string &path, player::PlayMode mode, Started started, Done done, Ended ended = nullptr);
    // Plays samples once at timing, as a signal file with that timing plays.
    void playSamples(std::vector<std::uint8_t> samples, PlayTiming timing, Done done);

    // Records one signal from the device's receiver as the recorder does
    // (the engine's recording, its device lock and sample count), waiting at
    // most timeLimit for IR. done gets the capture when End::played, else the
    // reason; on the loop's thread.
    void record(std::chrono::milliseconds timeLimit, Recorded done);
    // Ends the recording under way, or the one about to start, at once: its
    // done says it was cancelled. Nothing when none is. Any thread.
    void cancelRecording();

    // Lets go of the hold under way, or of the one about to start; nothing
    // when none is. Any thread.
    void release();

private:
    void run(std::function<End()> play, Done done, Ended ended = nullptr);
    void work();

    asio::io_context &io_;
    Log log_;
    DeviceSharing *sharing_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> task_;
    bool quit_ = false;
    bool holding_ = false;   // a hold is asked for or plays
    bool released_ = false;  // release() came for it
    bool recording_ = false; // a recording is asked for or runs
    bool cancelled_ = false; // cancelRecording() came for it
    std::thread worker_;
};

} // namespace brelo::daemon
