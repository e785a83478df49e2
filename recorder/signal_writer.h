#pragma once

// Replacing a signal file without ever losing the old one: the new bytes go
// to a temporary file in the same folder, reach the disk, and only then take
// the old file's place by rename.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace brelo {

// Why a file could not be written at path, or nullopt when it can: the folder
// must exist and take new files, and path must not be a folder. Creates
// nothing that stays.
std::optional<std::string> checkWritable(const std::string& path);

// Writes bytes to path through a temporary file and a rename. On failure the
// file at path is as it was, no temporary file remains, and error says why.
bool replaceFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error);

// The timing file's text (key=value lines) for a recording; the carrier only
// when the receiver measured one (carrierHz > 0).
std::string timingText(double samplePeriodMicroseconds, std::uint64_t samples, double carrierHz = 0);

}  // namespace brelo
