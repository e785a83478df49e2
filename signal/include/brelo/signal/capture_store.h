// A recording as the recorder takes it, and how every program keeps one: the
// signal file and beside it the timing file (the measured period, the sample
// count, the carrier the receiver measured, the toggle mark of a code that has
// one), in place of the button's old ones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brelo/formats/signal_file.h"
#include "brelo/signal/signal_file.h"

namespace brelo::signal {

struct Capture
{
    std::vector<std::uint8_t> bytes; // samples, eight a byte; at most kMaxSignalBytes
    double samplePeriodUs = 0;       // measured over the whole recording
    double carrierHz = 0;            // as the receiver measured it; 0 when it measures none
};

// The capture as its kept files load (loadSignalFile): the measured period,
// the carrier when there is one, and the toggle mark of its code.
LoadedSignal loadedCapture(const Capture &capture);

// Writes the capture to path and its timing file beside it (comment heads the
// timing file), replacing both whole or leaving them as they were
// (formats::replaceSignalFile, TimingNeed::Optional: a recording is worth
// more than its timing). Written, SignalOnly or Failed, with *error saying why.
formats::SignalWriteStatus keepCapture(const std::string &path, const Capture &capture, std::string_view comment,
                                       std::string *error);

} // namespace brelo::signal
