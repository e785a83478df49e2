#pragma once

// A simulated Brelo device kept in a folder, for tests and demos:
//   receiver.blc   what the receiver sees, in signal-file layout, one sample
//                  per status read (the waits before a recording included);
//                  after its last sample, or without the file, no IR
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
#include <string>
#include <vector>

#include "engine/port.h"

namespace brelo {

class SimPort {
 public:
  // accessTime, when not zero, makes every register access take that long,
  // as a real port does (about a microsecond).
  static std::optional<SimPort> open(const std::filesystem::path& folder, PortSelector selector,
                                     std::chrono::nanoseconds accessTime, std::string& error);

  SimPort(SimPort&& other) noexcept;
  SimPort& operator=(SimPort&&) = delete;
  SimPort(const SimPort&) = delete;
  SimPort& operator=(const SimPort&) = delete;
  ~SimPort();

  std::uint8_t readStatus() {
    if (pending_ != 0) {
      writePending();
    }
    pace();
    const std::size_t i = reads_++;
    if (i < receiverSamples_ && (receiver_[i >> 3] & (0x80u >> (i & 7))) != 0) {
      return 0;  // IR pulls the receiver line low
    }
    return kReceiverMask;
  }

  void writeData(std::uint8_t value) {
    pace();
    chunk_[pending_++] = value;
    if (pending_ == chunk_.size()) {
      writePending();
    }
  }

  // Appends the writes not yet in the port's log file and closes it; false,
  // with error, when any part of the log could not be written.
  bool flush(std::string& error);

 private:
  SimPort() = default;
  void writePending();
  void pace() {
    if (accessTime_.count() != 0) {
      waitForNextAccess();
    }
  }
  void waitForNextAccess();

  std::filesystem::path logPath_;
  int logFd_ = -1;
  int logError_ = 0;  // errno of the first failed log write
  std::vector<std::uint8_t> receiver_;
  std::size_t receiverSamples_ = 0;
  std::size_t reads_ = 0;
  std::array<std::uint8_t, 4096> chunk_{};
  std::size_t pending_ = 0;
  std::chrono::nanoseconds accessTime_{0};
  // When the next access is due; see waitForNextAccess().
  std::chrono::steady_clock::time_point nextAccess_{};
  static constexpr std::chrono::milliseconds kScheduleSlack{100};
};

}  // namespace brelo
