// Cost per sample of the record loop and the play loop on an in-memory port;
// replay on a port of another speed, free-running and paced; the conversions
// between samples and the durations of a kernel IR device.
//
// The record and play loops must cost the same for a signal to play back at
// the speed it was recorded; the "emit/capture" counter of the ratio
// benchmark shows how close they are (1.0 is ideal). Each loop benchmark
// fails unless its loop made one port access per sample.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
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

// The two registers of the in-memory port. Their address escapes (see
// MemoryPort), so the compiler must assume that something else sees every
// access, as it must for a real port's registers; were they members of a
// local port object, GCC would drop every store and read of the loops.
volatile std::uint8_t gRegisters[2];

// What the data register holds until a loop writes it: neither value a play
// loop writes.
constexpr std::uint8_t kUnwritten = 0xA5;

// A port whose registers are two bytes of memory. It counts its accesses,
// and the benchmark sets the status register and reads the data register
// around the loops, so that it can tell the loop made one access per sample
// and that those accesses reached the registers.
class MemoryPort
{
public:
    MemoryPort()
    {
        volatile std::uint8_t *registers = gRegisters;
        benchmark::DoNotOptimize(registers);
        status_ = registers;
        data_ = registers + 1;
        *data_ = kUnwritten;
    }

    std::uint8_t readStatus()
    {
        ++accesses_;
        return *status_;
    }
    void writeData(std::uint8_t value)
    {
        ++accesses_;
        *data_ = value;
    }

    // The receiver as the next reads see it.
    void showReceiver(bool ir) { *status_ = ir ? 0 : brelo::kReceiverMask; }
    std::uint8_t dataRegister() const { return *data_; }
    std::uint64_t accesses() const { return accesses_; }

private:
    volatile std::uint8_t *status_ = nullptr;
    volatile std::uint8_t *data_ = nullptr;
    std::uint64_t accesses_ = 0;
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

// Fails the benchmark unless the loop made exactly one port access per
// sample of every pass and those accesses reached the registers (`seen`): a
// loop that skips its port accesses times nothing.
bool didItsWork(benchmark::State &state, const char *loop, const MemoryPort &port, bool seen)
{
    const auto expected = static_cast<std::uint64_t>(static_cast<double>(state.iterations()) * kSamplesPerPass);
    std::string problem;
    if (port.accesses() != expected) {
        problem = std::to_string(port.accesses()) + " port accesses for " + std::to_string(expected)
                  + " samples; the loop must make one per sample";
    } else if (!seen) {
        problem = "the registers show no trace of the loop's accesses; the compiler dropped them";
    } else {
        return true;
    }
    state.SkipWithError((std::string(loop) + ": " + problem).c_str());
    return false;
}

// One capture pass with the receiver dark or lit throughout; true when every
// sample shows it.
inline __attribute__((always_inline)) bool capturePass(MemoryPort &port, std::vector<std::uint8_t> &samples, bool ir)
{
    port.showReceiver(ir);
    brelo::captureLoop(port, samples.data(), samples.size());
    benchmark::DoNotOptimize(samples.data());
    benchmark::ClobberMemory();
    const std::uint8_t expected = ir ? 0xFF : 0x00;
    return samples.front() == expected && samples.back() == expected;
}

// Whether the data register holds what the play loop wrote last.
bool showsLastWrite(const MemoryPort &port, const std::vector<std::uint8_t> &samples)
{
    return port.dataRegister() == ((samples.back() & 1) != 0 ? brelo::kEmitterOn : brelo::kAllOff);
}

void setPerSample(benchmark::State &state)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * kSamplesPerPass));
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSamplesPerPass,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CaptureLoop(benchmark::State &state)
{
    std::vector<std::uint8_t> samples(brelo::kSampleBufferBytes);
    MemoryPort port;
    bool seen = true;
    bool ir = false;
    for (auto _ : state) {
        seen = capturePass(port, samples, ir) && seen;
        ir = !ir;
    }
    if (didItsWork(state, "capture", port, seen)) {
        setPerSample(state);
    }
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
    if (didItsWork(state, "emit", port, showsLastWrite(port, samples))) {
        setPerSample(state);
    }
}
BENCHMARK(BM_EmitLoop)->Unit(benchmark::kMicrosecond);

// Both loops timed alternately in one run, on the thread's CPU clock, so that
// both see the same machine state even on a busy machine; reports each one's
// cost per sample and their ratio.
void BM_EmitToCaptureRatio(benchmark::State &state)
{
    const std::vector<std::uint8_t> signal = signalBytes();
    std::vector<std::uint8_t> recorded(brelo::kSampleBufferBytes);
    MemoryPort capturePort;
    MemoryPort emitPort;
    double capture = 0;
    double emit = 0;
    bool seen = true;
    bool ir = false;
    for (auto _ : state) {
        const double start = threadCpuNanoseconds();
        seen = capturePass(capturePort, recorded, ir) && seen;
        const double middle = threadCpuNanoseconds();
        brelo::emitLoop(emitPort, signal.data(), signal.size());
        benchmark::ClobberMemory();
        const double end = threadCpuNanoseconds();
        capture += middle - start;
        emit += end - middle;
        ir = !ir;
    }
    if (!didItsWork(state, "capture", capturePort, seen)
        || !didItsWork(state, "emit", emitPort, showsLastWrite(emitPort, signal))) {
        return;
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

// A private folder for the simulated device's files, removed with all it
// holds: a fixed name in a shared folder could be someone else's file or a
// link planted there.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "brelo-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ignored);
        }
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    // Empty when no folder could be made.
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

const RecordedSignal &recordedSignal()
{
    static const RecordedSignal recorded = [] {
        RecordedSignal signal;
        const ScratchFolder folder;
        if (folder.path().empty()) {
            return signal;
        }
        // A dark sample, then the benchmark signal as the receiver sees it.
        std::vector<std::uint8_t> receiver{0x00};
        const std::vector<std::uint8_t> bytes = signalBytes();
        receiver.insert(receiver.end(), bytes.begin(), bytes.end());
        receiver[1] |= 0x80;
        if (FILE *out = std::fopen((folder.path() / "receiver.blc").c_str(), "wb")) {
            std::fwrite(receiver.data(), 1, receiver.size(), out);
            std::fclose(out);
        }
        std::string error;
        std::optional<brelo::SimPort> port
            = brelo::SimPort::open(folder.path(), 1, {kRecordReadNs, kRecordReadNs}, error);
        if (port) {
            const brelo::CaptureResult result
                = brelo::CaptureSamples(*port, signal.samples.data(), std::chrono::seconds(10), false);
            signal.periodUs = result.samplePeriodUs;
            signal.durationUs = result.samplePeriodUs * kSamplesPerPass;
        }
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
    const ScratchFolder folder;
    std::string error;
    std::optional<brelo::SimPort> port = folder.path().empty()
                                             ? std::optional<brelo::SimPort>()
                                             : brelo::SimPort::open(folder.path(), 1, {writeCost, writeCost}, error);
    if (!port) {
        state.SkipWithError(("cannot open the simulated device in a temporary folder: " + error).c_str());
        return;
    }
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
    port.reset(); // closes its log before the folder goes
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
