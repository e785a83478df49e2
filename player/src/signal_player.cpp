#include "signal_player.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "brelo/formats/file_io.h"
#include "brelo/formats/signal_file.h"
#include "brelo/formats/timing_file.h"
#include "brelo/signal/toggle_state.h"
#include "engine/beam_engine.h"
#include "engine/isolation.h"

namespace brelo::player {

namespace {

// The timing to play at, with the timing file named for messages about it.
PlayTiming playTimingOf(const std::string &signalPath, const std::optional<formats::TimingFile> &timing,
                        const std::string &whyNot)
{
    PlayTiming play;
    play.timingFile = formats::timingFilePath(signalPath);
    play.timingProblem = whyNot;
    if (timing) {
        play.samplePeriodUs = timing->samplePeriodUs;
        play.carrierHz = timing->carrierHz.value_or(0);
        play.holdRepeat = timing->holdRepeat;
    }
    return play;
}

// A file as one look at it shows it: which file, how long, when last written
// and changed; a file that is not there has a stamp of its own.
struct FileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileStamp &) const = default;
};

std::int64_t nanoseconds(const timespec &time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileStamp stampOf(const struct stat &info)
{
    return FileStamp{info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

// The stamp of the file at path, its links followed; nullopt when it cannot be looked at.
std::optional<FileStamp> lookAt(const std::string &path)
{
    struct stat info
    {};
    if (::stat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? std::optional<FileStamp>(FileStamp{}) : std::nullopt;
    }
    return stampOf(info);
}

// The file system stamps writes with a clock that moves in ticks (milliseconds):
// a file written again within the tick of the look keeps its stamp. Only a
// file changed longer ago than this is trusted to show a later write.
constexpr std::chrono::milliseconds kStampSettled{100};

bool settled(const FileStamp &stamp, std::chrono::system_clock::time_point now)
{
    const std::int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const std::int64_t settledNs = std::chrono::nanoseconds(kStampSettled).count();
    return stamp.modifiedNs < nowNs - settledNs && stamp.changedNs < nowNs - settledNs;
}

// A signal file and its timing file as last read. A daemon plays the same few
// files again and again: while a look at each shows the same stamp, the read
// is kept, and a file written anew (in place or replaced) is read again.
struct ReadSignal
{
    FileStamp signalStamp;
    FileStamp timingStamp;
    std::vector<std::uint8_t> bytes;
    std::optional<formats::TimingFile> timing;
    std::string whyNot;
};

// One play at a time per process (see the header): no lock.
std::map<std::string, ReadSignal> gReadSignals;
std::size_t gReadBytes = 0;
constexpr std::size_t kMaxReadSignals = 256;           // a set holds 36; a few sets in turn
constexpr std::size_t kMaxReadBytes = 4 * 1024 * 1024; // a signal is 50000 bytes at most

const ReadSignal *keptRead(const std::string &path, const std::string &timingPath)
{
    const auto kept = gReadSignals.find(path);
    if (kept == gReadSignals.end()) {
        return nullptr;
    }
    const std::optional<FileStamp> signal = lookAt(path);
    if (!signal || *signal != kept->second.signalStamp) {
        return nullptr;
    }
    const std::optional<FileStamp> timing = lookAt(timingPath);
    if (!timing || *timing != kept->second.timingStamp) {
        return nullptr;
    }
    return &kept->second;
}

void keepRead(const std::string &path, ReadSignal read)
{
    const auto now = std::chrono::system_clock::now();
    const auto old = gReadSignals.find(path);
    if (old != gReadSignals.end()) {
        gReadBytes -= old->second.bytes.size();
        gReadSignals.erase(old);
    }
    if (!settled(read.signalStamp, now) || (read.timingStamp.size >= 0 && !settled(read.timingStamp, now))) {
        return;
    }
    if (gReadSignals.size() >= kMaxReadSignals || gReadBytes + read.bytes.size() > kMaxReadBytes) {
        gReadSignals.clear();
        gReadBytes = 0;
    }
    gReadBytes += read.bytes.size();
    gReadSignals.emplace(path, std::move(read));
}

void say(const PlayObserver &observer, const std::string &line)
{
    if (observer.say) {
        observer.say(line);
    }
}

PlayOutcome failed(const PlayObserver &observer, const std::string &line, std::string error)
{
    say(observer, line);
    return PlayOutcome{false, std::move(error)};
}

} // namespace

PlayOutcome playSignalFile(const std::string &path, PlayMode mode, const PlayObserver &observer)
{
    // Only the first bytes the buffer holds are played.
    const std::span<std::uint8_t> buffer = sampleBuffer();
    const std::string timingPath = formats::timingFilePath(path);
    std::size_t bytes = 0;
    std::optional<formats::TimingFile> timing;
    std::string whyNot;
    if (const ReadSignal *kept = keptRead(path, timingPath)) {
        bytes = kept->bytes.size();
        std::memcpy(buffer.data(), kept->bytes.data(), bytes);
        timing = kept->timing;
        whyNot = kept->whyNot;
    } else {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return failed(observer, "ERROR!", "cannot read " + path + ": " + std::strerror(errno));
        }
        struct stat info
        {};
        if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
            const std::string why = S_ISDIR(info.st_mode) ? "it is a folder" : std::strerror(errno);
            ::close(fd);
            return failed(observer, "ERROR!", "cannot read " + path + ": " + why);
        }
        // Looked at before it is read: a write meanwhile makes the next look differ.
        const std::optional<FileStamp> timingStamp = lookAt(timingPath);
        const long long read = formats::readFull(fd, buffer.data(), buffer.size());
        const int readError = errno;
        ::close(fd);
        if (read < 0) {
            return failed(observer, "ERROR!", "cannot read " + path + ": " + std::strerror(readError));
        }
        bytes = static_cast<std::size_t>(read);
        if (bytes == 0) {
            // Nothing was recorded in it: sending "nothing" would report success.
            return failed(observer, "ERROR! the signal file is empty; record the button again",
                          "cannot send " + path + ": the signal file is empty; record the button again");
        }
        timing = formats::readTimingFile(path, static_cast<std::uint64_t>(info.st_size), &whyNot);
        if (S_ISREG(info.st_mode) && timingStamp) {
            keepRead(path,
                     ReadSignal{stampOf(info), *timingStamp,
                                std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + read), timing, whyNot});
        }
    }
    // An imported signal holds the repeat frame a held button sends after its press; a
    // click sends the press alone (the few silent samples of its last byte aside).
    if (mode == PlayMode::Click && timing && timing->holdRepeat) {
        bytes = std::min<std::size_t>(bytes, static_cast<std::size_t>(timing->holdRepeat->begin / 8));
    }
    say(observer, std::to_string(bytes) + "(*8) samples");
    // A signal marked as carrying a toggle bit sends the toggle opposite to the
    // one last sent for its remote, held or clicked; any other signal plays as stored.
    const signal::TogglePress press
        = timing ? signal::prepareTogglePress(buffer.first(bytes), timing->samplePeriodUs, timing->toggle, path)
                 : signal::TogglePress{};
    if (observer.started) {
        observer.started();
    }
    const PlayTiming playTiming = playTimingOf(path, timing, whyNot);
    HoldResult held;
    if (mode == PlayMode::Hold) {
        held = HoldOnPort1(buffer.data(), static_cast<std::uint32_t>(bytes), playTiming);
        if (!held.played) {
            return failed(observer, lastError(), "cannot hold " + path + ": " + lastError());
        }
    } else if (PlayOnPort1(buffer.data(), static_cast<std::uint32_t>(bytes), playTiming) == 0) {
        return failed(observer, lastError(), "cannot send " + path + ": " + lastError());
    }
    std::string error;
    if (!signal::finishTogglePress(press, &error)) {
        say(observer, "warning: the toggle sent cannot be kept (" + error + "); the next press sends it again");
    }
    if (mode == PlayMode::Hold) {
        if (held.limited) {
            say(observer, "hold ended by itself after " + std::to_string(kMaxHoldRepeats) + " repeats or "
                              + std::to_string(static_cast<long long>(kMaxHoldDuration.count()))
                              + " s; release and press again to go on");
        }
        say(observer, std::to_string(held.frames) + " frames");
    }
    return PlayOutcome{true, {}};
}

PlayOutcome playSamples(std::span<const std::uint8_t> samples, const PlayTiming &timing)
{
    if (samples.empty() || samples.size() > kSampleBufferBytes) {
        return PlayOutcome{false, "cannot send " + std::to_string(samples.size())
                                      + " bytes of samples: a signal holds 1 to " + std::to_string(kSampleBufferBytes)};
    }
    if (PlayOnPort1(samples.data(), static_cast<std::uint32_t>(samples.size()), timing) == 0) {
        return PlayOutcome{false, "cannot send: " + lastError()};
    }
    return PlayOutcome{true, {}};
}

void releaseHold()
{
    brelo::releaseHold();
}

void clearRelease()
{
    clearHoldStop();
}

} // namespace brelo::player
