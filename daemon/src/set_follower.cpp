#include "set_follower.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <sys/stat.h>

#include "brelo/signal/remote_set_reader.h"

namespace brelo::daemon {

bool SetFollower::Stamp::operator==(const Stamp &other) const
{
    return device == other.device && inode == other.inode && size == other.size
           && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

SetFollower::SetFollower(std::filesystem::path setFile, Log log)
    : setFile_(std::filesystem::absolute(setFile)), dataRoot_(setFile_.parent_path()), log_(std::move(log)),
      catalog_(formats::RemoteSetCaptions{}, dataRoot_)
{}

bool SetFollower::looksLikeRemoteSet(std::string *why) const
{
    std::ifstream in(setFile_, std::ios::binary);
    std::string head(formats::kLastRecord * formats::kRecordBytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (head.empty()) {
        *why = "it is empty";
        return false;
    }
    return formats::looksLikeRemoteSet(head, why);
}

const RemoteCatalog &SetFollower::current()
{
    const auto complain = [&](const std::string &problem) -> const RemoteCatalog & {
        if (problem != lastProblem_) {
            log_(problem + "; serving the last set that could be read");
            lastProblem_ = problem;
        }
        return catalog_;
    };
    struct stat info
    {};
    if (::stat(setFile_.c_str(), &info) != 0) {
        if (errno == ENOENT && !haveStamp_) {
            // Nothing was ever served: there is no "last set" to fall back on.
            const std::string problem = "cannot read the remote set " + setFile_.string()
                                        + ": there is none there yet; make one in Brelo and save it there, "
                                          "and brelod serves it from the next request on";
            if (problem != lastProblem_) {
                log_(problem);
                lastProblem_ = problem;
            }
            return catalog_;
        }
        return complain("cannot read the remote set " + setFile_.string() + ": " + std::strerror(errno));
    }
    // A pipe or device in its place would hold the reader, and with it every client.
    if (!S_ISREG(info.st_mode)) {
        return complain("cannot read the remote set " + setFile_.string() + ": not a regular file");
    }
    const Stamp stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    if (haveStamp_ && stamp == stamp_) {
        return catalog_;
    }
    std::string error;
    const std::optional<formats::RemoteSetCaptions> captions = signal::readRemoteSetCaptions(setFile_, &error);
    if (!captions) {
        return complain(error);
    }
    std::string notOurs;
    if (!looksLikeRemoteSet(&notOurs)) {
        // The window reads it all the same, so it is served; but a user who
        // named the wrong file should hear of it.
        log_(setFile_.string() + " does not look like a remote set (" + notOurs
             + "); serving it as Brelo reads it, with every caption it lacks empty");
    }
    catalog_ = RemoteCatalog(*captions, dataRoot_);
    stamp_ = stamp;
    haveStamp_ = true;
    log_((lastProblem_.empty() ? "serving " : "serving again ") + setFile_.string() + " (set " + captions->setNumber
         + ": " + catalog_.remoteName(1) + ", " + catalog_.remoteName(2) + ", " + catalog_.remoteName(3) + ")");
    lastProblem_.clear();
    return catalog_;
}

} // namespace brelo::daemon
