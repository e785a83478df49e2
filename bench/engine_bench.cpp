// Cost per sample of the record loop and the play loop on an in-memory port;
// replay on a port of another speed, free-running and paced; the conversions
// between samples and the durations of a kernel IR device.
//
// Cost per sample of the record loop and the play loop on an in-memory port.
// Both must cost the same for a signal to play back at the speed it was
// recorded; the "emit/capture" counter of the ratio benchmark shows how close
// they are (1.0 is ideal).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "brelo/signal/protocols.h"
#include "brelo/signal/samples.h"
#include "engine/pulse_conversion.h"
#include "engine/sample_loops.h"
#include "engine/sim_port.h"

namespace {

// A port whose registers are two bytes of memory: every access is one load
// or one store that the compiler must keep, as with a real register.
struct MemoryPort
{
    volatile std::uint8_t status = 0;
    volatile std::uint8_t data = 0;

    std::uint8_t readStatus() { return status; }
    void writeData(std::uint8_t value) { data = value; }
};

std::vector<std::uint8_t> signalBytes()
{
    std::vector<std::uint8_t> bytes(brelo::kSampleBufferBytes);
    std::uint32_t seed = 54321;
    for (auto &value : bytes) {
        seed = seed * 1103515245 + 12345;
        value = static_cast<std::uint8_t>(seed >> 16);
    }
    return bytes;
}

double threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

constexpr double kSamplesPerPass = brelo::kSampleBufferBytes * brelo::kSamplesPerByte;

void setPerSample(benchmark::State &state)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSamplesPerPass));
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSamplesPerPass,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CaptureLoop(benchmark::State &state)
{
    std::vector<std::uint8_t> samples(brelo::kSampleBufferBytes);
    MemoryPort port;
    for (auto _ : state) {
        brelo::captureLoop(port, samples.data(), samples.size());
        benchmark::DoNotOptimize(samples.data());
        benchmark::ClobberMemory();
    }
    setPerSample(state);
}
BENCHMARK(BM_CaptureLoop)->Unit(benchmark::kMicrosecond);

void BM_EmitLoop(benchmark::State &state)
{
    const std::vector<std::uint8_t> samples = signalBytes();
    MemoryPort port;
    for (auto _ : state) {
        brelo::emitLoop(port, samples.data(), samples.size());
        benchmark::ClobberMemory();
    }
    setPerSample(state);
}
BENCHMARK(BM_EmitLoop)->Unit(benchmark::kMicrosecond);

// Both loops timed alternately in one run, on the thread's CPU clock, so that
// both see the same machine state even on a busy machine; reports each one's
// cost per sample and their ratio.
void BM_EmitToCaptureRatio(benchmark::State &state)
{
    const std::vector<std::uint8_t> signal = signalBytes();
    std::vector<std::uint8_t> recorded(brelo::kSampleBufferBytes);
    MemoryPort port;
    double capture = 0;
    double emit = 0;
    for (auto _ : state) {
        const double start = threadCpuNanoseconds();
        brelo::captureLoop(port, recorded.data(), recorded.size());
        benchmark::DoNotOptimize(recorded.data());
        benchmark::ClobberMemory();
        const double middle = threadCpuNanoseconds();
        brelo::emitLoop(port, signal.data(), signal.size());
        benchmark::ClobberMemory();
        const double end = threadCpuNanoseconds();
        capture += middle - start;
        emit += end - middle;
    }
    const double samples = static_cast<double>(state.iterations()) * kSamplesPerPass;
    state.counters["capture_ns_per_sample"] = capture / samples;
    state.counters["emit_ns_per_sample"] = emit / samples;
    state.counters["emit/capture"] = emit / capture;
}
BENCHMARK(BM_EmitToCaptureRatio)->Unit(benchmark::kMicrosecond);

// ---- faithful replay on a port whose accesses cost something else

// A signal recorded on the simulated device with reads of kRecordReadNs, then
// played on it with writes of another cost, free-running (one sample per
// write, as without a timing file) and paced to the recorded period. The
// counter "deviation_%" is how much longer (+) or shorter (-) the replay
// lasts than the recording did. On a busy machine a replay may end late by
// the time the process waited for a CPU at its end; the median and minimum
// of the repetitions show the loop itself.
constexpr std::chrono::nanoseconds kRecordReadNs{1000};

struct RecordedSignal
{
    std::vector<std::uint8_t> samples = std::vector<std::uint8_t>(brelo::kSampleBufferBytes);
    double periodUs = 0;
    double durationUs = 0;
};

const RecordedSignal &recordedSignal()
{
    static const RecordedSignal recorded = [] {
        RecordedSignal signal;
        char folder[] = "/tmp/brelo-bench-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            return signal;
        }
        // A dark sample, then the benchmark signal as the receiver sees it.
        std::vector<std::uint8_t> receiver{0x00};
        const std::vector<std::uint8_t> bytes = signalBytes();
        receiver.insert(receiver.end(), bytes.begin(), bytes.end());
        receiver[1] |= 0x80;
        const std::string path = std::string(folder) + "/receiver.blc";
        if (FILE *out = std::fopen(path.c_str(), "wb")) {
            std::fwrite(receiver.data(), 1, receiver.size(), out);
            std::fclose(out);
        }
        std::string error;
        std::optional<brelo::SimPort> port = brelo::SimPort::open(folder, 1, {kRecordReadNs, kRecordReadNs}, error);
        if (port) {
            const brelo::CaptureResult result
                = brelo::CaptureSamples(*port, signal.samples.data(), std::chrono::seconds(10), false);
            signal.periodUs = result.samplePeriodUs;
            signal.durationUs = result.samplePeriodUs * kSamplesPerPass;
        }
        std::remove(path.c_str());
        ::rmdir(folder);
        return signal;
    }();
    return recorded;
}

void BM_ReplayOnAnotherPort(benchmark::State &state)
{
    const bool paced = state.range(0) != 0;
    const std::chrono::nanoseconds writeCost{state.range(1)};
    const RecordedSignal &recorded = recordedSignal();
    if (recorded.periodUs <= 0) {
        state.SkipWithError("the simulated recording failed");
        return;
    }
    std::string error;
    std::optional<brelo::SimPort> port = brelo::SimPort::open("/tmp", 1, {writeCost, writeCost}, error);
    double replayUs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (paced) {
            brelo::pacedEmitLoop(*port, recorded.samples.data(), recorded.samples.size(), recorded.periodUs);
        } else {
            brelo::emitLoop(*port, recorded.samples.data(), recorded.samples.size());
        }
        replayUs += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    }
    replayUs /= static_cast<double>(state.iterations());
    state.counters["recorded_ms"] = recorded.durationUs / 1000;
    state.counters["replay_ms"] = replayUs / 1000;
    state.counters["deviation_%"] = (replayUs - recorded.durationUs) / recorded.durationUs * 100;
}
BENCHMARK(BM_ReplayOnAnotherPort)
    ->ArgNames({"paced", "write_ns"})
    ->Args({0, 700})
    ->Args({1, 700})
    ->Args({0, 1400})
    ->Args({1, 1400})
    ->Iterations(1)
    ->Repetitions(7)
    ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// ---- conversions for kernel IR devices, on a full 50000-byte signal

// NEC frames with their repeats, sampled every 10 us, filling the buffer.
std::vector<std::uint8_t> irSignalBytes()
{
    std::vector<brelo::signal::Run> runs{{false, 50}};
    std::size_t samples = 50;
    std::uint32_t command = 0;
    while (samples < kSamplesPerPass) {
        for (const std::uint32_t us :
             brelo::signal::encodeFrame(brelo::signal::Protocol::Nec, 0x04, command++ & 0xFF)) {
            runs.push_back({runs.back().ir ? false : true, us / 10});
            samples += us / 10;
        }
        runs.push_back({false, 4000});
        samples += 4000;
    }
    std::vector<std::uint8_t> bytes = brelo::signal::packRuns(runs);
    bytes.resize(brelo::kSampleBufferBytes);
    return bytes;
}

void BM_SamplesToDurations(benchmark::State &state)
{
    const std::vector<std::uint8_t> bytes = irSignalBytes();
    std::size_t durations = 0;
    for (auto _ : state) {
        const brelo::PulseTrain train = brelo::pulsesFromSamples(bytes.data(), bytes.size(), 10, 0);
        durations = train.durationsUs.size();
        benchmark::DoNotOptimize(train.durationsUs.data());
    }
    state.counters["durations"] = static_cast<double>(durations);
}
BENCHMARK(BM_SamplesToDurations)->Unit(benchmark::kMillisecond);

void BM_DurationsToSamples(benchmark::State &state)
{
    const std::vector<std::uint8_t> bytes = irSignalBytes();
    const std::vector<std::uint32_t> durations
        = brelo::pulsesFromSamples(bytes.data(), bytes.size(), 10, 0).durationsUs;
    std::vector<std::uint8_t> samples(brelo::kSampleBufferBytes);
    for (auto _ : state) {
        brelo::SamplePacker packer(samples.data(), samples.size(), 10);
        for (std::size_t i = 0; i < durations.size() && packer.append(i % 2 == 0, durations[i]); ++i) {}
        benchmark::DoNotOptimize(samples.data());
    }
    state.counters["durations"] = static_cast<double>(durations.size());
}
BENCHMARK(BM_DurationsToSamples)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
