// Signal files (.blc) with the sample period their timing files give, for the signal
// tools and the desktop program. The files' layout and the timing text live in
// brelo/formats/signal_file.h and brelo/formats/timing_file.h.
#pragma once

#include "brelo/formats/timing_file.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brelo::signal {

// Where a sample period came from. Only a measured period gives true times;
// the others make every time shown an estimate.
enum class PeriodSource {
    Measured, // the timing file written with the recording
    Given,    // the user named it
    Assumed,  // neither: kAssumedSamplePeriodUs
};

// What the tools use when a recording has no timing file and the user named no period:
// one status-register read of a parallel port on a typical PC bus takes about a microsecond.
inline constexpr double kAssumedSamplePeriodUs = 1.0;
// The timing file's limits and rules live with its format.
using formats::isUsableSamplePeriod;
using formats::kMaxSamplePeriodUs;
using formats::kMinSamplePeriodUs;

struct SamplePeriod
{
    double microseconds = kAssumedSamplePeriodUs;
    PeriodSource source = PeriodSource::Assumed;
    bool isEstimate() const { return source != PeriodSource::Measured; }
};

struct LoadedSignal
{
    std::vector<std::uint8_t> bytes; // at most kMaxSignalBytes; longer files are cut there
    SamplePeriod period;
    std::string periodNote; // where the period came from when it is not measured ("no timing file ...")
    std::optional<double> carrierHz = std::nullopt;           // as the timing file gives it
    std::optional<formats::ToggleMark> toggle = std::nullopt; // the timing file's toggle mark
};

// Reads a signal file and finds its sample period: givenPeriodUs when set, else the
// timing file (formats::readTimingFile), else kAssumedSamplePeriodUs. A missing or
// unreadable timing file is no error (older recordings have none); it only makes the
// period an estimate. So does a timing file whose samples= count is not the signal
// file's: it belongs to another recording.
// Returns nullopt and sets *error when the signal file cannot be read or is not an
// ordinary file (a folder, a device, a pipe).
std::optional<LoadedSignal> loadSignalFile(const std::string &path, std::optional<double> givenPeriodUs,
                                           std::string *error);

// Reads a whole ordinary file of at most maxBytes. Folders, devices, pipes and sockets
// are refused without waiting on them. Returns nullopt and sets *error naming the file
// and the cause.
std::optional<std::string> readOrdinaryFile(const std::filesystem::path &path, std::size_t maxBytes,
                                            std::string *error);

// Writes bytes to path and its timing file with the given period, as
// formats::replaceSignalFile does (both files whole, on disk, the old file's mode kept;
// a timing file that cannot be written fails the write). Refuses more than
// kMaxSignalBytes and, unless overwrite is true, an existing signal file or timing file.
// Returns false and sets *error on failure.
// A toggle mark, when given, goes into the timing file.
bool writeSignalFile(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes, double samplePeriodUs,
                     const std::string &timingComment, bool overwrite, std::string *error,
                     const std::optional<formats::ToggleMark> &toggle = std::nullopt,
                     const std::optional<formats::HoldRepeat> &holdRepeat = std::nullopt);

// Writes text to path whole or not at all (formats::replaceFile); refuses an existing
// file unless overwrite.
bool writeTextFile(const std::filesystem::path &path, const std::string &text, bool overwrite, std::string *error);

} // namespace brelo::signal
