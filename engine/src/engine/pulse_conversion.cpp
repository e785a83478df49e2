#include "engine/pulse_conversion.h"

#include <cmath>
#include <cstring>
#include <span>

#include "brelo/formats/signal_file.h"
#include "brelo/signal/analysis.h"
#include "brelo/signal/protocols.h"

namespace brelo {

namespace {

// The usual carrier of the first frame that decodes as a known protocol.
double protocolCarrierHz(const signal::Analysis &analysis)
{
    for (const signal::Frame &frame : analysis.frames) {
        const std::vector<std::uint32_t> us
            = signal::samplesToMicroseconds(analysis.frameDurations(frame), analysis.samplePeriodUs);
        const double hz = signal::nominalCarrierHz(signal::decodeFrame(us).protocol);
        if (hz > 0) {
            return hz;
        }
    }
    return 0;
}

} // namespace

PulseTrain pulsesFromSamples(const std::uint8_t *samples, std::size_t bytes, double samplePeriodUs, double carrierHz)
{
    PulseTrain train;
    const signal::Analysis analysis
        = signal::analyze(signal::SampleView(std::span<const std::uint8_t>(samples, bytes)), samplePeriodUs);
    train.durationsUs = signal::samplesToMicroseconds(analysis.durations, samplePeriodUs);
    // Each run folded away as noise costs the signal one mark: a short mark
    // goes, or a short space joins the marks either side.
    train.marksDropped = analysis.glitchesRemoved;
    // Rounding may shrink a one-sample run of a very short period to nothing;
    // a device refuses a zero duration.
    for (std::uint32_t &us : train.durationsUs) {
        us = us == 0 ? 1 : us;
    }
    if (analysis.carrier.present) {
        train.demodulated = true;
        train.carrierHz = analysis.carrier.frequencyHz;
        train.dutyCycle = analysis.carrier.dutyCycle;
    } else if (carrierHz > 0) {
        train.carrierHz = carrierHz;
    } else if (const double hz = protocolCarrierHz(analysis); hz > 0) {
        train.carrierHz = hz;
    } else {
        train.carrierHz = kFallbackCarrierHz;
    }
    return train;
}

PulseTrain pulsesFromSampleRange(const std::uint8_t *samples, std::size_t beginSample, std::size_t endSample,
                                 double samplePeriodUs, double carrierHz)
{
    const std::size_t count = endSample > beginSample ? endSample - beginSample : 0;
    std::vector<std::uint8_t> part((count + 7) / 8, 0);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = beginSample + k;
        if (formats::sampleAt(samples, i)) {
            formats::setSample(part.data(), k);
        }
    }
    return pulsesFromSamples(part.data(), part.size(), samplePeriodUs, carrierHz);
}

SamplePacker::SamplePacker(std::uint8_t *buffer, std::size_t capacityBytes, double samplePeriodUs)
    : buffer_(buffer), capacitySamples_(capacityBytes * 8), samplePeriodUs_(samplePeriodUs)
{
    std::memset(buffer_, 0, capacityBytes);
}

bool SamplePacker::append(bool ir, std::uint64_t us)
{
    totalUs_ += us;
    const double end = std::round(static_cast<double>(totalUs_) / samplePeriodUs_);
    const std::size_t stop
        = end >= static_cast<double>(capacitySamples_) ? capacitySamples_ : static_cast<std::size_t>(end);
    if (ir) {
        for (std::size_t i = written_; i < stop; ++i) {
            formats::setSample(buffer_, i);
        }
    }
    if (stop > written_) {
        written_ = stop;
    }
    return !full();
}

} // namespace brelo
