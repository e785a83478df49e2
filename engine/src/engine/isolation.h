#pragma once

// What "interrupts disabled" means on Linux: no signal handler may run in the
// middle of a loop, and where the process is allowed, the loop runs under
// SCHED_FIFO on one CPU with its memory locked, so that neither the scheduler
// nor a page fault stretches a sample.

#include <csignal>
#include <cstddef>
#include <cstdint>

#include <sched.h>

namespace brelo {

// Blocks every blockable signal on the calling thread for its lifetime; what
// arrives meanwhile is delivered when the previous mask comes back. Nests.
// Blocking covers one thread only, so the outermost deferral also holds, for
// the whole process, the signals whose default action would end it (SIGTERM,
// SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1 ...) and that still have
// that default action: a temporary handler notes them on whichever thread
// they reach, and they are sent again, with the default action back, when the
// deferral ends. Actions a program set itself are left alone.
class SignalDeferral
{
public:
    SignalDeferral();
    ~SignalDeferral();
    SignalDeferral(const SignalDeferral &) = delete;
    SignalDeferral &operator=(const SignalDeferral &) = delete;

    // For a hold, which must notice a stop without a system call: lets SIGINT, SIGTERM,
    // SIGHUP and SIGQUIT through to this thread where this (outermost) deferral holds them
    // with its handler and the caller had not blocked them. The handler only notes them
    // (holdStopRequested() sees that); they are still sent again when the deferral ends.
    void letStopSignalsIn();

private:
    sigset_t saved_;
    bool outermost_ = false;
};

// For a long-running program that catches, for its whole life, every signal a
// SignalDeferral would hold (brelod stops on each of them as on SIGTERM):
// deferrals then leave the process-wide actions alone instead of asking the
// kernel for each signal's action around every play, and only block signals
// on their own thread. Call it once the program's own actions are in place.
void declareProgramCatchesSignals();

// For a worker thread of such a program that plays and records: blocks every
// signal on the calling thread for the rest of its life (the program's own
// threads take them), so that its deferrals need no system call.
void blockSignalsForThisThread();

// Real-time scheduling, one pinned CPU and locked memory, each where the
// process is allowed; quietly without otherwise. Everything is restored by
// end() or the destructor. Memory is locked only in a process that holds no
// locked memory yet: unlocking afterwards would drop its own locks too.
// Without lockMemory the section takes microseconds to enter, not the
// milliseconds locking a large process's memory takes: for a loop that must
// start at once.
class RealtimeSection
{
public:
    explicit RealtimeSection(bool wanted, bool lockMemory = true);
    ~RealtimeSection();
    RealtimeSection(const RealtimeSection &) = delete;
    RealtimeSection &operator=(const RealtimeSection &) = delete;
    void end();

private:
    bool scheduled_ = false;
    bool pinned_ = false;
    bool locked_ = false;
    int savedPolicy_ = 0;
    sched_param savedParam_{};
    cpu_set_t savedCpus_{};
};

// True once SIGINT, SIGTERM, SIGHUP or SIGQUIT waits behind the blocked mask
// or was held by a SignalDeferral: the user wants the program to stop.
bool stopRequested();

// The stop request of a hold: set by requestHoldStop() (from any thread or a signal
// handler) or by a stop signal the SignalDeferral's handler noted. Only atomics are read.
bool holdStopRequested();
void requestHoldStop();
// Forgets a request, once a hold has ended.
void clearHoldStop();

// The stop request of a recording's waits: a stop signal (stopRequested) or
// requestRecordStop() (from any thread) since the last clearRecordStop().
bool recordStopRequested();
void requestRecordStop();
void clearRecordStop();

// Touch every page first, so that no page fault lands inside a loop. The
// writing variant keeps the contents as they are.
void prefaultForReading(const std::uint8_t *bytes, std::size_t count);
void prefaultForWriting(std::uint8_t *bytes, std::size_t count);

} // namespace brelo
