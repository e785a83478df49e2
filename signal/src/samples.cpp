#include "brelo/signal/samples.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace brelo::signal {

std::vector<Run> toRuns(SampleView samples)
{
    std::vector<Run> runs;
    // Room for the edges of a few frames from the start, rather than growing step by step.
    constexpr std::size_t kExpectedRuns = 256;
    runs.reserve(std::min(samples.bytes().size(), kExpectedRuns));
    const auto append = [&runs](bool ir, std::uint32_t count) {
        if (runs.empty() || runs.back().ir != ir)
            runs.push_back(Run{ir, 0});
        runs.back().samples += count;
    };
    // Whole bytes at a time: most of a signal lies inside long runs, where eight bytes
    // are compared at once; a byte with edges goes one run of equal bits at a time.
    const std::span<const std::uint8_t> bytes = samples.bytes();
    const std::size_t size = bytes.size();
    for (std::size_t i = 0; i < size;) {
        const std::uint8_t byte = bytes[i];
        if (byte == 0x00 || byte == 0xFF) {
            const std::uint64_t word = byte == 0 ? 0 : ~std::uint64_t{0};
            std::size_t end = i + 1;
            bool ended = false;
            for (std::uint64_t next = 0; end + sizeof next <= size; end += sizeof next) {
                std::memcpy(&next, bytes.data() + end, sizeof next);
                if (next != word) {
                    // The first byte that differs, from the word itself.
                    const std::uint64_t differ = next ^ word;
                    end += static_cast<std::size_t>(std::endian::native == std::endian::little
                                                        ? std::countr_zero(differ)
                                                        : std::countl_zero(differ))
                           / 8;
                    ended = true;
                    break;
                }
            }
            while (!ended && end < size && bytes[end] == byte)
                ++end;
            append(byte != 0, static_cast<std::uint32_t>((end - i) * kSamplesPerByte));
            i = end;
            continue;
        }
        std::uint8_t rest = byte;
        std::uint32_t left = kSamplesPerByte;
        while (left > 0) {
            const bool ir = (rest & 0x80U) != 0;
            const auto same
                = static_cast<std::uint32_t>(std::countl_zero(static_cast<std::uint8_t>(ir ? ~rest : rest)));
            const std::uint32_t count = same < left ? same : left;
            append(ir, count);
            rest = static_cast<std::uint8_t>(rest << count);
            left -= count;
        }
        ++i;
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
                formats::setSample(bytes.data(), i);
        }
        index += run.samples;
    }
    return bytes;
}

} // namespace brelo::signal
