// Samples as the recorder stores them, and their run-length form.
#pragma once

#include "brelo/formats/signal_file.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brelo::signal {

// A signal file holds at most kMaxSignalBytes; anything after them is never played.
using formats::kMaxSamples;
using formats::kMaxSignalBytes;
using formats::kSamplesPerByte;

// Read-only view of packed samples: 8 per byte, earliest in bit 7, 1 = IR present.
// Does not own the bytes.
class SampleView
{
public:
    explicit SampleView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t size() const { return bytes_.size() * kSamplesPerByte; }
    bool at(std::size_t index) const { return formats::sampleAt(bytes_.data(), index); }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    std::span<const std::uint8_t> bytes_;
};

// A stretch of equal samples. Consecutive runs alternate in level.
struct Run
{
    bool ir = false;
    std::uint32_t samples = 0;
    friend bool operator==(const Run &, const Run &) = default;
};

// Run-length form of every sample in the view, silence before the first IR sample included.
std::vector<Run> toRuns(SampleView samples);

// Packs runs back into bytes; the last byte is padded with silence.
// The runs may exceed kMaxSamples; the caller checks the size it may store.
std::vector<std::uint8_t> packRuns(std::span<const Run> runs);

} // namespace brelo::signal
