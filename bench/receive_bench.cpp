// Listening on the parallel port at a real port's speed (each status read
// takes 1 us, as BRELO_SIM_ACCESS_NS=1000 makes the simulated port do):
//   idle CPU   process CPU time over wall time while no IR comes, as a share
//              of one core, at several poll intervals (goal: at most 3 % at
//              the chosen one)
//   decoded    the share of NEC, RC5, RC6 and SIRC presses, made with the
//              signal library's encoders at a random phase against the poll,
//              that decode to their protocol, address and command (goal: at
//              least 99 % at the chosen interval), twice:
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

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "brelo/signal/protocols.h"
#include "engine/port_press_receiver.h"
#include "engine/sim_port.h"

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

// The benchmark's own clock: reads take 1 us of it, sleeps what this
// machine's real sleeps of the interval took.
struct VirtualClock
{
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<VirtualClock>;
    static constexpr bool is_steady = true;
    static inline std::int64_t nowNs = 0;
    static time_point now() { return time_point(duration(nowNs)); }
};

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

// Sends `presses` presses of each protocol through a receiver made by
// `listen(frame, phaseUs)`, which returns the burst it heard; counts those
// decoded right.
template<class Listen>
void countDecoded(benchmark::State &state, int presses, Listen listen)
{
    std::mt19937 random(29);
    std::uniform_int_distribution<int> phaseUs(0, 2000);
    double worstShare = 1;
    for (const Sent &sent : kSent) {
        int right = 0;
        for (int i = 0; i < presses; ++i) {
            const std::uint32_t address = random() & sent.addressMask;
            const std::uint32_t command = random() & sent.commandMask;
            const bool toggle = brelo::signal::hasToggleBit(sent.protocol) && (random() & 1) != 0;
            const std::vector<std::uint32_t> frame
                = brelo::signal::encodeFrame(sent.protocol, address, command, toggle);
            const std::optional<brelo::ReceivedBurst> burst = listen(frame, phaseUs(random));
            if (!burst) {
                continue;
            }
            const brelo::signal::DecodeResult decoded = brelo::signal::decodeFrame(burst->durationsUs);
            right += decoded.protocol == sent.protocol && decoded.address == address && decoded.command == command;
        }
        const double share = static_cast<double>(right) / presses;
        worstShare = std::min(worstShare, share);
        state.counters[std::string(sent.name) + "_decoded_pct"] = 100 * share;
    }
    state.counters["presses_per_protocol"] = presses;
    state.counters["worst_decoded_pct"] = 100 * worstShare;
}

void BM_PressesDecoded(benchmark::State &state)
{
    const std::chrono::microseconds interval(state.range(0));
    for (auto _ : state) {
        VirtualTimebase::sleepsNs = measureSleeps(interval, 2000);
        countDecoded(state, pressesPerProtocol(), [&](const std::vector<std::uint32_t> &frame, int phaseUs) {
            VirtualClock::nowNs = 0;
            brelo::PortPressReceiver<VirtualPort, VirtualTimebase> receiver(
                VirtualPort{10'000'000 + phaseUs * 1000, frame}, interval);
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
        countDecoded(state, std::max(1, pressesPerProtocol() / 10),
                     [&](const std::vector<std::uint32_t> &frame, int phaseUs) {
                         ClockedPort port{
                             Clock::now() + std::chrono::milliseconds(3) + std::chrono::microseconds(phaseUs), frame};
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

BENCHMARK_MAIN();
