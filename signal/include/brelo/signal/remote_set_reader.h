// Read-only access to the captions and set number of a remote-set file (.blr), without Qt.
#pragma once

#include "brelo/formats/remote_set_record.h"
#include "brelo/formats/windows1252.h"

#include <filesystem>
#include <optional>
#include <string>

namespace brelo::signal {

using formats::buttonRecordNumber;
using formats::kButtonCount;
using formats::kRemoteCount;
using formats::RemoteSetCaptions;
using formats::windows1252ToUtf8;

// Reads a remote-set file as the desktop program does (the shared record codec):
// records that do not decode read as empty captions. Returns nullopt and sets
// *error only when the file cannot be read.
std::optional<RemoteSetCaptions> readRemoteSetCaptions(const std::filesystem::path &path, std::string *error);

// <dataRoot>/data/<set>/R<remote>B<button>.blc (formats::signalFilePath); an empty path
// for a set number that names no folder or a slot that does not exist.
std::filesystem::path signalFilePath(const std::filesystem::path &dataRoot, const std::string &setNumber, int remote,
                                     int button);

} // namespace brelo::signal
