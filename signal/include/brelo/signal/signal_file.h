// Signal files (.blc) and the timing sidecar the recorder keeps beside them.
#pragma once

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
    Measured, // the timing sidecar written with the recording
    Given,    // the user named it
    Assumed,  // neither: kAssumedSamplePeriodUs
};

// What the tools use when a recording has no sidecar and the user named no period:
// one status-register read of a parallel port on a typical PC bus takes about a microsecond.
inline constexpr double kAssumedSamplePeriodUs = 1.0;
// Periods outside this range are refused as nonsense (a sidecar typo, a wrong unit).
// The lower end admits the simulated device, whose in-memory port takes about a
// nanosecond a sample.
inline constexpr double kMinSamplePeriodUs = 0.0001;
inline constexpr double kMaxSamplePeriodUs = 10000.0;

struct SamplePeriod
{
    double microseconds = kAssumedSamplePeriodUs;
    PeriodSource source = PeriodSource::Assumed;
    bool isEstimate() const { return source != PeriodSource::Measured; }
};

// Contents of a timing sidecar: the signal path + ".timing", lines of key=value,
// '#' starts a comment, unknown keys are ignored.
struct TimingSidecar
{
    double samplePeriodUs = 0.0;
    std::optional<std::uint64_t> samples;
    std::optional<double> carrierHz; // carrier_hz: what a receiver that measures it saw
};

// Carriers outside this range in a timing file are ignored as nonsense.
inline constexpr double kMinCarrierHz = 10000.0;
inline constexpr double kMaxCarrierHz = 500000.0;

std::filesystem::path sidecarPath(const std::filesystem::path &signalPath);

// Parses sidecar text. Returns nullopt and sets *error when sample_period_us is missing
// or not a number within [kMinSamplePeriodUs, kMaxSamplePeriodUs].
std::optional<TimingSidecar> parseTimingSidecar(const std::string &text, std::string *error);
std::string formatTimingSidecar(const TimingSidecar &sidecar, const std::string &comment);

// Checks a period the user typed; same rules as the sidecar's.
bool isUsableSamplePeriod(double microseconds);

struct LoadedSignal
{
    std::vector<std::uint8_t> bytes; // at most kMaxSignalBytes; longer files are cut there
    SamplePeriod period;
    std::string periodNote; // where the period came from when it is not measured ("no timing file ...")
};

// Reads a signal file and finds its sample period: givenPeriodUs when set, else the
// sidecar, else kAssumedSamplePeriodUs. A missing or unreadable sidecar is no error
// (older recordings have none); it only makes the period an estimate. So does a sidecar
// whose samples= count is not the signal file's: it belongs to another recording.
// Returns nullopt and sets *error when the signal file cannot be read or is not an
// ordinary file (a folder, a device, a pipe).
std::optional<LoadedSignal> loadSignalFile(const std::filesystem::path &path, std::optional<double> givenPeriodUs,
                                           std::string *error);

// Reads a whole ordinary file of at most maxBytes. Folders, devices, pipes and sockets
// are refused without waiting on them. Returns nullopt and sets *error naming the file
// and the cause.
std::optional<std::string> readOrdinaryFile(const std::filesystem::path &path, std::size_t maxBytes,
                                            std::string *error);

// Writes bytes to path and its sidecar with the given period. Refuses more than
// kMaxSignalBytes and, unless overwrite is true, an existing signal file or sidecar;
// the file appears whole or not at all. An old sidecar leaves before the new signal
// takes its place, so the pair never disagrees. Returns false and sets *error on failure.
bool writeSignalFile(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes, double samplePeriodUs,
                     const std::string &sidecarComment, bool overwrite, std::string *error);

// Writes text to path whole or not at all; refuses an existing file unless overwrite.
bool writeTextFile(const std::filesystem::path &path, const std::string &text, bool overwrite, std::string *error);

} // namespace brelo::signal
