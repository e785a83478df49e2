// txbeam PATH: plays one signal file on the first parallel port (or the
// device BRELO_PORT names), at the speed its timing file PATH.timing gives.
// Output goes to standard output only; the exit status is 0 or -1.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "brelo/signal/signal_file.h"
#include "engine/beam_engine.h"

namespace {

// Reads up to the buffer's size; a read that ends early, at the end of the
// file or on an error, keeps what it got.
std::size_t readSignal(int fd, std::span<std::uint8_t> buffer)
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// The recording's timing from the timing file beside the signal, when there
// is a usable one; otherwise nothing is known and the samples play one per
// port access.
brelo::PlayTiming timingOf(const std::string &signalPath)
{
    const int fd = ::open((signalPath + ".timing").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info
    {};
    if (fd < 0) {
        return {};
    }
    // A timing file is a few lines; anything else (a pipe, a device, a huge
    // file) is not one.
    char text[4096];
    std::size_t length = 0;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size < static_cast<off_t>(sizeof text)) {
        length = readSignal(fd, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t *>(text), sizeof text));
    }
    ::close(fd);
    std::string error;
    const std::optional<brelo::signal::TimingSidecar> sidecar
        = brelo::signal::parseTimingSidecar(std::string(text, length), &error);
    if (!sidecar) {
        return {};
    }
    return {sidecar->samplePeriodUs, sidecar->carrierHz.value_or(0)};
}

void say(const char *format, const char *text)
{
    std::printf(format, text);
    // Lines must be out before playback: a SIGTERM then ends the program.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // End with the program that started us, however that one ends, as on any
    // other stop request (SIGTERM).
    const pid_t starter = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) == 0 && ::getppid() != starter) {
        return -1; // it ended before the request was in place
    }
    if (argc != 2) {
        return -1;
    }
    const char *path = argv[1];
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
    const std::span<std::uint8_t> buffer = brelo::sampleBuffer();
    const std::size_t bytes = readSignal(fd, buffer);
    ::close(fd);

    std::printf("%d(*8) samples\n", static_cast<int>(bytes));
    std::fflush(stdout);

    if (PlayOnPort1(buffer.data(), static_cast<std::uint32_t>(bytes), timingOf(path)) == 0) {
        say("%s\n", brelo::lastError().c_str());
        return -1;
    }
    return 0;
}
