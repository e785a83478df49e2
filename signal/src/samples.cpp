#include "brelo/signal/samples.h"

namespace brelo::signal {

std::vector<Run> toRuns(SampleView samples)
{
    std::vector<Run> runs;
    const std::size_t count = samples.size();
    for (std::size_t i = 0; i < count; ++i) {
        const bool ir = samples.at(i);
        if (runs.empty() || runs.back().ir != ir)
            runs.push_back(Run{ir, 0});
        ++runs.back().samples;
    }
    return runs;
}

std::vector<std::uint8_t> packRuns(std::span<const Run> runs)
{
    std::uint64_t total = 0;
    for (const Run &run : runs)
        total += run.samples;
    std::vector<std::uint8_t> bytes((total + kSamplesPerByte - 1) / kSamplesPerByte, 0);
    std::uint64_t index = 0;
    for (const Run &run : runs) {
        if (run.ir) {
            for (std::uint64_t i = index; i < index + run.samples; ++i)
                bytes[i / kSamplesPerByte] |= static_cast<std::uint8_t>(0x80U >> (i % kSamplesPerByte));
        }
        index += run.samples;
    }
    return bytes;
}

} // namespace brelo::signal
