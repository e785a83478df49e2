/*
 * Serves a folder of signal files as a queue: a call lists the names still waiting, goes through
 * them in sorted order and hands back the first that loads. Each file tried is unlinked before its
 * load result is looked at, so the folder itself holds the queue's state. Names that could not be
 * unlinked go into the caller's set, which the next listing leaves out.
 */
#include "engine/sim_incoming.h"

#include <algorithm>

#include <unistd.h>

#include "brelo/signal/signal_file.h"

namespace brelo {

namespace {

constexpr std::string_view kSignalSuffix = ".blc";

// The waiting signal files' names, in the order they are taken.
std::vector<std::string> waitingNames(const std::filesystem::path &folder, const std::set<std::string> &skipped)
{
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code overloads a missing folder or a failed step ends the loop instead of
    // throwing, and the names found so far still count.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // R1B1.blc.timing fails the suffix test, so a timing file is not taken as a signal.
        if (name.size() > kSignalSuffix.size() && name.ends_with(kSignalSuffix) && !skipped.contains(name)) {
            names.push_back(std::move(name));
        }
    }
    // Directory order is unspecified. Names sort as text: R10.blc comes before R2.blc.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

std::filesystem::path incomingFolder(const std::filesystem::path &deviceFolder)
{
    return deviceFolder / "incoming";
}

std::optional<IncomingSignal> takeIncomingSignal(const std::filesystem::path &deviceFolder,
                                                 std::set<std::string> &skipped)
{
    const std::filesystem::path folder = incomingFolder(deviceFolder);
    for (const std::string &name : waitingNames(folder, skipped)) {
        const std::filesystem::path path = folder / name;
        std::string error;
        std::optional<signal::LoadedSignal> loaded = signal::loadSignalFile(path.string(), std::nullopt, &error);
        // Taken once: gone whether it could be read or not.
        const bool removed = ::unlink(path.c_str()) == 0;
        ::unlink((path.string() + ".timing").c_str());
        if (!removed) {
            skipped.insert(name);
        }
        if (!loaded) {
            continue;
        }
        IncomingSignal signal;
        signal.bytes = std::move(loaded->bytes);
        signal.samplePeriodUs = loaded->period.microseconds;
        signal.carrierHz = loaded->carrierHz.value_or(0.0);
        return signal;
    }
    return std::nullopt;
}

} // namespace brelo
