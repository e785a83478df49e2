#pragma once

// Replacing a signal file and its timing file without ever losing the old
// signal or pairing a signal with another recording's timing: the new bytes
// go to temporary files in the same folder, reach the disk, and only then
// take the old files' places by rename.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace brelo {

// PATH.timing: the timing file that belongs to the signal file PATH.
std::string timingPathOf(const std::string &path);

// Why a signal could not be written at path, or nullopt when it can: the
// folder must exist and take new files, and path and its timing file must be
// ordinary files, symbolic links (which are replaced, never written through)
// or absent. Creates nothing that stays.
std::optional<std::string> checkWritable(const std::string &path);

// Writes the signal to path and timing to its timing file. The old timing
// file leaves before the new signal takes its place and the new one follows,
// so whatever ends the process in between leaves a signal without a timing
// file rather than one with another recording's.
// False, with error, when the signal could not be written: path and its
// timing file are then as they were. When only the timing file could not be
// written, the result is true, timingError says why and no timing file
// remains. No temporary file remains either way.
bool replaceRecording(const std::string &path, std::span<const std::uint8_t> signal, const std::string &timing,
                      std::string &error, std::string &timingError);

// The timing file's text (key=value lines) for a recording; the carrier only
// when the receiver measured one (carrierHz > 0).
std::string timingText(double samplePeriodMicroseconds, std::uint64_t samples, double carrierHz = 0);

} // namespace brelo
