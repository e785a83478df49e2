// rxbeam PATH: records one IR signal on the first parallel port (or the device
// BRELO_PORT names) and writes it to PATH as a signal file, with its sample
// timing in PATH.timing.
// Exit status 0 when a signal was written, -1 otherwise (PATH then unchanged).

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <sys/prctl.h>
#include <unistd.h>

#include "brelo/formats/signal_file.h"
#include "brelo/signal/capture_store.h"
#include "engine/beam_engine.h"
#include "engine/isolation.h"

namespace {

constexpr std::uint32_t kRecordBufferBytes = brelo::formats::kMaxSignalBytes;

std::uint8_t gRecorded[kRecordBufferBytes];

int fail(const std::string &message)
{
    std::fprintf(stderr, "rxbeam: %s\n", message.c_str());
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    // End with the program that started us, however that one ends: orphaned, a
    // recorder would hold the port until its time limit. SIGTERM is our stop request.
    const pid_t starter = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) == 0 && ::getppid() != starter) {
        return -1; // it ended before the request was in place
    }
    if (argc != 2) {
        return -1;
    }
    const std::string path = argv[1];

    // A stop request is held back rather than killing the program: the engine
    // sees it while it waits for a signal and gives up at once; later on it
    // only keeps the recording from being written. Files are never half done.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    sigaddset(&stops, SIGQUIT);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    // A reader that goes away (rxbeam PATH | head -1) or the file-size limit
    // would otherwise end the program between two files without a word; as
    // failing writes they are reported like any other.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    if (const std::optional<std::string> problem = brelo::formats::checkSignalTarget(path)) {
        return fail(*problem);
    }
    std::string error;
    const std::optional<std::chrono::steady_clock::duration> timeLimit = brelo::recordTimeLimitFromEnvironment(error);
    if (!timeLimit) {
        return fail(error);
    }

    std::printf("Recording...%s\n", path.c_str());
    std::fflush(stdout);

    const brelo::Recording recording = brelo::record(gRecorded, kRecordBufferBytes, *timeLimit);
    switch (recording.status) {
    case brelo::RecordStatus::PortFailed:
        return fail(brelo::lastError());
    case brelo::RecordStatus::TimedOut: {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", recording.timeLimitSeconds);
        return fail(std::string("no IR signal within ") + seconds + " seconds; " + path
                    + " left unchanged (BRELO_RX_TIMEOUT sets the time limit)");
    }
    case brelo::RecordStatus::Interrupted:
        return fail("stopped while waiting for a signal; " + path + " left unchanged");
    case brelo::RecordStatus::Recorded:
        break;
    }
    if (brelo::stopRequested()) {
        return fail("stopped; the recording was not written and " + path + " is unchanged");
    }
    if (recording.bytes == 0) {
        return fail("nothing but silence was received; " + path + " left unchanged");
    }

    brelo::signal::Capture capture;
    capture.bytes.assign(gRecorded, gRecorded + recording.bytes);
    capture.samplePeriodUs = recording.samplePeriodMicroseconds;
    capture.carrierHz = recording.carrierHz;
    const brelo::formats::SignalWriteStatus written = brelo::signal::keepCapture(
        path, capture, "sample timing of the signal file beside this one, measured by rxbeam", &error);
    if (written != brelo::formats::SignalWriteStatus::Written
        && written != brelo::formats::SignalWriteStatus::SignalOnly) {
        return fail(error + "; the old file is unchanged");
    }
    std::printf("%d(*8) samples\n", static_cast<int>(recording.bytes));
    std::printf("sample period %.6f us\n", recording.samplePeriodMicroseconds);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "rxbeam: warning: cannot write to standard output (%s); %s was written all the same\n",
                     std::strerror(errno), path.c_str());
    }
    if (written == brelo::formats::SignalWriteStatus::SignalOnly) {
        std::fprintf(stderr, "rxbeam: warning: %s; the signal has no timing information\n", error.c_str());
    }
    return 0;
}
