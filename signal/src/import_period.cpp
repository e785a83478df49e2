#include "brelo/signal/import_period.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <system_error>

#include <sys/stat.h>

#include "brelo/formats/port_setting.h"
#include "brelo/formats/set_number.h"
#include "brelo/formats/timing_file.h"
#include "brelo/signal/remote_set_reader.h"
#include "brelo/signal/samples.h"
#include "brelo/signal/signal_file.h"
#include "brelo/signal/synthesis.h"

namespace brelo::signal {
namespace {

namespace fs = std::filesystem;

bool present(const fs::path &path)
{
    return formats::deviceFilePresent(path.string());
}

// The first parallel port's device file, as the tools pick it when BRELO_PORT is unset.
std::string parallelPortIn(const fs::path &devRoot)
{
    for (const char *name : {"parport0", "parport1"}) {
        if (present(devRoot / name))
            return (devRoot / name).string();
    }
    return {};
}

std::string kernelIrDeviceIn(const fs::path &devRoot)
{
    for (int n = 0; n < formats::kKernelIrDeviceNumbers; ++n) {
        const fs::path path = devRoot / ("lirc" + std::to_string(n));
        if (present(path))
            return path.string();
    }
    return {};
}

bool samePeriod(double a, double b)
{
    return std::fabs(a - b) <= kSamePeriodTolerance * std::max(a, b);
}

std::string microsecondsText(double us)
{
    std::ostringstream text;
    text << us << " microseconds";
    return text.str();
}

std::string deviceWords(const ToolDevice &device)
{
    switch (device.kind) {
    case ToolDevice::Kind::ParallelPort:
        return "the parallel port " + device.name;
    case ToolDevice::Kind::KernelIr:
        return "the kernel IR device " + device.name;
    case ToolDevice::Kind::Simulated:
        return "the simulated device in " + device.name;
    case ToolDevice::Kind::Unusable:
        return std::string(formats::kPortSettingName) + "=" + device.name;
    case ToolDevice::Kind::None:
        break;
    }
    return "no device";
}

} // namespace

ToolDevice toolDevice(std::string_view portSetting, const fs::path &devRoot)
{
    const formats::PortSetting setting = formats::parsePortSetting(portSetting);
    switch (setting.driver) {
    case formats::PortDriver::Auto: {
        // As the engine chooses: the first port's own device file, else a kernel IR device.
        const formats::AutoDeviceChoice choice
            = formats::chooseAutoDevice(formats::kFirstPortDataRegister, "/proc/sys/dev/parport", devRoot.string());
        if (choice.parallelPort)
            return {ToolDevice::Kind::ParallelPort, choice.parallelPortPath};
        if (std::string ir = kernelIrDeviceIn(devRoot); !ir.empty())
            return {ToolDevice::Kind::KernelIr, ir};
        return {ToolDevice::Kind::None, {}};
    }
    case formats::PortDriver::Ppdev:
    case formats::PortDriver::Direct: {
        const std::string port = parallelPortIn(devRoot);
        return {ToolDevice::Kind::ParallelPort, port.empty() ? (devRoot / "parport0").string() : port};
    }
    case formats::PortDriver::Lirc: {
        if (!setting.argument.empty())
            return {ToolDevice::Kind::KernelIr, setting.argument};
        const std::string ir = kernelIrDeviceIn(devRoot);
        return {ToolDevice::Kind::KernelIr, ir.empty() ? (devRoot / "lirc0").string() : ir};
    }
    case formats::PortDriver::Sim:
        return {ToolDevice::Kind::Simulated, setting.argument};
    case formats::PortDriver::Invalid:
        break;
    }
    return {ToolDevice::Kind::Unusable, std::string(portSetting)};
}

ToolDevice toolDeviceFromEnvironment()
{
    const char *value = std::getenv(formats::kPortSettingName);
    return toolDevice(value == nullptr ? std::string_view{} : std::string_view{value});
}

std::vector<double> recordedSamplePeriods(const fs::path &remoteSet, const fs::path &dataRoot)
{
    std::vector<double> periods;
    std::string error;
    const auto captions = readRemoteSetCaptions(remoteSet, &error);
    if (!captions || !formats::namesSet(captions->setNumber))
        return periods;
    for (int r = 1; r <= kRemoteCount; ++r) {
        for (int b = 1; b <= kButtonCount; ++b) {
            // Only a timing file that belongs to its signal tells the period.
            const fs::path signal = signalFilePath(dataRoot, captions->setNumber, r, b);
            std::error_code ec;
            const std::uintmax_t bytes = fs::file_size(signal, ec);
            if (ec)
                continue;
            if (const auto timing = formats::readTimingFile(signal.string(), bytes, &error))
                periods.push_back(timing->samplePeriodUs);
        }
    }
    return periods;
}

ImportPeriod importSamplePeriod(const std::vector<double> &recordedPeriodsUs, const ToolDevice &device)
{
    // What the device would record at, where that is known before a recording is made.
    // A kernel IR device with a resolution coarser than the least period records at that
    // resolution, which only opening the device tells; signals made at the least period
    // still play there, as their timing files name it.
    const bool deviceKnown = device.kind == ToolDevice::Kind::KernelIr;
    const double devicePeriodUs = formats::kKernelIrMinSamplePeriodUs;

    ImportPeriod chosen;
    if (!recordedPeriodsUs.empty()) {
        // Where recordings disagree, the first in slot order, as it always was.
        chosen.microseconds = recordedPeriodsUs.front();
        chosen.source = ImportPeriod::Source::Recordings;
        const bool allAgree = std::all_of(recordedPeriodsUs.begin(), recordedPeriodsUs.end(),
                                          [&](double other) { return samePeriod(other, chosen.microseconds); });
        const bool deviceDiffers = deviceKnown && !samePeriod(chosen.microseconds, devicePeriodUs);
        chosen.recordingsDisagree = !allAgree || deviceDiffers;
        chosen.reason = allAgree ? "the period this set's recordings were made at"
                                 : "the period of this set's first recording; others were made at another";
        if (deviceDiffers)
            chosen.reason += "; " + deviceWords(device) + " records at " + microsecondsText(devicePeriodUs);
        return chosen;
    }
    switch (device.kind) {
    case ToolDevice::Kind::KernelIr:
        chosen.microseconds = devicePeriodUs;
        chosen.source = ImportPeriod::Source::Device;
        chosen.reason = "the period rxbeam records at on " + deviceWords(device) + "; this set has no recording yet";
        return chosen;
    case ToolDevice::Kind::ParallelPort:
    case ToolDevice::Kind::Simulated:
        chosen.reason = "a typical parallel port's: the period of " + deviceWords(device)
                        + " is known only from a recording, and this set has none yet; record a button to match it";
        break;
    case ToolDevice::Kind::Unusable:
        chosen.reason = "the default: " + deviceWords(device)
                        + " names no device the tools know, and this set has no recording yet";
        break;
    case ToolDevice::Kind::None:
        chosen.reason = "the default: no parallel port or kernel IR device was found, and this set has no "
                        "recording yet";
        break;
    }
    chosen.microseconds = kAssumedSamplePeriodUs;
    chosen.source = ImportPeriod::Source::Default;
    return chosen;
}

ImportPeriod fitPeriodToPresses(ImportPeriod chosen, const LircRemote &remote, const std::vector<std::size_t> &buttons)
{
    const auto fits = [](const LircPress &press, double periodUs) {
        std::string error;
        SynthesisFault fault{};
        return synthesizeSignal(press.durationsUs, press.gapUs, periodUs, Modulation{}, &error, &fault).has_value()
               || fault != SynthesisFault::TooLong;
    };
    double periodUs = chosen.microseconds;
    std::string longest;
    for (const std::size_t index : buttons) {
        if (index >= remote.buttons.size())
            continue;
        std::string why;
        const auto press = encodeLircPress(remote, remote.buttons[index], -1, false, &why);
        if (!press || fits(*press, periodUs))
            continue;
        // The trailing silence is shortened to fit; the marks and spaces are not.
        std::uint64_t signalUs = 0;
        for (const std::uint32_t d : press->durationsUs)
            signalUs += d;
        const std::uint64_t totalUs = signalUs + press->gapUs;
        // From the least period the length allows, upwards in steps: the first that fits.
        double candidate
            = std::ceil(static_cast<double>(signalUs) / static_cast<double>(kMaxSamples) / kFitPeriodStepUs)
              * kFitPeriodStepUs;
        candidate = std::max(candidate, periodUs + kFitPeriodStepUs);
        while (candidate <= kMaxSamplePeriodUs && !fits(*press, candidate))
            candidate += kFitPeriodStepUs;
        if (candidate > kMaxSamplePeriodUs)
            continue;
        periodUs = std::round(candidate / kFitPeriodStepUs) * kFitPeriodStepUs;
        longest = remote.buttons[index].name + " (" + std::to_string((totalUs + 500) / 1000) + " ms)";
    }
    if (longest.empty())
        return chosen;
    std::ostringstream reason;
    reason << "the finest period at which the longest press, " << longest << ", fits a signal file (else "
           << microsecondsText(chosen.microseconds) << ", " << chosen.reason << ")";
    chosen.reason = reason.str();
    chosen.microseconds = periodUs;
    return chosen;
}

} // namespace brelo::signal
