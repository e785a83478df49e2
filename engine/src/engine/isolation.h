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

// Blocks every blockable signal for its lifetime; what arrives meanwhile is
// delivered when the previous mask comes back. Nests.
class SignalDeferral {
 public:
  SignalDeferral();
  ~SignalDeferral();
  SignalDeferral(const SignalDeferral&) = delete;
  SignalDeferral& operator=(const SignalDeferral&) = delete;

 private:
  sigset_t saved_;
};

// Real-time scheduling, one pinned CPU and locked memory, each where the
// process is allowed; quietly without otherwise. Everything is restored by
// end() or the destructor.
class RealtimeSection {
 public:
  explicit RealtimeSection(bool wanted);
  ~RealtimeSection();
  RealtimeSection(const RealtimeSection&) = delete;
  RealtimeSection& operator=(const RealtimeSection&) = delete;
  void end();

 private:
  bool scheduled_ = false;
  bool pinned_ = false;
  bool locked_ = false;
  int savedPolicy_ = 0;
  sched_param savedParam_{};
  cpu_set_t savedCpus_{};
};

// True once SIGINT, SIGTERM, SIGHUP or SIGQUIT waits behind the blocked mask:
// the user wants the program to stop.
bool stopRequested();

// Touch every page first, so that no page fault lands inside a loop. The
// writing variant keeps the contents as they are.
void prefaultForReading(const std::uint8_t* bytes, std::size_t count);
void prefaultForWriting(std::uint8_t* bytes, std::size_t count);

}  // namespace brelo
