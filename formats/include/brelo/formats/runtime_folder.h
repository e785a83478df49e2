// The per-user runtime folder Brelo's programs share for what lives only while
// the machine runs: the device locks and the daemon's socket.
#pragma once

#include <optional>
#include <string>

namespace brelo::formats {

// $XDG_RUNTIME_DIR/brelo when XDG_RUNTIME_DIR names an absolute folder, else
// /tmp/brelo-<uid>. Only the path: nothing is created.
std::string runtimeFolderPath();

// Makes `path` a folder that only the real user (getuid) can use: created
// with mode 0700 when missing (its parent must exist). One that exists is kept
// when it is a folder of this user that no one else can write in, and left
// with mode 0700; false with *error (cause and remedy) for anything else: a
// symbolic link, another kind of file, another user's folder, or one that
// others can write in. Others may already have put anything into a folder
// they can write in (a link where a lock or a state file will be opened), so
// taking their write permission away would not make it safe; a folder they
// could only read held nothing of theirs, so its mode is repaired.
bool ensurePrivateFolder(const std::string &path, std::string *error);

// runtimeFolderPath() made private by ensurePrivateFolder. nullopt with
// *error (cause and remedy) when ensurePrivateFolder refuses it: a folder
// that others could have prepared is never used.
std::optional<std::string> ensureRuntimeFolder(std::string *error);

} // namespace brelo::formats
