// txbeam PATH: plays one signal file on the first parallel port (or the
// device BRELO_PORT names), at the speed its timing file PATH.timing gives.
// txbeam --hold PATH: plays it as a held button (its lead, then its repeat
// unit every frame period) until standard input ends, a stop signal comes or
// the program that started it ends.
// Output goes to standard output only; the exit status is 0 or -1.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/signal_player.h"

namespace {

void say(const char *format, const char *text)
{
    std::printf(format, text);
    // Lines must be out before playback: a SIGTERM then ends the program.
    std::fflush(stdout);
}

extern "C" void releaseOnSignal(int)
{
    brelo::player::releaseHold(); // sets a flag, nothing else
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
                brelo::player::releaseHold();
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

    brelo::player::PlayObserver observer;
    observer.say = [](const std::string &line) { say("%s\n", line.c_str()); };
    const brelo::player::PlayOutcome outcome = brelo::player::playSignalFile(
        path, holding ? brelo::player::PlayMode::Hold : brelo::player::PlayMode::Click, observer);
    return outcome.played ? 0 : -1;
}
