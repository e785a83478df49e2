// The per-user runtime folder Brelo's programs share for what lives only while
// the machine runs: the device locks and the daemon's socket.
#pragma once

#include <optional>
#include <string>

namespace brelo::formats {

// $XDG_RUNTIME_DIR/brelo when XDG_RUNTIME_DIR names an absolute folder, else
// /tmp/brelo-<uid>. Only the path: nothing is created.
std::string runtimeFolderPath();

// runtimeFolderPath(), created with mode 0700 when missing. nullopt with
// *error (cause and remedy) when it cannot be created, is not a folder (a
// symbolic link included), or belongs to another user: a folder that others
// could have prepared is never used.
std::optional<std::string> ensureRuntimeFolder(std::string *error);

} // namespace brelo::formats
