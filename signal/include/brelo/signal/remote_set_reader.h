// Read-only access to the captions and set number of a remote-set file (.blr), without Qt.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brelo::signal {

inline constexpr int kRemoteCount = 3;
inline constexpr int kButtonCount = 12;

struct RemoteSetCaptions {
    std::array<std::string, kRemoteCount> remotes; // UTF-8
    std::array<std::array<std::string, kButtonCount>, kRemoteCount> buttons; // [remote-1][button-1]
    std::string setNumber = "0"; // decimal text; "0" when the file has none
};

// Record number of the caption of button (1..12) of remote (1..3).
int buttonRecordNumber(int remote, int button);

// Reads a remote-set file as the desktop program does: records that do not decode read
// as empty captions. Returns nullopt and sets *error only when the file cannot be read.
std::optional<RemoteSetCaptions> readRemoteSetCaptions(const std::filesystem::path& path,
                                                       std::string* error);

// Windows-1252 bytes as UTF-8.
std::string windows1252ToUtf8(std::string_view bytes);

// <dataRoot>/data/<set>/R<remote>B<button>.blc
std::filesystem::path signalFilePath(const std::filesystem::path& dataRoot,
                                     const std::string& setNumber, int remote, int button);

} // namespace brelo::signal
