#include "engine/isolation.h"

#include <atomic>
#include <fstream>
#include <initializer_list>
#include <string>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace brelo {

namespace {

// The address sanitizer reserves terabytes of shadow memory; locking it all
// would never finish.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMayLockAllMemory = false;
#else
constexpr bool kMayLockAllMemory = true;
#endif

constexpr std::size_t kPageBytes = 4096;

// Deferrals nest; only the outermost one changes process-wide actions. The
// engine is not reentrant, so a plain counter does.
int gDeferralDepth = 0;

// Signals held process-wide: those whose default action ends the process and
// that can arrive from outside at any moment. Faults (SIGSEGV, SIGBUS ...)
// and abort() cannot wait and are left as they are.
constexpr int kHeldSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGPIPE, SIGALRM,   SIGUSR1, SIGUSR2,
                                SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGIO,   SIGSTKFLT, SIGPWR};

bool gHeld[NSIG];
struct sigaction gSavedActions[NSIG];
std::atomic<bool> gArrived[NSIG];
static_assert(std::atomic<bool>::is_always_lock_free, "the handler may only touch lock-free atomics");

std::atomic<bool> gHoldStop{false};
std::atomic<bool> gRecordStop{false};

// declareProgramCatchesSignals() was called: nothing is at its default action.
std::atomic<bool> gProgramCatchesSignals{false};
// Set on a thread that blocks every signal for its whole life.
thread_local bool tThreadBlocksSignals = false;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void noteArrival(int signal)
{
    gArrived[signal].store(true, std::memory_order_relaxed);
}

template<class F>
void forEachHeldKind(F &&f)
{
    for (const int signal : kHeldSignals) {
        f(signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        f(signal);
    }
}

void holdProcessWide()
{
    forEachHeldKind([](int signal) {
        gHeld[signal] = false;
        gArrived[signal].store(false, std::memory_order_relaxed);
        struct sigaction current
        {};
        if (sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0
            || current.sa_handler != SIG_DFL) {
            return;
        }
        struct sigaction hold
        {};
        hold.sa_handler = noteArrival;
        sigfillset(&hold.sa_mask);
        // Other threads' system calls go on as if nothing had come.
        hold.sa_flags = SA_RESTART;
        if (sigaction(signal, &hold, &gSavedActions[signal]) == 0) {
            gHeld[signal] = true;
        }
    });
}

// Puts the default actions back and sends what was held again, to the whole
// process as its sender did; it takes effect once a thread lets it through.
void releaseProcessWide()
{
    forEachHeldKind([](int signal) {
        if (!gHeld[signal]) {
            return;
        }
        gHeld[signal] = false;
        struct sigaction current
        {};
        // A program that set its own action meanwhile keeps it.
        if (sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0
            && current.sa_handler == noteArrival) {
            sigaction(signal, &gSavedActions[signal], nullptr);
        }
        if (gArrived[signal].exchange(false, std::memory_order_relaxed)) {
            ::kill(::getpid(), signal);
        }
    });
}

// True when /proc says the process has locked memory, or cannot tell.
bool processHoldsLockedMemory()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmLck:", 0) == 0) {
            return line.find_first_of("123456789") != std::string::npos;
        }
    }
    return true;
}

} // namespace

SignalDeferral::SignalDeferral()
{
    sigset_t all;
    sigfillset(&all);
    if (tThreadBlocksSignals) {
        saved_ = all; // nothing to block, nothing to restore
    } else {
        pthread_sigmask(SIG_BLOCK, &all, &saved_);
    }
    outermost_ = gDeferralDepth++ == 0;
    if (outermost_ && !gProgramCatchesSignals.load(std::memory_order_relaxed)) {
        holdProcessWide();
    }
}

SignalDeferral::~SignalDeferral()
{
    if (outermost_) {
        releaseProcessWide();
    }
    --gDeferralDepth;
    if (!tThreadBlocksSignals) {
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
}

void declareProgramCatchesSignals()
{
    gProgramCatchesSignals.store(true, std::memory_order_relaxed);
}

void blockSignalsForThisThread()
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    tThreadBlocksSignals = true;
}

void SignalDeferral::letStopSignalsIn()
{
    if (!outermost_) {
        return;
    }
    sigset_t let;
    sigemptyset(&let);
    for (const int stop : kStopSignals) {
        if (gHeld[stop] && sigismember(&saved_, stop) == 0) {
            sigaddset(&let, stop);
        }
    }
    if (!sigisemptyset(&let)) {
        pthread_sigmask(SIG_UNBLOCK, &let, nullptr);
    }
}

RealtimeSection::RealtimeSection(bool wanted, bool lockMemory)
{
    if (!wanted) {
        return;
    }
    const int cpu = sched_getcpu();
    if (cpu >= 0 && sched_getaffinity(0, sizeof savedCpus_, &savedCpus_) == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    savedPolicy_ = sched_getscheduler(0);
    if (savedPolicy_ >= 0 && sched_getparam(0, &savedParam_) == 0) {
        sched_param fifo{};
        fifo.sched_priority = sched_get_priority_max(SCHED_FIFO);
        scheduled_ = sched_setscheduler(0, SCHED_FIFO, &fifo) == 0;
    }
    if (lockMemory && kMayLockAllMemory && !processHoldsLockedMemory()) {
        locked_ = mlockall(MCL_CURRENT) == 0;
    }
}

RealtimeSection::~RealtimeSection()
{
    end();
}

void RealtimeSection::end()
{
    if (locked_) {
        munlockall();
        locked_ = false;
    }
    if (scheduled_) {
        sched_setscheduler(0, savedPolicy_, &savedParam_);
        scheduled_ = false;
    }
    if (pinned_) {
        sched_setaffinity(0, sizeof savedCpus_, &savedCpus_);
        pinned_ = false;
    }
}

bool stopRequested()
{
    sigset_t pending;
    if (sigpending(&pending) != 0) {
        return false;
    }
    // Hang-up and quit too: a closed terminal must not leave a recorder waiting.
    for (const int stop : kStopSignals) {
        if (sigismember(&pending, stop) == 1 || gArrived[stop].load(std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

bool holdStopRequested()
{
    if (gHoldStop.load(std::memory_order_relaxed)) {
        return true;
    }
    for (const int stop : kStopSignals) {
        if (gArrived[stop].load(std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

void requestHoldStop()
{
    gHoldStop.store(true, std::memory_order_relaxed);
}

void clearHoldStop()
{
    gHoldStop.store(false, std::memory_order_relaxed);
}

bool recordStopRequested()
{
    return gRecordStop.load(std::memory_order_relaxed) || stopRequested();
}

void requestRecordStop()
{
    gRecordStop.store(true, std::memory_order_relaxed);
}

void clearRecordStop()
{
    gRecordStop.store(false, std::memory_order_relaxed);
}

void prefaultForReading(const std::uint8_t *bytes, std::size_t count)
{
    const volatile std::uint8_t *p = bytes;
    for (std::size_t i = 0; i < count; i += kPageBytes) {
        (void)p[i];
    }
    if (count > 0) {
        (void)p[count - 1];
    }
}

void prefaultForWriting(std::uint8_t *bytes, std::size_t count)
{
    volatile std::uint8_t *p = bytes;
    for (std::size_t i = 0; i < count; i += kPageBytes) {
        p[i] = p[i];
    }
    if (count > 0) {
        p[count - 1] = p[count - 1];
    }
}

} // namespace brelo
