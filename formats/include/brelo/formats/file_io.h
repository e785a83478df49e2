// Whole reads and writes on a file descriptor, safe against interrupting
// signals and short transfers, and the folder sync that makes a rename durable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brelo::formats {

// Writes all size bytes, retrying after EINTR and after short writes. False
// with errno set when the system refuses; a write that takes nothing counts as
// a full disk (ENOSPC).
bool writeAll(int fd, const void *data, std::size_t size);

// Reads until size bytes are in or the end of the file; the number read, or
// -1 with errno set. Retries after EINTR.
long long readFull(int fd, void *data, std::size_t size);

// The first maxBytes of the ordinary file at path, and in *fileBytes its whole
// size. Folders, devices, pipes and sockets are refused without waiting on
// them. nullopt with *error ("cannot open PATH: cause", "cannot read PATH: PATH
// is a folder" ...) when the file cannot be read.
std::optional<std::string> readFileStart(const std::string &path, std::size_t maxBytes, std::uint64_t *fileBytes,
                                         std::string *error);
// The same into *bytes (what was read, no more), for callers that keep binary data:
// false with *error when the file cannot be read.
bool readFileStart(const std::string &path, std::size_t maxBytes, std::uint64_t *fileBytes,
                   std::vector<std::uint8_t> *bytes, std::string *error);

// The folder that holds path: "." for a bare name, "/" for a name at the root.
std::string folderOf(const std::string &path);

// Makes renames and new names in the folder holding path durable. Best effort:
// a folder that cannot be opened or synced is left as it is.
void syncFolderOf(const std::string &path);

} // namespace brelo::formats
