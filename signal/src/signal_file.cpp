#include "brelo/signal/signal_file.h"

#include "brelo/formats/atomic_file.h"
#include "brelo/formats/file_io.h"
#include "brelo/formats/signal_file.h"
#include "brelo/signal/samples.h"

namespace brelo::signal {
namespace {

// What the tool adds to a write refused because the name is taken.
constexpr const char *kForceRemedy = "; give --force to overwrite it";

formats::Existing existingFor(bool overwrite)
{
    return overwrite ? formats::Existing::Replace : formats::Existing::Keep;
}

} // namespace

std::optional<LoadedSignal> loadSignalFile(const std::string &path, std::optional<double> givenPeriodUs,
                                           std::string *error)
{
    std::uint64_t fileBytes = 0;
    LoadedSignal loaded;
    if (!formats::readFileStart(path, kMaxSignalBytes, &fileBytes, &loaded.bytes, error))
        return std::nullopt;

    const auto timing = formats::readTimingFile(path, fileBytes, &loaded.periodNote);
    if (timing) {
        loaded.carrierHz = timing->carrierHz;
        loaded.toggle = timing->toggle;
    }
    if (givenPeriodUs) {
        loaded.period = SamplePeriod{*givenPeriodUs, PeriodSource::Given};
        loaded.periodNote = "sample period given on the command line";
        return loaded;
    }
    loaded.period = SamplePeriod{kAssumedSamplePeriodUs, PeriodSource::Assumed};
    if (timing) {
        loaded.period = SamplePeriod{timing->samplePeriodUs, PeriodSource::Measured};
        loaded.periodNote.clear();
    }
    return loaded;
}

std::optional<std::string> readOrdinaryFile(const std::filesystem::path &path, std::size_t maxBytes, std::string *error)
{
    std::uint64_t size = 0;
    auto text = formats::readFileStart(path.string(), maxBytes, &size, error);
    if (text && size > maxBytes) {
        *error = "cannot read " + path.string() + ": " + path.string() + " is larger than " + std::to_string(maxBytes)
                 + " bytes, far more than any file of its kind";
        return std::nullopt;
    }
    return text;
}

bool writeSignalFile(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes, double samplePeriodUs,
                     const std::string &timingComment, bool overwrite, std::string *error,
                     const std::optional<formats::ToggleMark> &toggle,
                     const std::optional<formats::HoldRepeat> &holdRepeat)
{
    if (!isUsableSamplePeriod(samplePeriodUs)) {
        *error = "the sample period is not a usable number of microseconds";
        return false;
    }
    const formats::TimingFile timing{
        samplePeriodUs, static_cast<std::uint64_t>(bytes.size()) * kSamplesPerByte, {}, toggle, holdRepeat};
    switch (formats::replaceSignalFile(path.string(), bytes, formats::timingText(timing, timingComment),
                                       existingFor(overwrite), formats::TimingNeed::Required, error)) {
    case formats::SignalWriteStatus::Written:
        return true;
    case formats::SignalWriteStatus::SignalOnly:
        *error = path.string() + " was written, but its timing file was not: " + *error;
        return false;
    case formats::SignalWriteStatus::NameTaken:
        *error += kForceRemedy;
        return false;
    case formats::SignalWriteStatus::Failed:
        break;
    }
    return false;
}

bool writeTextFile(const std::filesystem::path &path, const std::string &text, bool overwrite, std::string *error)
{
    const formats::WriteStatus status = formats::replaceFile(path.string(), text, existingFor(overwrite), error);
    if (status == formats::WriteStatus::NameTaken)
        *error += kForceRemedy;
    return status == formats::WriteStatus::Written;
}

} // namespace brelo::signal
