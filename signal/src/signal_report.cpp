#include "brelo/signal/signal_report.h"

#include "brelo/signal/samples.h"

namespace brelo::signal {

Inspection inspect(LoadedSignal signal)
{
    Inspection result;
    result.signal = std::move(signal);
    const double periodUs = result.signal.period.microseconds;
    result.analysis = analyze(SampleView(result.signal.bytes), periodUs);
    result.durationsUs = samplesToMicroseconds(result.analysis.durations, periodUs);
    std::vector<DecodeResult> frames;
    frames.reserve(result.analysis.frames.size());
    for (const Frame &frame : result.analysis.frames) {
        // A frame's times count from its own start, where rounding begins afresh. The first
        // frame starts with the signal: its times are the signal's, converted already.
        if (frame.first == 0)
            frames.push_back(decodeFrame(std::span<const std::uint32_t>(result.durationsUs).first(frame.count)));
        else
            frames.push_back(decodeFrame(samplesToMicroseconds(result.analysis.frameDurations(frame), periodUs)));
    }
    result.decode = summarizeFrames(std::move(frames));
    return result;
}

std::optional<Inspection> inspectSignalFile(const std::string &path, std::optional<double> givenPeriodUs,
                                            std::string *error)
{
    auto loaded = loadSignalFile(path, givenPeriodUs, error);
    if (!loaded)
        return std::nullopt;
    return inspect(std::move(*loaded));
}

} // namespace brelo::signal
