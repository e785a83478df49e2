#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace brelo::signal {
struct Inspection;
}

// A two-level trace: the level flips at each edge. Times are sample indexes
// from the start of the recording.
struct WaveformTrace
{
    bool startsHigh = false;          // level before the first edge
    std::vector<std::uint64_t> edges; // ascending, each < the content's totalSamples

    // Level (true = IR) during sample `sample`.
    bool levelAt(std::uint64_t sample) const;
    // Index of the first edge after `sample` (edges.size() when none).
    std::size_t firstEdgeAfter(std::uint64_t sample) const;
};

// One frame of the signal, samples [firstSample, endSample), and what it decodes to.
struct WaveformFrame
{
    std::uint64_t firstSample = 0;
    std::uint64_t endSample = 0;
    QString protocol; // short form: "NEC 0x04/0x08", "NEC repeat", "raw"
};

// What the waveform view draws of one recording.
struct WaveformContent
{
    double samplePeriodUs = 1.0;
    std::uint64_t totalSamples = 0;
    WaveformTrace marks; // marks and spaces as read: carrier folded into marks, noise dropped
    WaveformTrace raw;   // every sample as recorded (carrier pulses and noise included)
    std::vector<WaveformFrame> frames;

    double totalUs() const { return static_cast<double>(totalSamples) * samplePeriodUs; }
};

WaveformContent waveformContentOf(const brelo::signal::Inspection &inspection);
