// Cost per sample of the record loop and the play loop on an in-memory port.
// Both must cost the same for a signal to play back at the speed it was
// recorded; the "emit/capture" counter of the ratio benchmark shows how close
// they are (1.0 is ideal).

#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdint>
#include <vector>

#include "engine/sample_loops.h"

namespace {

// A port whose registers are two bytes of memory: every access is one load
// or one store that the compiler must keep, as with a real register.
struct MemoryPort {
  volatile std::uint8_t status = 0;
  volatile std::uint8_t data = 0;

  std::uint8_t readStatus() { return status; }
  void writeData(std::uint8_t value) { data = value; }
};

std::vector<std::uint8_t> signalBytes() {
  std::vector<std::uint8_t> bytes(brelo::kSampleBufferBytes);
  std::uint32_t seed = 54321;
  for (auto& value : bytes) {
    seed = seed * 1103515245 + 12345;
    value = static_cast<std::uint8_t>(seed >> 16);
  }
  return bytes;
}

double threadCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

constexpr double kSamplesPerPass = brelo::kSampleBufferBytes * brelo::kSamplesPerByte;

void setPerSample(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSamplesPerPass));
  state.counters["ns_per_sample"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSamplesPerPass,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CaptureLoop(benchmark::State& state) {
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

void BM_EmitLoop(benchmark::State& state) {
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
void BM_EmitToCaptureRatio(benchmark::State& state) {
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

}  // namespace

BENCHMARK_MAIN();
