#pragma once

// The simulated device's receiver queue: a test or a demo "presses" a remote
// button by moving a signal file (R1B1.blc, in signal-file layout, with its
// R1B1.blc.timing moved in first) into DIR/incoming/. Whoever listens on the
// device (the daemon's receiver, or a recording) takes the files once each,
// in name order, and removes them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brelo {

struct IncomingSignal
{
    std::vector<std::uint8_t> bytes; // samples, 8 a byte, earliest in bit 7
    double samplePeriodUs = 0;       // from the timing file, else the parallel port's typical period
    double carrierHz = 0;            // as the timing file gives it; 0 when it gives none
};

// The folder a simulated device folder receives from.
std::filesystem::path incomingFolder(const std::filesystem::path &deviceFolder);

// Takes the first signal file (by name) waiting in incoming/ of deviceFolder
// and removes it and its timing file. nullopt when none waits (or incoming/
// does not exist). A file that cannot be read is removed and skipped; one that
// cannot be removed either is put into `skipped` (owned by the caller, which
// keeps it across calls) and never looked at again, so that it is not taken
// over and over.
std::optional<IncomingSignal> takeIncomingSignal(const std::filesystem::path &deviceFolder,
                                                 std::set<std::string> &skipped);

} // namespace brelo
