#include "brelo/signal/capture_store.h"

#include "brelo/formats/timing_file.h"
#include "brelo/signal/signal_report.h"
#include "brelo/signal/toggle.h"

namespace brelo::signal {

namespace {

formats::TimingFile timingOf(const Capture &capture)
{
    formats::TimingFile timing{
        capture.samplePeriodUs, std::uint64_t{capture.bytes.size()} * formats::kSamplesPerByte, {}};
    if (capture.carrierHz > 0) {
        timing.carrierHz = capture.carrierHz;
    }
    // A code with a toggle bit is marked, so that every press of it sends the next toggle.
    LoadedSignal plain;
    plain.bytes = capture.bytes;
    plain.period = {capture.samplePeriodUs, PeriodSource::Measured};
    timing.toggle = toggleMarkFor(inspect(std::move(plain)).decode);
    return timing;
}

} // namespace

LoadedSignal loadedCapture(const Capture &capture)
{
    const formats::TimingFile timing = timingOf(capture);
    LoadedSignal loaded;
    loaded.bytes = capture.bytes;
    loaded.period = {capture.samplePeriodUs, PeriodSource::Measured};
    loaded.carrierHz = timing.carrierHz;
    loaded.toggle = timing.toggle;
    return loaded;
}

formats::SignalWriteStatus keepCapture(const std::string &path, const Capture &capture, std::string_view comment,
                                       std::string *error)
{
    return formats::replaceSignalFile(path, capture.bytes, formats::timingText(timingOf(capture), comment),
                                      formats::Existing::Replace, formats::TimingNeed::Optional, error);
}

} // namespace brelo::signal
