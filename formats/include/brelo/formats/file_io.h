// Whole reads and writes on a file descriptor, safe against interrupting
// signals and short transfers, and the folder sync that makes a rename durable.
#pragma once

#include <cstddef>
#include <string>

namespace brelo::formats {

// Writes all size bytes, retrying after EINTR and after short writes. False
// with errno set when the system refuses; a write that takes nothing counts as
// a full disk (ENOSPC).
bool writeAll(int fd, const void *data, std::size_t size);

// Reads until size bytes are in or the end of the file; the number read, or
// -1 with errno set. Retries after EINTR.
long long readFull(int fd, void *data, std::size_t size);

// Makes renames and new names in the folder holding path durable. Best effort:
// a folder that cannot be opened or synced is left as it is.
void syncFolderOf(const std::string &path);

} // namespace brelo::formats
