// txbeam PATH: plays one signal file on the first parallel port (or the
// device BRELO_PORT names), at the speed its timing file PATH.timing gives.
// txbeam --hold PATH: plays it as a held button (its lead, then its repeat
// unit every frame period) until standard input ends, a stop signal comes or
// the program that started it ends.
// Output goes to standard output only; the exit status is 0 or -1.

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "brelo/formats/file_io.h"
#include "brelo/formats/signal_file.h"
#include "brelo/formats/timing_file.h"
#include "brelo/signal/toggle.h"
#include "engine/beam_engine.h"

namespace {

// The recording's timing file, when there is one that belongs to it;
// otherwise nothing is known and the samples play one per port access, and
// *whyNot says why there is none.
std::optional<brelo::formats::TimingFile> timingFileOf(const std::string &signalPath, std::uint64_t signalBytes,
                                                       std::string *whyNot)
{
    return brelo::formats::readTimingFile(signalPath, signalBytes, whyNot);
}

// The timing to play at, with the timing file named for messages about it.
brelo::PlayTiming playTimingOf(const std::string &signalPath, const std::optional<brelo::formats::TimingFile> &timing,
                               const std::string &whyNot)
{
    brelo::PlayTiming play;
    play.timingFile = brelo::formats::timingFilePath(signalPath);
    play.timingProblem = whyNot;
    if (timing) {
        play.samplePeriodUs = timing->samplePeriodUs;
        play.carrierHz = timing->carrierHz.value_or(0);
        play.holdRepeat = timing->holdRepeat;
    }
    return play;
}

void say(const char *format, const char *text)
{
    std::printf(format, text);
    // Lines must be out before playback: a SIGTERM then ends the program.
    std::fflush(stdout);
}

extern "C" void releaseOnSignal(int)
{
    brelo::releaseHold(); // sets a flag, nothing else
}

// A hold ends like a release of the button: standard input ends (the caller closed its
// pipe), SIGINT, SIGTERM or SIGHUP (also the parent-death signal) arrives. The program then
// finishes the frame, reports and exits normally.
void releaseOnStop()
{
    struct sigaction release
    {};
    release.sa_handler = releaseOnSignal;
    sigemptyset(&release.sa_mask);
    release.sa_flags = SA_RESTART;
    for (const int stop : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(stop, &release, nullptr);
    }
    // This thread starts before the engine blocks the main thread's signals, so the stop
    // signals, sent to the process, are handled here while the hold plays.
    std::thread([] {
        char ignored[256];
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, ignored, sizeof ignored);
            if (got == 0 || (got < 0 && errno != EINTR)) {
                brelo::releaseHold();
                return;
            }
        }
    }).detach();
}

} // namespace

int main(int argc, char **argv)
{
    const bool holding = argc == 3 && std::strcmp(argv[1], "--hold") == 0;
    if (holding) {
        releaseOnStop();
    }
    // End with the program that started us, however that one ends, as on any
    // other stop request (SIGTERM).
    const pid_t starter = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) == 0 && ::getppid() != starter) {
        return -1; // it ended before the request was in place
    }
    if (argc != 2 && !holding) {
        return -1;
    }
    const char *path = argv[holding ? 2 : 1];
    say("Playing...%s\n", path);

    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat info
    {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        if (fd >= 0) {
            ::close(fd);
        }
        say("%s", "ERROR!\n");
        return -1;
    }
    // Only the first bytes the buffer holds are played.
    const std::span<std::uint8_t> buffer = brelo::sampleBuffer();
    const long long read = brelo::formats::readFull(fd, buffer.data(), buffer.size());
    ::close(fd);
    if (read < 0) {
        say("%s", "ERROR!\n");
        return -1;
    }
    std::string whyNot;
    const auto timing = timingFileOf(path, static_cast<std::uint64_t>(info.st_size), &whyNot);
    auto bytes = static_cast<std::size_t>(read);
    // An imported signal holds the repeat frame a held button sends after its press; a
    // click sends the press alone (the few silent samples of its last byte aside).
    if (!holding && timing && timing->holdRepeat) {
        bytes = std::min<std::size_t>(bytes, static_cast<std::size_t>(timing->holdRepeat->begin / 8));
    }

    std::printf("%d(*8) samples\n", static_cast<int>(bytes));
    std::fflush(stdout);
    // A signal marked as carrying a toggle bit sends the toggle opposite to the
    // one last sent for its remote, held or clicked; any other signal plays as stored.
    const brelo::signal::TogglePress press
        = timing ? brelo::signal::prepareTogglePress(buffer.first(bytes), timing->samplePeriodUs, timing->toggle, path)
                 : brelo::signal::TogglePress{};
    if (holding) {
        const brelo::HoldResult held
            = HoldOnPort1(buffer.data(), static_cast<std::uint32_t>(bytes), playTimingOf(path, timing, whyNot));
        if (!held.played) {
            say("%s\n", brelo::lastError().c_str());
            return -1;
        }
        std::string error;
        if (!brelo::signal::finishTogglePress(press, &error)) {
            say("warning: the toggle sent cannot be kept (%s); the next press sends it again\n", error.c_str());
        }
        if (held.limited) {
            std::printf("hold ended by itself after %zu repeats or %lld s; release and press again to go on\n",
                        brelo::kMaxHoldRepeats, static_cast<long long>(brelo::kMaxHoldDuration.count()));
        }
        std::printf("%zu frames\n", held.frames);
        std::fflush(stdout);
        return 0;
    }
    if (PlayOnPort1(buffer.data(), static_cast<std::uint32_t>(bytes), playTimingOf(path, timing, whyNot)) == 0) {
        say("%s\n", brelo::lastError().c_str());
        return -1;
    }
    std::string error;
    if (!brelo::signal::finishTogglePress(press, &error)) {
        say("warning: the toggle sent cannot be kept (%s); the next press sends it again\n", error.c_str());
    }
    return 0;
}
