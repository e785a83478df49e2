#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <fstream>
#include <string>

#include "engine_fixture.h"

namespace brelo::testing {
namespace {

using namespace std::chrono_literals;

// What a loop may change for its own duration and must give back.
struct ProcessState {
  sigset_t signalMask;
  int policy;
  cpu_set_t cpus;
  std::string lockedMemory;

  static ProcessState now() {
    ProcessState state{};
    pthread_sigmask(SIG_BLOCK, nullptr, &state.signalMask);
    state.policy = sched_getscheduler(0);
    sched_getaffinity(0, sizeof state.cpus, &state.cpus);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmLck:", 0) == 0) {
        state.lockedMemory = line;
      }
    }
    return state;
  }
};

struct Operation {
  const char* name;
  void (*run)(ScriptedBackend& backend);
};

void PrintTo(const Operation& operation, std::ostream* out) { *out << operation.name; }

class LeavesTheProcessAsItWas : public EngineTest, public ::testing::WithParamInterface<Operation> {};

TEST_P(LeavesTheProcessAsItWas, AfterTheLoop) {
  const ProcessState before = ProcessState::now();
  GetParam().run(backend_);
  const ProcessState after = ProcessState::now();

  for (int signal = 1; signal < SIGRTMAX; ++signal) {
    EXPECT_EQ(sigismember(&after.signalMask, signal), sigismember(&before.signalMask, signal)) << "signal " << signal;
  }
  EXPECT_EQ(after.policy, before.policy);
  EXPECT_TRUE(CPU_EQUAL(&after.cpus, &before.cpus));
  EXPECT_EQ(after.lockedMemory, before.lockedMemory);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, LeavesTheProcessAsItWas,
    ::testing::Values(Operation{"Playback",
                                [](ScriptedBackend&) {
                                  const std::vector<std::uint8_t> data(1000, 0x5A);
                                  ASSERT_EQ(TxBeam(data.data(), 1000), 1);
                                }},
                      Operation{"Recording",
                                [](ScriptedBackend& backend) {
                                  backend.script.receiver = SampleBits().add(false).add(true, 20).bytes();
                                  std::uint8_t data[4];
                                  ASSERT_EQ(record(data, sizeof data, 1s).status, RecordStatus::Recorded);
                                }},
                      Operation{"TimedOutRecording",
                                [](ScriptedBackend&) {
                                  std::uint8_t data[4];
                                  ASSERT_EQ(record(data, sizeof data, 10ms).status, RecordStatus::TimedOut);
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brelo::testing
