#pragma once

// The IR device as every front of the daemon sees it: one queue that sends
// one whole signal at a time, in the order the requests came, and holds one
// button at a time. The fronts (the LIRC socket, and others beside it) turn
// their requests into these calls and the outcomes into their answers.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "daemon_limits.h"
#include "player.h"
#include "set_follower.h"

namespace brelo::daemon {

struct Outcome
{
    bool ok = false;
    std::string error; // on failure: the words a LIRC client would get
};

inline constexpr std::size_t kMaxTimings = 4096;
inline constexpr unsigned kMinCarrierHz = 20'000;
inline constexpr unsigned kMaxCarrierHz = 500'000;

class DeviceQueue
{
public:
    // A file as the file system knows it: the same path may lead elsewhere later.
    struct FileId
    {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const FileId &) const = default;
    };

    using Log = std::function<void(const std::string &)>;
    // Runs on the io_context's thread, always later than the call that asked, exactly once.
    using Done = std::function<void(const Outcome &)>;
    // Whether the requester has gone: a request whose requester is gone by its
    // turn is dropped (done says so), and a send's further plays are skipped.
    // nullptr: the requester stays.
    using Gone = std::function<bool()>;
    // The outcome of a play, given on the player's thread the moment the
    // device is done rather than once the loop has woken for done: a reply
    // then goes out without waiting for that wake-up. It must be safe on any
    // thread; it runs at most once, and done still runs after it.
    using Prompt = std::function<void(const Outcome &)>;

    // set names the buttons and their signal files; player plays them. The
    // queue holds references to io, set and player.
    DeviceQueue(asio::io_context &io, SetFollower &set, Player &player, Limits limits, Log log);
    ~DeviceQueue();
    DeviceQueue(const DeviceQueue &) = delete;
    DeviceQueue &operator=(const DeviceQueue &) = delete;

    // All calls on the io_context's thread. remote is 1..3, button 1..12. A
    // full queue (Limits::queuedSends) answers at once with ok=false.

    // A click of the button and extraSends more plays of its signal.
    void sendOnce(int remote, int button, int extraSends, Done done, Gone gone = nullptr, Prompt prompt = nullptr);
    // The button held for duration (1 ms or more), then let go; a hold's own
    // cap ends it sooner. done runs when it is over.
    void holdFor(int remote, int button, std::chrono::milliseconds duration, Done done, Gone gone = nullptr);
    // The button held until stopHold; done runs once it plays.
    void startHold(int remote, int button, Done done, Gone gone = nullptr);
    // Ends the hold, from any requester; remote or button 0 when not named.
    // done runs once the hold has ended.
    void stopHold(int remote, int button, Done done, Gone gone = nullptr);
    // Raw timings in µs (positive = IR on, negative = off, the first
    // positive; at most kMaxTimings), the carrier in Hz (0: none, else
    // kMinCarrierHz..kMaxCarrierHz), the whole sent repeatCount (at most
    // kMaxRepeats) more times. They become samples at the period the set's
    // recordings (or the device) play at, the carrier laid into the samples
    // where the period allows; what does not fit a signal file at that
    // period is refused, never sent in part.
    void playTimings(std::vector<std::int32_t> timingsUs, unsigned carrierHz, unsigned repeatCount, Done done,
                     Gone gone = nullptr);

    // Records one signal from the device's receiver (Player::record), in
    // turn with the sends so that it never overlaps one; refused while a
    // button is held. done runs once, with the capture when the outcome is ok.
    // A recording whose requester goes while it waits for IR ends then, so
    // that the device is free for the next request.
    using Recorded = std::function<void(const Outcome &, signal::Capture)>;
    void record(std::chrono::milliseconds timeLimit, Recorded done, Gone gone = nullptr);

    // Shutdown: nothing more is taken, waiting requests are answered with
    // ok=false, the signal being sent finishes and a hold ends at a frame
    // boundary. idle runs once the device is idle.
    void stop(std::function<void()> idle);

    const Limits &limits() const { return limits_; }

private:
    enum class Kind { Once, HoldFor, Start, Stop, Timings, Record };
    struct Job
    {
        Kind kind = Kind::Once;
        int remote = 0;
        int button = 0;
        int plays = 1;
        std::chrono::milliseconds duration{0};
        std::vector<std::uint8_t> samples; // timings, made samples
        PlayTiming timing;
        Done done;
        Gone gone;
        Prompt prompt;
        std::chrono::milliseconds timeLimit{0};   // a recording's
        std::shared_ptr<signal::Capture> capture; // a recording's, which done hands on
    };
    static Job buttonJob(Kind kind, int remote, int button, Done done, Gone gone);

    struct Hold
    {
        unsigned serial = 0; // tells this hold from a later one
        int remote = 0;
        int button = 0;
        bool started = false;                      // the player has read the signal and plays it
        Done startDone;                            // startHold's, until it plays
        Done endDone;                              // holdFor's, or the SEND_STOP's once asked
        bool waited = false;                       // the device waits for its end: a timed hold, or a stop asked
        std::unique_ptr<asio::steady_timer> timer; // holdFor's release
    };

    // Whether the signal file at path (which is file), its links followed,
    // lies within the set's data folder.
    bool liesInDataFolder(const std::string &path, FileId file, const std::filesystem::path &folder);
    void enqueue(Job job);
    void pump();
    void runSendOnce(Job job, const std::string &path, int playsLeft);
    void runTimings(Job job);
    void runHold(Job job, const std::string &path);
    void runStop(Job job);
    void runRecord(Job job);
    void holdEnded(const Player::End &end);
    void deviceIdle();
    void finish(Done done, Outcome outcome);
    void answer(Done done, const Outcome &outcome);
    // Looks every kGoneCheck whether the requester of recording serial has gone.
    void watchRecording(unsigned serial, Gone gone);

    asio::io_context &io_;
    SetFollower &set_;
    Player &player_;
    Limits limits_;
    Log log_;
    std::filesystem::path dataFolder_;                    // the set's data folder as last asked
    std::filesystem::path resolvedDataFolder_;            // and resolved (empty: not yet, or it could not be)
    std::map<std::string, FileId> verified_;              // signal files found within it, as they were then
    static constexpr std::size_t kMaxVerifiedFiles = 256; // a set holds 36; a few sets in turn
    std::deque<Job> jobs_;
    bool deviceBusy_ = false;
    std::unique_ptr<Hold> hold_;
    bool sending_ = false;
    unsigned holdSerial_ = 0;
    bool stopping_ = false;
    std::function<void()> stopped_;
    unsigned recordSerial_ = 0; // tells the recording under way from a later one
    asio::steady_timer recordWatch_;
};

} // namespace brelo::daemon
