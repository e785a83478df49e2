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
    for (const Frame &frame : result.analysis.frames)
        frames.push_back(decodeFrame(samplesToMicroseconds(result.analysis.frameDurations(frame), periodUs)));
    result.decode = summarizeFrames(std::move(frames));
    return result;
}

std::optional<Inspection> inspectSignalFile(const std::filesystem::path &path, std::optional<double> givenPeriodUs,
                                            std::string *error)
{
    auto loaded = loadSignalFile(path, givenPeriodUs, error);
    if (!loaded)
        return std::nullopt;
    return inspect(std::move(*loaded));
}

} // namespace brelo::signal
