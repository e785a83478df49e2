// A held button on the simulated device, its accesses taking a real port's microsecond:
// how closely repeat units keep the recorded frame period (start to start; goal: within
// 0.5 %), and how long after a stop request the emitter is off (goal: at most one frame
// period).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "brelo/signal/analysis.h"
#include "brelo/signal/protocols.h"
#include "brelo/signal/samples.h"
#include "engine/beam_engine.h"
#include "engine/hold_loop.h"
#include "engine/isolation.h"
#include "engine/sim_port.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSamplePeriodUs = 1.0; // the simulated port's access time
constexpr auto kAccess = std::chrono::nanoseconds(1000);

// A NEC press held for two repeats, recorded at the port's own period: it plays sample
// for sample, as on the port it was recorded on.
std::vector<std::uint8_t> necHeldPress()
{
    std::vector<std::uint32_t> us = brelo::signal::encodeFrame(brelo::signal::Protocol::Nec, 0x20, 0x10);
    const std::vector<std::uint32_t> repeat = brelo::signal::encodeFrame(brelo::signal::Protocol::NecRepeat, 0, 0);
    std::uint32_t last = 0;
    for (const std::uint32_t d : us) {
        last += d;
    }
    for (int i = 0; i < 2; ++i) {
        us.push_back(108000 - last);
        us.insert(us.end(), repeat.begin(), repeat.end());
        last = repeat[0] + repeat[1] + repeat[2];
    }
    const auto samples = brelo::signal::microsecondsToSamples(us, kSamplePeriodUs);
    return brelo::signal::packRuns(brelo::signal::durationsToRuns(samples.samples, kSamplePeriodUs, {}));
}

// The simulated port, noting when each frame's first sample is written (the loop plays
// them sample for sample: the lead, an off, then each unit and an off) and when the
// emitter was last switched off.
struct StampingPort
{
    StampingPort(brelo::SimPort &port, const brelo::HoldPlan &plan)
        : sim(port), leadWrites(plan.leadEnd - plan.leadBegin + 1), unitWrites(plan.unitEnd - plan.unitBegin + 1)
    {}

    brelo::SimPort &sim;
    std::size_t leadWrites;
    std::size_t unitWrites;
    std::size_t writes = 0;
    std::vector<Clock::time_point> frameStarts;
    Clock::time_point lastOff{};

    std::uint8_t readStatus() { return sim.readStatus(); }
    void writeData(std::uint8_t value)
    {
        // A frame starts with a mark; the off after the last unit is no frame.
        const bool frameStart = value == brelo::kEmitterOn
                                && (writes == 0 || (writes >= leadWrites && (writes - leadWrites) % unitWrites == 0));
        const auto now = Clock::now();
        sim.writeData(value);
        if (frameStart && frameStarts.size() < frameStarts.capacity()) {
            frameStarts.push_back(now);
        }
        if (value == brelo::kAllOff) {
            lastOff = now;
        }
        ++writes;
    }
};

struct HeldRun
{
    std::vector<Clock::time_point> frameStarts;
    Clock::time_point stopAt;
    Clock::time_point offAt;
};

// Holds the press on a fresh simulated device, with a stop request from another thread
// after stopAfter.
HeldRun hold(const std::vector<std::uint8_t> &press, const brelo::HoldPlan &plan, std::chrono::milliseconds stopAfter)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "brelo-hold-bench-XXXXXX").string();
    const std::filesystem::path folder = ::mkdtemp(pattern.data());
    std::string error;
    std::optional<brelo::SimPort> sim = brelo::SimPort::open(folder, 1, {kAccess, kAccess}, error);
    if (!sim) {
        std::filesystem::remove_all(folder);
        return {};
    }
    StampingPort port(*sim, plan);
    port.frameStarts.reserve(1000);
    std::atomic<bool> stop{false};
    HeldRun run;
    std::thread releaser([&] {
        std::this_thread::sleep_for(stopAfter);
        run.stopAt = Clock::now();
        stop.store(true);
    });
    {
        // As on a real port: real-time priority on one CPU where the process may have it,
        // so that a busy machine does not take the CPU in the middle of a frame or a gap.
        brelo::RealtimeSection section(true);
        brelo::holdLoop(
            port, press.data(), plan, kSamplePeriodUs, false, [&] { return stop.load(); },
            [] {
                const timespec rest{0, std::chrono::nanoseconds(brelo::kGapRest).count()};
                ::nanosleep(&rest, nullptr);
            });
        port.writeData(brelo::kAllOff);
    }
    releaser.join();
    sim->flush(error);
    std::filesystem::remove_all(folder);
    run.frameStarts = std::move(port.frameStarts);
    run.offAt = port.lastOff;
    return run;
}

void BM_HoldRepeatUnitPeriod(benchmark::State &state)
{
    const std::vector<std::uint8_t> press = necHeldPress();
    const brelo::HoldPlan plan = brelo::planHold(press.data(), press.size(), kSamplePeriodUs);
    const double recordedUs = plan.unitPeriodSamples * kSamplePeriodUs;
    double worst = 0;
    double sum = 0;
    std::size_t periods = 0;
    for (auto _ : state) {
        const HeldRun run = hold(press, plan, std::chrono::milliseconds(1100));
        // Start to start of the repeat units (the first start is the lead's).
        for (std::size_t i = 2; i < run.frameStarts.size(); ++i) {
            const double us
                = std::chrono::duration<double, std::micro>(run.frameStarts[i] - run.frameStarts[i - 1]).count();
            const double error = std::fabs(us - recordedUs) / recordedUs;
            worst = std::max(worst, error);
            sum += error;
            ++periods;
        }
    }
    state.counters["recorded_period_ms"] = recordedUs / 1000.0;
    state.counters["mean_error_pct"] = periods == 0 ? 0 : 100.0 * sum / static_cast<double>(periods);
    state.counters["worst_error_pct"] = 100.0 * worst;
    state.counters["periods"] = static_cast<double>(periods);
}
BENCHMARK(BM_HoldRepeatUnitPeriod)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HoldStopToEmitterOff(benchmark::State &state)
{
    const std::vector<std::uint8_t> press = necHeldPress();
    const brelo::HoldPlan plan = brelo::planHold(press.data(), press.size(), kSamplePeriodUs);
    const double periodUs = plan.unitPeriodSamples * kSamplePeriodUs;
    double worst = 0;
    int iteration = 0;
    for (auto _ : state) {
        // Stops that land in every part of a frame period: in the lead, in units, in gaps.
        const auto stopAfter = std::chrono::milliseconds(60 + 37 * (iteration++ % 9));
        const HeldRun run = hold(press, plan, stopAfter);
        const double us = std::chrono::duration<double, std::micro>(run.offAt - run.stopAt).count();
        worst = std::max(worst, us / periodUs);
    }
    state.counters["frame_period_ms"] = periodUs / 1000.0;
    state.counters["worst_stop_to_off_periods"] = worst;
}
BENCHMARK(BM_HoldStopToEmitterOff)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
