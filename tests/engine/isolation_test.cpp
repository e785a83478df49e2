#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine_fixture.h"

namespace brelo::testing {
namespace {

using namespace std::chrono_literals;

// What a loop may change for its own duration and must give back.
struct ProcessState
{
    sigset_t signalMask;
    int policy;
    cpu_set_t cpus;
    std::string lockedMemory;

    static ProcessState now()
    {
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

struct Operation
{
    const char *name;
    void (*run)(ScriptedBackend &backend);
};

void PrintTo(const Operation &operation, std::ostream *out)
{
    *out << operation.name;
}

// A page of the test program's own, locked or not before the engine runs:
// the engine must not unlock what it did not lock.
alignas(4096) std::uint8_t gProgramPage[4096];

class LeavesTheProcessAsItWas : public EngineTest, public ::testing::WithParamInterface<std::tuple<Operation, bool>>
{};

TEST_P(LeavesTheProcessAsItWas, AfterTheLoop)
{
    const auto &[operation, programLocksMemory] = GetParam();
    if (programLocksMemory) {
        ASSERT_EQ(mlock(gProgramPage, sizeof gProgramPage), 0) << std::strerror(errno);
    }
    const ProcessState before = ProcessState::now();
    operation.run(backend_);
    const ProcessState after = ProcessState::now();
    if (programLocksMemory) {
        munlock(gProgramPage, sizeof gProgramPage);
    }

    for (int signal = 1; signal < SIGRTMAX; ++signal) {
        EXPECT_EQ(sigismember(&after.signalMask, signal), sigismember(&before.signalMask, signal))
            << "signal " << signal;
    }
    EXPECT_EQ(after.policy, before.policy);
    EXPECT_TRUE(CPU_EQUAL(&after.cpus, &before.cpus));
    EXPECT_EQ(after.lockedMemory, before.lockedMemory);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, LeavesTheProcessAsItWas,
    ::testing::Combine(::testing::Values(Operation{"Playback",
                                                   [](ScriptedBackend &) {
                                                       const std::vector<std::uint8_t> data(1000, 0x5A);
                                                       ASSERT_EQ(TxBeam(data.data(), 1000), 1);
                                                   }},
                                         Operation{"Recording",
                                                   [](ScriptedBackend &backend) {
                                                       backend.script.receiver
                                                           = SampleBits().add(false).add(true, 20).bytes();
                                                       std::uint8_t data[4];
                                                       ASSERT_EQ(record(data, sizeof data, 1s).status,
                                                                 RecordStatus::Recorded);
                                                   }},
                                         Operation{"TimedOutRecording",
                                                   [](ScriptedBackend &) {
                                                       std::uint8_t data[4];
                                                       ASSERT_EQ(record(data, sizeof data, 10ms).status,
                                                                 RecordStatus::TimedOut);
                                                   }}),
                       ::testing::Bool()),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "ProgramLocksMemory" : "");
    });

// A port that sends a signal to the whole process at one access, as another
// program would, and logs every data write straight to a file, so the log
// survives the process.
class SignalledPort
{
public:
    SignalledPort(int logFd, std::size_t signalAtAccess, int signal)
        : logFd_(logFd), signalAt_(signalAtAccess), signal_(signal)
    {}
    std::uint8_t readStatus()
    {
        access();
        return kReceiverMask; // no IR, ever
    }
    void writeData(std::uint8_t value)
    {
        access();
        (void)!::write(logFd_, &value, 1);
    }

private:
    void access()
    {
        if (accesses_++ == signalAt_) {
            ::kill(::getpid(), signal_);
            // Time for the other thread to take the signal; this one blocks it.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    int logFd_;
    std::size_t signalAt_;
    int signal_;
    std::size_t accesses_ = 0;
};

class SignalledBackend final : public PortBackend
{
public:
    SignalledBackend(int logFd, int signal, std::size_t signalAtAccess = 100)
        : logFd_(logFd), signal_(signal), signalAt_(signalAtAccess)
    {}
    bool play(PortSelector, const std::uint8_t *samples, std::size_t bytes, const PlayTiming &timing,
              std::string &) override
    {
        SignalledPort port(logFd_, signalAt_, signal_);
        EmitSamples(port, samples, bytes, false, timing.samplePeriodUs);
        return true;
    }
    std::optional<HoldOutcome> hold(PortSelector, const std::uint8_t *samples, std::size_t bytes, const HoldPlan &plan,
                                    const PlayTiming &timing, std::string &) override
    {
        SignalledPort port(logFd_, signalAt_, signal_);
        return HoldSamples(port, samples, bytes, plan, false, timing.samplePeriodUs, 1.0);
    }
    std::optional<CaptureResult> record(PortSelector, std::uint8_t *samples, std::size_t bytes,
                                        std::chrono::steady_clock::duration timeLimit, std::string &) override
    {
        SignalledPort port(logFd_, signalAt_, signal_);
        return CaptureSamples(port, samples, timeLimit, false, bytes);
    }

private:
    int logFd_;
    int signal_;
    std::size_t signalAt_;
};

struct OtherThreadCase
{
    const char *name;
    int signal;
    bool recording;                   // else a playback of 100 bytes of IR
    std::vector<std::uint8_t> writes; // what the emitter log must show
};

void PrintTo(const OtherThreadCase &c, std::ostream *out)
{
    *out << c.name;
}

class SignalReachingAnotherThread : public ::testing::TestWithParam<OtherThreadCase>
{};

// A program with a second thread that blocks nothing: a signal sent to the
// process lands there, and with its default action would end the process
// in the middle of the loop.
TEST_P(SignalReachingAnotherThread, EndsTheProcessOnlyOnceThePortIsOff)
{
    const OtherThreadCase &c = GetParam();
    char logPath[] = "/tmp/brelo-emitter-log-XXXXXX";
    const int logFd = ::mkstemp(logPath);
    ASSERT_GE(logFd, 0);
    EXPECT_EXIT(
        {
            std::signal(c.signal, SIG_DFL);
            std::thread([] {
                for (;;) {
                    ::pause();
                }
            }).detach();
            SignalledBackend backend(logFd, c.signal);
            setPortBackend(&backend);
            if (c.recording) {
                std::uint8_t data[8];
                record(data, sizeof data, 30s);
            } else {
                const std::vector<std::uint8_t> data(100, 0xFF);
                TxBeam(data.data(), 100);
            }
            std::this_thread::sleep_for(5s); // the signal must have ended the process by now
            std::_Exit(0);
        },
        ::testing::KilledBySignal(c.signal), "");
    std::vector<std::uint8_t> writes(1000);
    const ssize_t got = ::pread(logFd, writes.data(), writes.size(), 0);
    writes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    ::close(logFd);
    ::unlink(logPath);
    EXPECT_EQ(writes, c.writes);
}

INSTANTIATE_TEST_SUITE_P(Engine, SignalReachingAnotherThread,
                         ::testing::Values(OtherThreadCase{"TermDuringPlayback", SIGTERM, false,
                                                           [] {
                                                               std::vector<std::uint8_t> all(800, 1);
                                                               all.push_back(0);
                                                               return all;
                                                           }()},
                                           OtherThreadCase{"Usr1DuringPlayback", SIGUSR1, false,
                                                           [] {
                                                               std::vector<std::uint8_t> all(800, 1);
                                                               all.push_back(0);
                                                               return all;
                                                           }()},
                                           // The wait for a signal gives up at once, the record line goes off.
                                           OtherThreadCase{"TermWhileWaitingForASignal", SIGTERM, true, {2, 0}}),
                         [](const auto &info) { return std::string(info.param.name); });

// A program of one thread that leaves SIGTERM's default action and holds a button: the
// signal reaches the hold at once, which ends after the unit it is in; only then, the
// emitter off, does the process end of it.
TEST(SignalDuringAHold, EndsTheHoldAfterTheUnitThenTheProcess)
{
    SampleBits press;
    for (int frame = 0; frame < 3; ++frame) {
        for (int mark = 0; mark < 6; ++mark) {
            press.add(true, 200);
            if (mark < 5) {
                press.add(false, 200);
            }
        }
        press.add(false, 10400);
    }
    constexpr std::size_t kProbe = kPeriodProbeWrites;
    constexpr std::size_t kFrame = 2200;
    char logPath[] = "/tmp/brelo-emitter-log-XXXXXX";
    const int logFd = ::mkstemp(logPath);
    ASSERT_GE(logFd, 0);
    EXPECT_EXIT(
        {
            std::signal(SIGTERM, SIG_DFL);
            // Inside the first repeat unit.
            SignalledBackend backend(logFd, SIGTERM, kProbe + kFrame + 1 + 100);
            setPortBackend(&backend);
            hold(press.bytes().data(), static_cast<std::uint32_t>(press.bytes().size()), PlayTiming{});
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    std::vector<std::uint8_t> writes(20000);
    const ssize_t got = ::pread(logFd, writes.data(), writes.size(), 0);
    writes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    ::close(logFd);
    ::unlink(logPath);
    std::vector<std::uint8_t> frame;
    for (int mark = 0; mark < 6; ++mark) {
        frame.insert(frame.end(), 200, kEmitterOn);
        if (mark < 5) {
            frame.insert(frame.end(), 200, kAllOff);
        }
    }
    std::vector<std::uint8_t> expected(kProbe, kAllOff);
    for (int part = 0; part < 2; ++part) { // the lead, then the unit the signal came in
        expected.insert(expected.end(), frame.begin(), frame.end());
        expected.push_back(kAllOff);
    }
    expected.push_back(kAllOff);
    EXPECT_EQ(writes, expected);
}

} // namespace
} // namespace brelo::testing
