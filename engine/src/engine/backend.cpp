#include "engine/backend.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <sys/stat.h>

#include "brelo/signal/analysis.h"
#include "brelo/formats/port_setting.h"
#include "brelo/signal/signal_file.h"
#include "engine/direct_port.h"
#include "engine/lirc_device.h"
#include "engine/ppdev_port.h"
#include "engine/pulse_conversion.h"
#include "engine/sim_port.h"

namespace brelo {

namespace {

class PpdevBackend final : public PortBackend
{
public:
    bool play(PortSelector selector, const std::uint8_t *samples, std::size_t bytes, const PlayTiming &timing,
              std::string &error) override
    {
        std::optional<PpdevPort> port = PpdevPort::open(selector, error);
        if (!port) {
            return false;
        }
        EmitSamples(*port, samples, bytes, true, timing.samplePeriodUs);
        return true;
    }

    std::optional<HoldOutcome> hold(PortSelector selector, const std::uint8_t *samples, std::size_t bytes,
                                    const HoldPlan &plan, const PlayTiming &timing, std::string &error) override
    {
        std::optional<PpdevPort> port = PpdevPort::open(selector, error);
        if (!port) {
            return std::nullopt;
        }
        return HoldSamples(*port, samples, bytes, plan, true, timing.samplePeriodUs, signal::kAssumedSamplePeriodUs);
    }

    std::optional<CaptureResult> record(PortSelector selector, std::uint8_t *samples, std::size_t bytes,
                                        std::chrono::steady_clock::duration timeLimit, std::string &error) override
    {
        std::optional<PpdevPort> port = PpdevPort::open(selector, error);
        if (!port) {
            return std::nullopt;
        }
        return CaptureSamples(*port, samples, timeLimit, true, bytes);
    }
};

class DirectBackend final : public PortBackend
{
public:
    bool play(PortSelector selector, const std::uint8_t *samples, std::size_t bytes, const PlayTiming &timing,
              std::string &error) override
    {
        const std::optional<DirectAccess> access = DirectAccess::acquire(dataRegisterOf(selector), error);
        if (!access) {
            return false;
        }
#if BRELO_HAS_DIRECT_IO
        if (selector == 2) {
            DirectPort<kPort2DataRegister> port;
            EmitSamples(port, samples, bytes, true, timing.samplePeriodUs);
        } else {
            DirectPort<kPort1DataRegister> port;
            EmitSamples(port, samples, bytes, true, timing.samplePeriodUs);
        }
#else
        (void)samples;
        (void)bytes;
        (void)timing;
#endif
        return true;
    }

    std::optional<HoldOutcome> hold(PortSelector selector, const std::uint8_t *samples, std::size_t bytes,
                                    const HoldPlan &plan, const PlayTiming &timing, std::string &error) override
    {
        const std::optional<DirectAccess> access = DirectAccess::acquire(dataRegisterOf(selector), error);
        if (!access) {
            return std::nullopt;
        }
#if BRELO_HAS_DIRECT_IO
        const double assumed = signal::kAssumedSamplePeriodUs;
        if (selector == 2) {
            DirectPort<kPort2DataRegister> port;
            return HoldSamples(port, samples, bytes, plan, true, timing.samplePeriodUs, assumed);
        }
        DirectPort<kPort1DataRegister> port;
        return HoldSamples(port, samples, bytes, plan, true, timing.samplePeriodUs, assumed);
#else
        (void)samples;
        (void)bytes;
        (void)plan;
        (void)timing;
        return HoldOutcome{};
#endif
    }

    std::optional<CaptureResult> record(PortSelector selector, std::uint8_t *samples, std::size_t bytes,
                                        std::chrono::steady_clock::duration timeLimit, std::string &error) override
    {
        const std::optional<DirectAccess> access = DirectAccess::acquire(dataRegisterOf(selector), error);
        if (!access) {
            return std::nullopt;
        }
#if BRELO_HAS_DIRECT_IO
        if (selector == 2) {
            DirectPort<kPort2DataRegister> port;
            return CaptureSamples(port, samples, timeLimit, true, bytes);
        }
        DirectPort<kPort1DataRegister> port;
        return CaptureSamples(port, samples, timeLimit, true, bytes);
#else
        (void)samples;
        (void)bytes;
        (void)timeLimit;
        return std::nullopt;
#endif
    }
};

// Runs at normal priority: nothing real depends on its timing, and tests
// should not hold a CPU at real-time priority while they wait.
class SimBackend final : public PortBackend
{
public:
    SimBackend(std::filesystem::path folder, SimAccessCosts costs) : folder_(std::move(folder)), costs_(costs) {}

    bool play(PortSelector selector, const std::uint8_t *samples, std::size_t bytes, const PlayTiming &timing,
              std::string &error) override
    {
        std::optional<SimPort> port = SimPort::open(folder_, selector, costs_, error, false);
        if (!port) {
            return false;
        }
        EmitSamples(*port, samples, bytes, false, timing.samplePeriodUs);
        return port->flush(error);
    }

    std::optional<HoldOutcome> hold(PortSelector selector, const std::uint8_t *samples, std::size_t bytes,
                                    const HoldPlan &plan, const PlayTiming &timing, std::string &error) override
    {
        std::optional<SimPort> port = SimPort::open(folder_, selector, costs_, error, false);
        if (!port) {
            return std::nullopt;
        }
        const HoldOutcome outcome
            = HoldSamples(*port, samples, bytes, plan, false, timing.samplePeriodUs, signal::kAssumedSamplePeriodUs);
        if (!port->flush(error)) {
            return std::nullopt;
        }
        return outcome;
    }

    std::optional<CaptureResult> record(PortSelector selector, std::uint8_t *samples, std::size_t bytes,
                                        std::chrono::steady_clock::duration timeLimit, std::string &error) override
    {
        std::optional<SimPort> port = SimPort::open(folder_, selector, costs_, error);
        if (!port) {
            return std::nullopt;
        }
        port->listenToIncoming();
        const CaptureResult result = CaptureSamples(*port, samples, timeLimit, false, bytes);
        if (!port->flush(error)) {
            return std::nullopt;
        }
        return result;
    }

private:
    std::filesystem::path folder_;
    SimAccessCosts costs_;
};

// Why a signal is not sent when most of it is lost at the period it is read
// at, and how to give the right one.
std::string lostSignalError(const LircDevice &device, const PulseTrain &train, double periodUs,
                            const PlayTiming &timing)
{
    char period[32];
    std::snprintf(period, sizeof period, "%g", periodUs);
    const std::string lost = "nothing sent on " + device.path() + ": at " + period + " us per sample ";
    std::string from;
    if (timing.samplePeriodUs <= 0) {
        from = "(assumed"
               + (timing.timingProblem.empty() ? std::string(": no period was given") : "; " + timing.timingProblem)
               + ")";
    } else if (timing.timingFile.empty()) {
        from = "(as given)";
    } else {
        from = "(from " + timing.timingFile + ")";
    }
    char example[32];
    std::snprintf(example, sizeof example, "%g", device.samplePeriodUs());
    const std::string where
        = timing.timingFile.empty() ? std::string("pass it to TxBeamTimed") : "write it into " + timing.timingFile;
    return lost + from + ", " + std::to_string(train.marksDropped) + " of the signal's "
           + std::to_string(train.marksDropped + train.marks()) + " marks are shorter than "
           + std::to_string(static_cast<int>(signal::kGlitchMaxUs))
           + " us and would go as noise, so the samples were taken at another period. Give the period they were "
             "recorded at: "
           + where + " as the line sample_period_us=US (recordings made on " + device.path() + " take " + example
           + " us)";
}

bool playOnLirc(LircDevice &device, const std::uint8_t *samples, std::size_t bytes, const PlayTiming &timing,
                std::string &error)
{
    // Without a timing file the samples are taken to be a parallel port's.
    const double periodUs = timing.samplePeriodUs > 0 ? timing.samplePeriodUs : signal::kAssumedSamplePeriodUs;
    const PulseTrain train = pulsesFromSamples(samples, bytes, periodUs, timing.carrierHz);
    if (train.lostMostOfTheSignal()) {
        error = lostSignalError(device, train, periodUs, timing);
        return false;
    }
    return device.send(train, error);
}

std::optional<HoldOutcome> holdOnLirc(LircDevice &device, const std::uint8_t *samples, const HoldPlan &plan,
                                      const PlayTiming &timing, std::string &error)
{
    const double periodUs = timing.samplePeriodUs > 0 ? timing.samplePeriodUs : signal::kAssumedSamplePeriodUs;
    const PulseTrain lead = pulsesFromSampleRange(samples, plan.leadBegin, plan.leadEnd, periodUs, timing.carrierHz);
    PulseTrain unit;
    if (plan.repeats()) {
        unit = pulsesFromSampleRange(samples, plan.unitBegin, plan.unitEnd, periodUs, timing.carrierHz);
    }
    // A hold sends nothing a click would refuse to send.
    for (const PulseTrain *part : std::initializer_list<const PulseTrain *>{&lead, &unit}) {
        if (part->lostMostOfTheSignal()) {
            error = lostSignalError(device, *part, periodUs, timing);
            return std::nullopt;
        }
    }
    return device.hold(lead, unit, plan, periodUs, error);
}

// The kernel's IR devices have no port numbers: the port selector does not
// apply to them.
class LircBackend final : public PortBackend
{
public:
    explicit LircBackend(std::string path) : path_(std::move(path)) {}

    bool play(PortSelector, const std::uint8_t *samples, std::size_t bytes, const PlayTiming &timing,
              std::string &error) override
    {
        std::optional<LircDevice> device = openFor(LircJob::Send, error);
        return device && playOnLirc(*device, samples, bytes, timing, error);
    }

    std::optional<HoldOutcome> hold(PortSelector, const std::uint8_t *samples, std::size_t, const HoldPlan &plan,
                                    const PlayTiming &timing, std::string &error) override
    {
        std::optional<LircDevice> device = openFor(LircJob::Send, error);
        if (!device) {
            return std::nullopt;
        }
        return holdOnLirc(*device, samples, plan, timing, error);
    }

    std::optional<CaptureResult> record(PortSelector, std::uint8_t *samples, std::size_t bytes,
                                        std::chrono::steady_clock::duration timeLimit, std::string &error) override
    {
        std::optional<LircDevice> device = openFor(LircJob::Receive, error);
        if (!device) {
            return std::nullopt;
        }
        return device->receive(samples, bytes, timeLimit, error);
    }

private:
    std::optional<LircDevice> openFor(LircJob job, std::string &error) const
    {
        return path_.empty() ? LircDevice::find(job, error) : LircDevice::open(path_, job, error);
    }
    std::string path_; // empty: the first that can do the job
};

// No BRELO_PORT: the parallel port where there is one, else a kernel IR
// device that can do the job.
class AutoBackend final : public PortBackend
{
public:
    bool play(PortSelector selector, const std::uint8_t *samples, std::size_t bytes, const PlayTiming &timing,
              std::string &error) override
    {
        return onChosenDevice(
            selector, LircJob::Send, error,
            [&] { return PpdevBackend().play(selector, samples, bytes, timing, error); },
            [&](LircDevice &device) { return playOnLirc(device, samples, bytes, timing, error); });
    }

    std::optional<HoldOutcome> hold(PortSelector selector, const std::uint8_t *samples, std::size_t bytes,
                                    const HoldPlan &plan, const PlayTiming &timing, std::string &error) override
    {
        return onChosenDevice(
            selector, LircJob::Send, error,
            [&] { return PpdevBackend().hold(selector, samples, bytes, plan, timing, error); },
            [&](LircDevice &device) { return holdOnLirc(device, samples, plan, timing, error); });
    }

    std::optional<CaptureResult> record(PortSelector selector, std::uint8_t *samples, std::size_t bytes,
                                        std::chrono::steady_clock::duration timeLimit, std::string &error) override
    {
        return onChosenDevice(
            selector, LircJob::Receive, error,
            [&] { return PpdevBackend().record(selector, samples, bytes, timeLimit, error); },
            [&](LircDevice &device) { return device.receive(samples, bytes, timeLimit, error); });
    }

private:
    // The device choice every job makes alike (formats::chooseAutoDevice, as
    // brelo-signal assumes it): onPort for the parallel port, onLirc for the
    // kernel IR device; the job's failure value, with error, when neither is there.
    template<typename OnPort, typename OnLirc>
    static auto onChosenDevice(PortSelector selector, LircJob job, std::string &error, OnPort onPort, OnLirc onLirc)
        -> decltype(onPort())
    {
        const formats::AutoDeviceChoice choice = formats::chooseAutoDevice(dataRegisterOf(selector));
        if (choice.parallelPort) {
            return onPort();
        }
        std::string lircProblem;
        std::optional<LircDevice> device = LircDevice::find(job, lircProblem);
        if (!device) {
            error = noDeviceError(choice.parallelPortPath, lircProblem);
            return decltype(onPort()){};
        }
        return onLirc(*device);
    }
};

std::optional<std::chrono::nanoseconds> nanosecondsFromEnvironment(const char *name, std::string &error)
{
    const char *text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 1'000'000'000ULL || *text == '-') {
        error = std::string(name) + "=" + text
                + " is not understood; give nanoseconds per register access, from 0 to 1000000000";
        return std::nullopt;
    }
    return std::chrono::nanoseconds{static_cast<long long>(value)};
}

// BRELO_SIM_ACCESS_NS: how long one simulated register access takes;
// BRELO_SIM_READ_NS and BRELO_SIM_WRITE_NS set reads and writes apart.
std::optional<SimAccessCosts> simAccessCosts(std::string &error)
{
    SimAccessCosts costs;
    const char *names[] = {"BRELO_SIM_ACCESS_NS", "BRELO_SIM_READ_NS", "BRELO_SIM_WRITE_NS"};
    for (const char *name : names) {
        std::string problem;
        const std::optional<std::chrono::nanoseconds> cost = nanosecondsFromEnvironment(name, problem);
        if (!problem.empty()) {
            error = problem;
            return std::nullopt;
        }
        if (!cost) {
            continue;
        }
        if (name != names[2]) {
            costs.read = *cost;
        }
        if (name != names[1]) {
            costs.write = *cost;
        }
    }
    return costs;
}

} // namespace

std::string noDeviceError(const std::string &ppdevPath, const std::string &lircProblem)
{
    return "no parallel port (" + ppdevPath
           + " is missing: this machine may have no parallel port, or the parport_pc and ppdev modules are not "
             "loaded: sudo modprobe -a parport_pc ppdev), and "
           + lircProblem
           + ". To try Brelo without hardware, use the simulated device: BRELO_PORT=sim:DIR, DIR being a folder "
             "for its files (see the txbeam manual page)";
}

std::unique_ptr<PortBackend> backendFromEnvironment(std::string &error)
{
    const char *value = std::getenv(formats::kPortSettingName);
    const std::string_view choice = value == nullptr ? std::string_view{} : std::string_view{value};
    const formats::PortSetting setting = formats::parsePortSetting(choice);
    switch (setting.driver) {
    case formats::PortDriver::Auto:
        return std::make_unique<AutoBackend>();
    case formats::PortDriver::Ppdev:
        return std::make_unique<PpdevBackend>();
    case formats::PortDriver::Direct:
        return std::make_unique<DirectBackend>();
    case formats::PortDriver::Lirc:
        return std::make_unique<LircBackend>(setting.argument);
    case formats::PortDriver::Sim: {
        const std::optional<SimAccessCosts> costs = simAccessCosts(error);
        if (!costs) {
            return nullptr;
        }
        return std::make_unique<SimBackend>(std::filesystem::path(setting.argument), *costs);
    }
    case formats::PortDriver::Invalid:
        break;
    }
    error = unknownPortSettingError(choice);
    return nullptr;
}

std::string unknownPortSettingError(std::string_view choice)
{
    return std::string(formats::kPortSettingName) + "=" + std::string(choice)
           + " is not understood; use ppdev, direct, lirc, lirc:/dev/lircN or sim:DIR (unset: the parallel port, "
             "else a kernel IR device)";
}

} // namespace brelo
