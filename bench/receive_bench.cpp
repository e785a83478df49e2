// Listening on the parallel port at a real port's speed (each status read
// takes 1 us, as BRELO_SIM_ACCESS_NS=1000 makes the simulated port do):
//   idle CPU   process CPU time over wall time while no IR comes, as a share
//              of one core, at several poll intervals (goal: at most 3 % at
//              the chosen one); beside it the other receivers' idle cost:
//              the simulated device's incoming/ watcher and a kernel device
//              (an emulated /dev/lirc0: the program runs itself again with
//              umockdev's preload library)
//   named      the share of NEC, RC5, RC6 and SIRC presses, made with the
//              signal library's encoders at a random phase against the poll,
//              that decode to their protocol, address and command as brelod
//              decodes them (goal: at least 99 % at the chosen interval),
//              beside the share the first mark's middle estimate alone gets
//              and the poll gaps the presses met (countNamed), twice:
//              - BM_PressesDecoded: on a clock of the benchmark's own, each
//                idle sleep lasting as long as one of this machine's real
//                sleeps of the interval (measured first), each read 1 us: the
//                poll and its compensation, apart from the machine's stalls
//              - BM_PressesDecodedRealTime: the receiver line shows the press
//                against the real clock, so stalls of the machine while a
//                press is read at full rate count too
// BRELO_BENCH_PRESSES sets the presses per protocol (default 1000 on the
// benchmark's clock, a tenth of it on the real one).

#include <benchmark/benchmark.h>

#include <linux/lirc.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "brelo/signal/first_mark_window.h"
#include "brelo/signal/protocols.h"
#include "emulated_devices.h"
#include "engine/lirc_press_receiver.h"
#include "engine/port_press_receiver.h"
#include "engine/sim_port.h"
#include "engine/sim_receiver.h"
#include "fake_clock.h"

namespace {

using Clock = std::chrono::steady_clock;
using brelo::signal::Protocol;
constexpr auto kAccess = std::chrono::nanoseconds(1000);

// The receiver of the simulated port shown against the clock: lit during
// the marks of `durationsUs` from `start` on; each read takes kAccess.
struct ClockedPort
{
    Clock::time_point start{};
    std::vector<std::uint32_t> durationsUs;
    std::size_t cursor = 0;          // the mark or space the clock is in
    Clock::time_point cursorStart{}; // when it began

    std::uint8_t readStatus()
    {
        const Clock::time_point began = Clock::now();
        while (Clock::now() - began < kAccess) {}
        const Clock::time_point now = Clock::now();
        if (cursorStart == Clock::time_point{}) {
            cursorStart = start;
        }
        if (now < start) {
            return brelo::kReceiverMask;
        }
        while (cursor < durationsUs.size() && now >= cursorStart + std::chrono::microseconds(durationsUs[cursor])) {
            cursorStart += std::chrono::microseconds(durationsUs[cursor]);
            ++cursor;
        }
        const bool lit = cursor < durationsUs.size() && cursor % 2 == 0;
        return lit ? 0 : brelo::kReceiverMask;
    }
    void writeData(std::uint8_t) {}
};

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Listens for `wall` with no IR; returns CPU over wall time.
template<class Receiver>
double idleShare(Receiver &receiver, std::chrono::milliseconds wall)
{
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(wall);
        stop.request_stop();
    });
    const double cpu0 = processCpuSeconds();
    const auto wall0 = Clock::now();
    std::string error;
    receiver.next(30'000, stop.get_token(), error);
    const double cpu = processCpuSeconds() - cpu0;
    const double seconds = std::chrono::duration<double>(Clock::now() - wall0).count();
    stopper.join();
    return cpu / seconds;
}

void BM_IdleCpuClockedPort(benchmark::State &state)
{
    const std::chrono::microseconds interval(state.range(0));
    double share = 0;
    for (auto _ : state) {
        brelo::PortPressReceiver<ClockedPort> receiver(ClockedPort{Clock::now() + std::chrono::hours(1), {1}},
                                                       interval);
        share = idleShare(receiver, std::chrono::milliseconds(2000));
    }
    state.counters["poll_interval_us"] = static_cast<double>(interval.count());
    state.counters["idle_cpu_pct"] = 100 * share;
}
BENCHMARK(BM_IdleCpuClockedPort)
    ->Arg(250)
    ->Arg(brelo::kIdlePollInterval.count())
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The simulated device itself (SimPort with 1 us accesses, no receiver file).
void BM_IdleCpuSimPort(benchmark::State &state)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "brelo-receive-bench-XXXXXX").string();
    const std::filesystem::path folder = ::mkdtemp(pattern.data());
    double share = 0;
    for (auto _ : state) {
        std::string error;
        std::optional<brelo::SimPort> sim = brelo::SimPort::open(folder, 1, {kAccess, kAccess}, error);
        if (!sim) {
            state.SkipWithError(error.c_str());
            break;
        }
        brelo::PortPressReceiver<brelo::SimPort> receiver(std::move(*sim));
        share = idleShare(receiver, std::chrono::milliseconds(2000));
    }
    std::filesystem::remove_all(folder);
    state.counters["poll_interval_us"] = static_cast<double>(brelo::kIdlePollInterval.count());
    state.counters["idle_cpu_pct"] = 100 * share;
}
BENCHMARK(BM_IdleCpuSimPort)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The simulated device's receiver: waits on incoming/ with inotify.
void BM_IdleCpuSimIncoming(benchmark::State &state)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "brelo-receive-bench-XXXXXX").string();
    const std::filesystem::path folder = ::mkdtemp(pattern.data());
    double share = 0;
    for (auto _ : state) {
        std::string error;
        std::unique_ptr<brelo::SimReceiver> receiver = brelo::SimReceiver::open(folder, error);
        if (!receiver) {
            state.SkipWithError(error.c_str());
            break;
        }
        share = idleShare(*receiver, std::chrono::milliseconds(2000));
    }
    std::filesystem::remove_all(folder);
    state.counters["idle_cpu_pct"] = 100 * share;
}
BENCHMARK(BM_IdleCpuSimIncoming)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A kernel IR device (an emulated /dev/lirc0 that never sends): waits in
// poll. The whole process counts, umockdev's own threads with it.
void BM_IdleCpuLircDevice(benchmark::State &state)
{
    brelo::testing::EmulatedDevices devices;
    devices.add("lirc0", "61:0", [](unsigned long request, std::uint32_t &value) {
        switch (request) {
        case LIRC_GET_FEATURES:
            value = LIRC_CAN_REC_MODE2;
            return 0;
        case LIRC_SET_REC_MODE:
            return value == LIRC_MODE_MODE2 ? 0 : EINVAL;
        default:
            return ENOTTY;
        }
    });
    double share = 0;
    for (auto _ : state) {
        std::string error;
        std::unique_ptr<brelo::PressReceiver> receiver = brelo::openLircPressReceiver("/dev/lirc0", error);
        if (!receiver) {
            state.SkipWithError(error.c_str());
            break;
        }
        share = idleShare(*receiver, std::chrono::milliseconds(2000));
    }
    state.counters["idle_cpu_pct"] = 100 * share;
}
BENCHMARK(BM_IdleCpuLircDevice)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The benchmark's own clock (the tests' fake clock, read at no cost): reads
// take 1 us of it, sleeps what this machine's real sleeps of the interval took.
using VirtualClock = brelo::testing::FakeClock;

struct VirtualTimebase
{
    using Clock = VirtualClock;
    static inline std::vector<std::int64_t> sleepsNs; // measured
    static inline std::mt19937 pick{7};
    static Clock::time_point now() { return Clock::now(); }
    static void sleepFor(std::chrono::microseconds)
    {
        VirtualClock::nowNs += sleepsNs[std::uniform_int_distribution<std::size_t>(0, sleepsNs.size() - 1)(pick)];
    }
};

std::vector<std::int64_t> measureSleeps(std::chrono::microseconds interval, std::size_t count)
{
    std::vector<std::int64_t> sleeps;
    for (std::size_t i = 0; i < count; ++i) {
        const auto before = Clock::now();
        std::this_thread::sleep_for(interval);
        sleeps.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - before).count());
    }
    return sleeps;
}

struct VirtualPort
{
    std::int64_t startNs = 0;
    std::vector<std::uint32_t> durationsUs;
    std::size_t cursor = 0;
    std::int64_t cursorStartNs = -1;

    std::uint8_t readStatus()
    {
        VirtualClock::nowNs += kAccess.count();
        const std::int64_t now = VirtualClock::nowNs;
        if (cursorStartNs < 0) {
            cursorStartNs = startNs;
        }
        if (now < startNs) {
            return brelo::kReceiverMask;
        }
        while (cursor < durationsUs.size() && now >= cursorStartNs + std::int64_t{durationsUs[cursor]} * 1000) {
            cursorStartNs += std::int64_t{durationsUs[cursor]} * 1000;
            ++cursor;
        }
        return cursor < durationsUs.size() && cursor % 2 == 0 ? 0 : brelo::kReceiverMask;
    }
    void writeData(std::uint8_t) {}
};

struct Sent
{
    const char *name;
    Protocol protocol;
    std::uint32_t addressMask;
    std::uint32_t commandMask;
};

constexpr Sent kSent[] = {{"nec", Protocol::Nec, 0xFF, 0xFF},
                          {"rc5", Protocol::Rc5, 0x1F, 0x7F},
                          {"rc6", Protocol::Rc6, 0xFF, 0xFF},
                          {"sirc", Protocol::Sirc12, 0x1F, 0x7F}};

int pressesPerProtocol()
{
    const char *text = std::getenv("BRELO_BENCH_PRESSES");
    const int n = text == nullptr ? 0 : std::atoi(text);
    return n > 0 ? n : 1000;
}

bool sameCode(const brelo::signal::DecodeResult &decoded, Protocol protocol, std::uint32_t address,
              std::uint32_t command)
{
    return decoded.protocol == protocol && decoded.address == address && decoded.command == command;
}

// Sends `presses` presses of each protocol through a receiver made by
// `listen(frame, phaseUs)`, which returns the burst it heard, and counts per
// protocol those decoded right from the first mark's middle estimate alone
// (<p>_middle_pct) and with the first mark tried over its window, as brelod
// names presses (<p>_named_pct); wrong_codes counts presses that read as
// another code of a known protocol (must stay 0). The first mark's window
// (the poll's read-to-read time around the first edge) is reported as
// gap_p50_us / gap_p99_us / gap_max_us and gaps_over_2x_pct (the share of
// presses whose gap was more than twice the interval). BRELO_BENCH_MISSES=1
// prints every press not named right: its gap, its first mark as sent and
// as heard, and what it read as.
template<class Listen>
void countNamed(benchmark::State &state, int presses, std::chrono::microseconds interval, Listen listen)
{
    std::mt19937 random(29);
    std::uniform_int_distribution<int> phaseUs(0, 2000);
    const bool showMisses = std::getenv("BRELO_BENCH_MISSES") != nullptr;
    double worstShare = 1;
    int wrong = 0;
    std::vector<std::uint32_t> gaps;
    for (const Sent &sent : kSent) {
        int middleRight = 0;
        int named = 0;
        for (int i = 0; i < presses; ++i) {
            const std::uint32_t address = random() & sent.addressMask;
            const std::uint32_t command = random() & sent.commandMask;
            const bool toggle = brelo::signal::hasToggleBit(sent.protocol) && (random() & 1) != 0;
            const std::vector<std::uint32_t> frame
                = brelo::signal::encodeFrame(sent.protocol, address, command, toggle);
            const std::optional<brelo::ReceivedBurst> burst = listen(frame, phaseUs(random));
            if (!burst) {
                if (showMisses) {
                    std::fprintf(stderr, "%s: nothing heard\n", sent.name);
                }
                continue;
            }
            gaps.push_back(burst->firstMarkSpreadUs);
            middleRight += sameCode(brelo::signal::decodeFrame(burst->durationsUs), sent.protocol, address, command);
            const brelo::signal::DecodeResult decoded
                = brelo::signal::decodeWithFirstMarkWithin(burst->durationsUs, burst->firstMarkSpreadUs).decoded;
            if (sameCode(decoded, sent.protocol, address, command)) {
                ++named;
                continue;
            }
            const bool known = decoded.protocol != Protocol::Raw && decoded.protocol != Protocol::PulseDistance
                               && decoded.protocol != Protocol::PulseWidth && decoded.protocol != Protocol::MultiLevel;
            wrong += known;
            if (showMisses) {
                std::fprintf(stderr, "%s: gap %u us, first mark sent %u heard %u, %zu of %zu durations, read as %s\n",
                             sent.name, burst->firstMarkSpreadUs, frame[0], burst->durationsUs[0],
                             burst->durationsUs.size(), frame.size(),
                             brelo::signal::protocolName(decoded.protocol).c_str());
                for (auto d : frame)
                    std::fprintf(stderr, " %u", d);
                std::fprintf(stderr, "\n");
                for (auto d : burst->durationsUs)
                    std::fprintf(stderr, " %u", d);
                std::fprintf(stderr, "\n");
            }
        }
        const double share = static_cast<double>(named) / presses;
        worstShare = std::min(worstShare, share);
        state.counters[std::string(sent.name) + "_middle_pct"] = 100.0 * middleRight / presses;
        state.counters[std::string(sent.name) + "_named_pct"] = 100 * share;
    }
    state.counters["presses_per_protocol"] = presses;
    state.counters["worst_named_pct"] = 100 * worstShare;
    state.counters["wrong_codes"] = wrong;
    if (!gaps.empty()) {
        std::sort(gaps.begin(), gaps.end());
        const auto over = static_cast<double>(
            gaps.end() - std::upper_bound(gaps.begin(), gaps.end(), 2 * static_cast<std::uint32_t>(interval.count())));
        state.counters["gap_p50_us"] = gaps[gaps.size() / 2];
        state.counters["gap_p99_us"] = gaps[gaps.size() * 99 / 100];
        state.counters["gap_max_us"] = gaps.back();
        state.counters["gaps_over_2x_pct"] = 100 * over / static_cast<double>(gaps.size());
    }
}

void BM_PressesDecoded(benchmark::State &state)
{
    const std::chrono::microseconds interval(state.range(0));
    for (auto _ : state) {
        VirtualTimebase::sleepsNs = measureSleeps(interval, 2000);
        const std::int64_t longestSleepNs
            = *std::max_element(VirtualTimebase::sleepsNs.begin(), VirtualTimebase::sleepsNs.end());
        countNamed(state, pressesPerProtocol(), interval, [&](const std::vector<std::uint32_t> &frame, int phaseUs) {
            // The press comes once the receiver is polling: even after its
            // longest sleep it has seen the line dark, as it has when it
            // has been listening for long.
            VirtualClock::nowNs = 0;
            brelo::PortPressReceiver<VirtualPort, VirtualTimebase> receiver(
                VirtualPort{longestSleepNs + 10'000'000 + phaseUs * 1000, frame}, interval);
            std::string error;
            return receiver.next(20'000, {}, error);
        });
    }
    std::vector<std::int64_t> sorted = VirtualTimebase::sleepsNs;
    std::sort(sorted.begin(), sorted.end());
    state.counters["poll_interval_us"] = static_cast<double>(interval.count());
    state.counters["sleep_median_us"] = static_cast<double>(sorted[sorted.size() / 2]) / 1000;
    state.counters["sleep_p99_us"] = static_cast<double>(sorted[sorted.size() * 99 / 100]) / 1000;
    // A press starts within a sleep with a chance as large as the sleep is
    // long: the share of time in sleeps over twice the interval (the thread
    // kept from the CPU) bounds what a poll can decode.
    double all = 0;
    double stalled = 0;
    for (const std::int64_t ns : sorted) {
        all += static_cast<double>(ns);
        stalled += ns > 2 * std::chrono::nanoseconds(interval).count() ? static_cast<double>(ns) : 0;
    }
    state.counters["stalled_time_pct"] = 100 * stalled / all;
}
BENCHMARK(BM_PressesDecoded)
    ->Arg(250)
    ->Arg(brelo::kIdlePollInterval.count())
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PressesDecodedRealTime(benchmark::State &state)
{
    const std::chrono::microseconds interval(state.range(0));
    for (auto _ : state) {
        countNamed(state, std::max(1, pressesPerProtocol() / 10), interval,
                   [&](const std::vector<std::uint32_t> &frame, int phaseUs) {
                       // Late enough that the receiver has seen the line dark
                       // (a press at its first read would be left out, as IR
                       // already there when it opens).
                       ClockedPort port{
                           Clock::now() + std::chrono::milliseconds(30) + std::chrono::microseconds(phaseUs), frame};
                       // As on ppdev and direct I/O: full-rate reading under real-time scheduling.
                       brelo::PortPressReceiver<ClockedPort> receiver(std::move(port), interval, true);
                       std::string error;
                       return receiver.next(20'000, {}, error);
                   });
    }
    state.counters["poll_interval_us"] = static_cast<double>(interval.count());
}
BENCHMARK(BM_PressesDecodedRealTime)
    ->Arg(brelo::kIdlePollInterval.count())
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The emulated kernel device exists only for a program that runs with
    // umockdev's preload library.
    const char *preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::strstr(preload, "libumockdev-preload") == nullptr) {
        setenv("LD_PRELOAD", "libumockdev-preload.so.0", 1);
        execv("/proc/self/exe", argv);
        std::perror("cannot run again with libumockdev-preload.so.0");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
