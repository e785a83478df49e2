#include "engine/isolation.h"

#include <initializer_list>

#include <pthread.h>
#include <sys/mman.h>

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

}  // namespace

SignalDeferral::SignalDeferral() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved_);
}

SignalDeferral::~SignalDeferral() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

RealtimeSection::RealtimeSection(bool wanted) {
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
  if (kMayLockAllMemory) {
    locked_ = mlockall(MCL_CURRENT) == 0;
  }
}

RealtimeSection::~RealtimeSection() { end(); }

void RealtimeSection::end() {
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

bool stopRequested() {
  sigset_t pending;
  if (sigpending(&pending) != 0) {
    return false;
  }
  // Hang-up and quit too: a closed terminal must not leave a recorder waiting.
  for (const int stop : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    if (sigismember(&pending, stop) == 1) {
      return true;
    }
  }
  return false;
}

void prefaultForReading(const std::uint8_t* bytes, std::size_t count) {
  const volatile std::uint8_t* p = bytes;
  for (std::size_t i = 0; i < count; i += kPageBytes) {
    (void)p[i];
  }
  if (count > 0) {
    (void)p[count - 1];
  }
}

void prefaultForWriting(std::uint8_t* bytes, std::size_t count) {
  volatile std::uint8_t* p = bytes;
  for (std::size_t i = 0; i < count; i += kPageBytes) {
    p[i] = p[i];
  }
  if (count > 0) {
    p[count - 1] = p[count - 1];
  }
}

}  // namespace brelo
