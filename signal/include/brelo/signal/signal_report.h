// Everything a viewer shows of one signal file, in one call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brelo/signal/analysis.h"
#include "brelo/signal/protocols.h"
#include "brelo/signal/signal_file.h"

namespace brelo::signal {

struct Inspection
{
    LoadedSignal signal;                    // bytes and sample period (with where it came from)
    Analysis analysis;                      // carrier, marks and spaces in samples, frames
    std::vector<std::uint32_t> durationsUs; // analysis.durations in microseconds
    SignalDecode decode;                    // one result per frame, and the code they carry
};

// Analyses and decodes a loaded signal.
Inspection inspect(LoadedSignal signal);

// Loads path (and its timing file; givenPeriodUs overrides it) and inspects it.
// Returns nullopt and sets *error when the file cannot be read.
std::optional<Inspection> inspectSignalFile(const std::string &path, std::optional<double> givenPeriodUs,
                                            std::string *error);

} // namespace brelo::signal
