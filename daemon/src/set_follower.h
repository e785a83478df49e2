#pragma once

// Follows the remote-set file the daemon serves: a save in the window (new
// names, a new set number) reaches the next request, and a file that cannot
// be read leaves the last good set in place.

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include <sys/types.h>

#include "catalog.h"

namespace brelo::daemon {

class SetFollower
{
public:
    using Log = std::function<void(const std::string &)>;

    // The set's signals are looked up beside it, in <folder of setFile>/data.
    SetFollower(std::filesystem::path setFile, Log log);

    // The catalog of the file as it is now: read again when the file changed
    // since the last call (checked by its identity, size and time).
    const RemoteCatalog &current();

    const std::filesystem::path &setFile() const { return setFile_; }
    // The folder that holds the set's "data" folder.
    const std::filesystem::path &dataRoot() const { return dataRoot_; }

private:
    bool looksLikeRemoteSet(std::string *why) const;

    struct Stamp
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        timespec modified{};
        bool operator==(const Stamp &other) const;
    };

    std::filesystem::path setFile_;
    std::filesystem::path dataRoot_;
    Log log_;
    RemoteCatalog catalog_;
    Stamp stamp_;
    bool haveStamp_ = false;
    std::string lastProblem_; // said once until it changes
};

} // namespace brelo::daemon
