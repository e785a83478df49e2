// The sample period an imported remote's signals are made at, chosen by one rule for the
// desktop program and brelo-signal alike: the period of the set's recordings, else the one
// rxbeam would record at on the device the tools would use, else a stated default. It
// never refuses: every signal plays at any period its timing file names.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "brelo/signal/lirc_remote.h"

namespace brelo::signal {

// The device txbeam and rxbeam would use, as far as it is known without opening it.
struct ToolDevice
{
    enum class Kind {
        None,         // no setting picks one and the machine has neither kind
        ParallelPort, // its period is only known from a recording made on it
        KernelIr,     // /dev/lircN: rxbeam records at a fixed period
        Simulated,    // its period is only known from a recording made on it
        Unusable,     // BRELO_PORT holds a value the tools do not understand
    };
    Kind kind = Kind::None;
    std::string name; // the device file, the simulated device's folder or the setting, for messages
};

// The device a BRELO_PORT value (empty: unset) picks, looking only at which device files
// exist in devRoot, as the tools do when the setting leaves it to them.
ToolDevice toolDevice(std::string_view portSetting, const std::filesystem::path &devRoot = "/dev");
// The same for this process's BRELO_PORT, which the tools started from here inherit.
ToolDevice toolDeviceFromEnvironment();

// The sample periods of the recordings in the set, in microseconds, one for each signal
// file whose timing file belongs to it, in slot order. Empty when there is none, and for
// a set without a set number.
std::vector<double> recordedSamplePeriods(const std::filesystem::path &remoteSet,
                                          const std::filesystem::path &dataRoot);

struct ImportPeriod
{
    enum class Source { Recordings, Device, Default };
    double microseconds = 0;
    Source source = Source::Default;
    // Why, in words for a user: "the period this set's recordings were made at".
    std::string reason;
    // The set holds recordings at a period other than the chosen one, or other than the
    // one the device would record at: the user may want to choose.
    bool recordingsDisagree = false;
};

// Periods closer than this fraction are one period: a parallel port's measured period
// drifts this much from one recording to the next.
inline constexpr double kSamePeriodTolerance = 0.05;

ImportPeriod importSamplePeriod(const std::vector<double> &recordedPeriodsUs, const ToolDevice &device);

// The chosen period, or where the longest of the chosen buttons' presses (each sent as
// LIRC sends one, its min_repeat repeats included) does not fit a signal file at it, the
// finest period, in steps of kFitPeriodStepUs, at which every one fits; the reason then
// says so. A button that cannot be made at any period is left to the import to report.
inline constexpr double kFitPeriodStepUs = 0.01;
ImportPeriod fitPeriodToPresses(ImportPeriod chosen, const LircRemote &remote, const std::vector<std::size_t> &buttons);

} // namespace brelo::signal
