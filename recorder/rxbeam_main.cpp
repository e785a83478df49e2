// rxbeam PATH: records one IR signal on the first parallel port (or the device
// BRELO_PORT names) and writes it to PATH as a signal file, with its sample
// timing in PATH.timing.
// Exit status 0 when a signal was written, -1 otherwise (PATH then unchanged).

#include <csignal>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "engine/beam_engine.h"
#include "engine/isolation.h"
#include "signal_writer.h"

namespace {

constexpr std::uint32_t kRecordBufferBytes = 50000;

std::uint8_t gRecorded[kRecordBufferBytes];

int fail(const std::string& message) {
  std::fprintf(stderr, "rxbeam: %s\n", message.c_str());
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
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

  if (const std::optional<std::string> problem = brelo::checkWritable(path)) {
    return fail(*problem);
  }

  std::printf("Recording...%s\n", path.c_str());
  std::fflush(stdout);

  const brelo::Recording recording = brelo::record(gRecorded, kRecordBufferBytes);
  switch (recording.status) {
    case brelo::RecordStatus::PortFailed:
      return fail(brelo::lastError());
    case brelo::RecordStatus::TimedOut: {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%g", recording.timeLimitSeconds);
      return fail(std::string("no IR signal within ") + seconds + " seconds; " + path +
                  " left unchanged (BRELO_RX_TIMEOUT sets the time limit)");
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

  std::string error;
  if (!brelo::replaceFile(path, {gRecorded, recording.bytes}, error)) {
    return fail(error + "; the old file is unchanged");
  }
  std::printf("%d(*8) samples\n", static_cast<int>(recording.bytes));
  std::printf("sample period %.6f us\n", recording.samplePeriodMicroseconds);
  std::fflush(stdout);

  const std::string timingPath = path + ".timing";
  const std::string timing =
      brelo::timingText(recording.samplePeriodMicroseconds, std::uint64_t{recording.bytes} * 8, recording.carrierHz);
  if (!brelo::replaceFile(timingPath, {reinterpret_cast<const std::uint8_t*>(timing.data()), timing.size()}, error)) {
    ::unlink(timingPath.c_str());  // a stale one would describe another recording
    std::fprintf(stderr, "rxbeam: warning: %s; the signal has no timing information\n", error.c_str());
  }
  return 0;
}
