#pragma once

// Between the engine's one-bit samples and the pulse/space durations that a
// kernel IR device (/dev/lircN) sends and receives.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "brelo/signal/exchange_signal.h"

namespace brelo {

// What a device that sends durations needs to play a signal.
struct PulseTrain
{
    // Pulse, space, pulse, ..., pulse in microseconds, none of them 0; empty
    // for a signal without IR. Silence before the first and after the last
    // pulse is left out.
    std::vector<std::uint32_t> durationsUs;
    double carrierHz = 0;     // never 0 when durationsUs is not empty
    double dutyCycle = 0;     // IR-on share of a carrier cycle; 0 = the device's own
    bool demodulated = false; // the samples held the carrier itself
    // Marks of the samples too short at this period to be told from noise
    // (under signal::kGlitchMaxUs) and left out of durationsUs.
    std::size_t marksDropped = 0;

    std::size_t marks() const { return (durationsUs.size() + 1) / 2; }
    // More marks dropped than kept: the samples make no sense at this period,
    // so they were taken at another one (a 10 us recording read as 1 us
    // leaves only its longest mark). Sending what is left sends nonsense.
    bool lostMostOfTheSignal() const { return marksDropped > marks(); }
};

// Turns `bytes` bytes of samples taken every samplePeriodUs into a pulse
// train. A recording whose marks hold the carrier (as a receiver that does
// not demodulate captures it) is demodulated, and the carrier it shows is
// used; otherwise carrierHz when it is not 0, else the usual carrier of the
// protocol the signal decodes as, else kFallbackCarrierHz.
PulseTrain pulsesFromSamples(const std::uint8_t *samples, std::size_t bytes, double samplePeriodUs, double carrierHz);

// The same for samples [beginSample, endSample) of a buffer, a part of a recording (the
// lead or the repeat unit of a held press).
PulseTrain pulsesFromSampleRange(const std::uint8_t *samples, std::size_t beginSample, std::size_t endSample,
                                 double samplePeriodUs, double carrierHz);

// The carrier the signal library gives a demodulated signal wherever one is needed.
inline constexpr double kFallbackCarrierHz = signal::kDefaultCarrierHz;

// Writes pulse/space durations as samples, 8 a byte, earliest in bit 7,
// 1 = IR, into a caller's buffer taken at a fixed sample period. Each run
// ends at the rounded running total, so long recordings do not drift.
class SamplePacker
{
public:
    // Clears all capacityBytes of buffer (owned by the caller).
    SamplePacker(std::uint8_t *buffer, std::size_t capacityBytes, double samplePeriodUs);

    // Appends `us` microseconds of IR or of silence; what does not fit is
    // dropped. False once the buffer is full.
    bool append(bool ir, std::uint64_t us);

    bool full() const { return written_ == capacitySamples_; }
    std::size_t samples() const { return written_; }

private:
    std::uint8_t *buffer_;
    std::size_t capacitySamples_;
    double samplePeriodUs_;
    std::uint64_t totalUs_ = 0;
    std::size_t written_ = 0;
};

} // namespace brelo
