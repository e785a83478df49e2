#include "signal_player.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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
    // Only the first bytes the buffer holds are played.
    const std::span<std::uint8_t> buffer = sampleBuffer();
    const long long read = formats::readFull(fd, buffer.data(), buffer.size());
    const int readError = errno;
    ::close(fd);
    if (read < 0) {
        return failed(observer, "ERROR!", "cannot read " + path + ": " + std::strerror(readError));
    }
    auto bytes = static_cast<std::size_t>(read);
    if (bytes == 0) {
        // Nothing was recorded in it: sending "nothing" would report success.
        return failed(observer, "ERROR! the signal file is empty; record the button again",
                      "cannot send " + path + ": the signal file is empty; record the button again");
    }
    std::string whyNot;
    const auto timing = formats::readTimingFile(path, static_cast<std::uint64_t>(info.st_size), &whyNot);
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
