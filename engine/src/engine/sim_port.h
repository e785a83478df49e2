#pragma once

// A simulated Brelo device kept in a folder, for tests and demos:
//   receiver.blc   what the receiver sees, in signal-file layout, one sample
//                  per status read (the waits before a recording included);
//                  after its last sample, or without the file, no IR
//   incoming/      presses for a listener (sim_incoming.h); a recording
//                  takes them too: the first waiting one instead of
//                  receiver.blc, and any that arrives while it waits
//   lpt1.data      every data-register write of the port at 0x378, one byte
//   lpt2.data      the same for the port at 0x278
// The receiver file is read when the device opens. Writes are appended to the
// log in chunks as they come, and before the first read that follows a
// write, so that a tool that is killed leaves a log of what it did.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "brelo/formats/signal_file.h"
#include "engine/port.h"

namespace brelo {

// How long each register access of the simulated port takes, as on a real
// port (about a microsecond); 0 = as fast as it goes. Reads and writes may
// differ, as they do on real buses, so that a signal recorded with one cost
// can be played back with another.
struct SimAccessCosts
{
    std::chrono::nanoseconds read{0};
    std::chrono::nanoseconds write{0};
};

class SimPort
{
public:
    // A port that only sends (withReceiver false) leaves the receiver file
    // unread: its receiver never sees IR.
    static std::optional<SimPort> open(const std::filesystem::path &folder, PortSelector selector, SimAccessCosts costs,
                                       std::string &error, bool withReceiver = true);

    SimPort(SimPort &&other) noexcept;
    SimPort &operator=(SimPort &&) = delete;
    SimPort(const SimPort &) = delete;
    SimPort &operator=(const SimPort &) = delete;
    ~SimPort();

    std::uint8_t readStatus()
    {
        if (pending_ != 0) {
            writePending();
        }
        pace(costs_.read);
        const std::size_t i = reads_++;
        if (i < receiverEnd_) {
            if (i >= receiverStart_ && formats::sampleAt(receiver_.data(), i - receiverStart_)) {
                return 0; // IR pulls the receiver line low
            }
        } else if (listening_ && (i & kIncomingCheckMask) == 0) {
            lookForIncoming();
        }
        return kReceiverMask;
    }

    // For a recording: the receiver hears the presses moved into incoming/:
    // the first one waiting now instead of receiver.blc, and from then on
    // each that arrives while the receiver is dark.
    void listenToIncoming();

    void writeData(std::uint8_t value)
    {
        pace(costs_.write);
        chunk_[pending_++] = value;
        if (pending_ == chunk_.size()) {
            writePending();
        }
    }

    // Its accesses keep to a fixed schedule, so a write takes exactly its cost;
    // without a cost the device keeps no time (0).
    double writePeriodUs() const { return static_cast<double>(costs_.write.count()) / 1000.0; }

    // Appends the writes not yet in the port's log file and closes it; false,
    // with error, when any part of the log could not be written.
    bool flush(std::string &error);

private:
    SimPort() = default;
    void writePending();
    void pace(std::chrono::nanoseconds cost)
    {
        if (cost.count() != 0) {
            waitForNextAccess(cost);
        }
    }
    void waitForNextAccess(std::chrono::nanoseconds cost);
    // Takes a press waiting in incoming/ as what the receiver sees from the next read on.
    bool takeIncoming();
    void lookForIncoming();

    std::filesystem::path logPath_;
    int logFd_ = -1;
    int logError_ = 0; // errno of the first failed log write
    std::filesystem::path folder_;
    std::vector<std::uint8_t> receiver_;
    std::size_t receiverStart_ = 0; // the read that sees receiver_'s first sample
    std::size_t receiverEnd_ = 0;   // the first read after its last sample
    std::size_t reads_ = 0;
    bool listening_ = false;
    std::set<std::string> skipped_;
    std::chrono::steady_clock::time_point lastLook_{};
    // Reads while dark between looks at the clock, and looks at incoming/.
    static constexpr std::size_t kIncomingCheckMask = 4095;
    static constexpr std::chrono::milliseconds kIncomingLookInterval{5};
    std::array<std::uint8_t, 4096> chunk_{};
    std::size_t pending_ = 0;
    SimAccessCosts costs_;
    // When the next access is due; see waitForNextAccess().
    std::chrono::steady_clock::time_point nextAccess_{};
    static constexpr std::chrono::milliseconds kScheduleSlack{100};
};

} // namespace brelo
