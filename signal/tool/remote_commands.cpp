// brelo-signal remotes and import-remote: LIRC's remote definitions as buttons of a remote set.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "brelo/formats/remote_set_store.h"
#include "brelo/signal/import_period.h"
#include "brelo/signal/lirc_remote.h"
#include "brelo/signal/remote_import.h"
#include "brelo/signal/remote_set_reader.h"
#include "brelo/signal/signal_file.h"
#include "commands.h"

namespace brelo::signal::tool {
namespace {

namespace fs = std::filesystem;

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::optional<std::vector<LircRemote>> readRemotesFile(const fs::path &path, std::ostream &err)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err << "brelo-signal: cannot open " << path.string() << ": " << std::strerror(errno) << "\n";
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    auto remotes = readLircRemotes(text.str(), &error);
    if (!remotes)
        err << "brelo-signal: " << path.string() << " is not a readable lircd.conf file: " << error << "\n";
    return remotes;
}

// The encoding as LIRC's flags name it.
std::string encodingOf(const LircRemote &remote)
{
    for (const char *flag : {"RAW_CODES", "RC5", "SHIFT_ENC", "RC6", "RCMM", "XMP", "SPACE_FIRST"}) {
        if (remote.hasFlag(flag))
            return flag;
    }
    return "SPACE_ENC";
}

std::string summary(const LircRemote &remote)
{
    std::string text = std::to_string(remote.buttons.size()) + " buttons, ";
    text += remote.unsupported.empty() ? encodingOf(remote) : "not supported: " + remote.unsupported;
    return text;
}

const LircRemote *findRemote(const std::vector<LircRemote> &remotes, const std::string &name)
{
    for (const LircRemote &r : remotes) {
        if (r.name == name)
            return &r;
    }
    return nullptr;
}

void listNames(const std::vector<LircRemote> &remotes, std::ostream &err)
{
    err << "brelo-signal: the file holds:";
    for (const LircRemote &r : remotes)
        err << " " << r.name;
    err << "\n";
}

std::vector<std::string> splitList(const std::string &text)
{
    std::vector<std::string> items;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        if (!item.empty())
            items.push_back(item);
    }
    return items;
}

} // namespace

int runRemotes(const Options &options, std::ostream &out, std::ostream &err)
{
    std::vector<fs::path> files;
    if (!options.input.empty()) {
        files.push_back(options.input);
    } else {
        files = findLircConfigFiles(kLircRemoteDatabaseDir);
        if (files.empty()) {
            err << "brelo-signal: no remote definitions in " << kLircRemoteDatabaseDir
                << "; install the Debian package lirc-compat-remotes or name a lircd.conf file\n";
            return kExitFailure;
        }
    }
    const std::string word = lowered(options.search.value_or(""));
    std::size_t shown = 0;
    for (const fs::path &file : files) {
        std::ostringstream quiet;
        // Database files that are no remote definitions (lircmd.conf) are passed over.
        const auto remotes = readRemotesFile(file, options.input.empty() ? quiet : err);
        if (!remotes) {
            if (!options.input.empty())
                return kExitFailure;
            continue;
        }
        for (const LircRemote &r : *remotes) {
            if (options.remote && r.name != *options.remote)
                continue;
            if (!word.empty() && lowered(r.name).find(word) == std::string::npos
                && lowered(file.string()).find(word) == std::string::npos)
                continue;
            ++shown;
            out << r.name << "  (" << summary(r) << ")  " << file.string() << "\n";
            if (options.remote) {
                for (const std::size_t i : defaultButtonChoice(r, r.buttons.size()))
                    out << "  " << r.buttons[i].name << "\n";
            }
        }
    }
    if (shown == 0) {
        err << "brelo-signal: no remote" << (options.remote ? " named " + *options.remote : std::string())
            << (word.empty() ? std::string() : " matching \"" + *options.search + "\"") << "\n";
        return kExitFailure;
    }
    return kExitOk;
}

int runImportRemote(const Options &options, std::ostream &out, std::ostream &err)
{
    if (!options.remote || !options.set || !options.slot) {
        err << "brelo-signal: import-remote needs --remote NAME, --set REMOTES.blr and --slot 1..3\n";
        return kExitUsage;
    }
    if (options.periodUs && !isUsableSamplePeriod(*options.periodUs)) {
        err << "brelo-signal: --period-us must lie between " << kMinSamplePeriodUs << " and " << kMaxSamplePeriodUs
            << " microseconds\n";
        return kExitUsage;
    }
    const auto remotes = readRemotesFile(options.input, err);
    if (!remotes)
        return kExitFailure;
    const LircRemote *remote = findRemote(*remotes, *options.remote);
    if (!remote) {
        err << "brelo-signal: " << options.input << " has no remote named " << *options.remote << "\n";
        listNames(*remotes, err);
        return kExitFailure;
    }
    if (!remote->unsupported.empty()) {
        err << "brelo-signal: cannot import " << remote->name << ": " << remote->unsupported << "\n";
        return kExitFailure;
    }
    RemoteImport request;
    request.remoteSet = *options.set;
    request.dataRoot = options.dataDir ? fs::path(*options.dataDir) : fs::absolute(request.remoteSet).parent_path();
    std::string error;
    std::error_code ec;
    const bool newSet = !fs::exists(request.remoteSet, ec) && !ec;
    if (newSet) {
        // A headless box has no window to make the set: make it here, as set new does.
        const auto number = formats::createRemoteSet(request.remoteSet.string(), request.dataRoot.string(), &error);
        if (!number) {
            err << "brelo-signal: " << error << "\n";
            return kExitFailure;
        }
        out << request.remoteSet.string() << ": new set " << *number << "\n";
    }
    request.slot = *options.slot;
    request.carrier = options.carrier;
    request.replaceRecorded = options.force;
    if (options.buttons) {
        const auto names = splitList(*options.buttons);
        if (names.empty() || names.size() > static_cast<std::size_t>(kButtonCount)) {
            err << "brelo-signal: --buttons names 1 to 12 buttons (" << names.size() << " given)\n";
            return kExitUsage;
        }
        const auto chosen = buttonsByName(*remote, names, &error);
        if (!chosen) {
            err << "brelo-signal: " << error << "; list its buttons with brelo-signal remotes " << options.input
                << " --remote " << remote->name << "\n";
            return kExitFailure;
        }
        request.buttons = *chosen;
    } else {
        request.buttons = defaultButtonChoice(*remote, kButtonCount);
    }
    std::string periodReason = "given with --period-us";
    if (options.periodUs) {
        request.samplePeriodUs = *options.periodUs;
    } else {
        const ImportPeriod period = fitPeriodToPresses(
            importSamplePeriod(recordedSamplePeriods(request.remoteSet, request.dataRoot), toolDeviceFromEnvironment()),
            *remote, request.buttons);
        request.samplePeriodUs = period.microseconds;
        periodReason = period.reason + " (--period-us gives another)";
    }
    const auto result = importRemoteButtons(*remote, request, &error);
    if (!result) {
        // Only recorded signals in the way are something --force helps with.
        const bool forceHelps = !options.force && error.find("hold recorded signals") != std::string::npos;
        err << "brelo-signal: " << error << (forceHelps ? "; give --force to replace recorded signals" : "") << "\n";
        return kExitFailure;
    }
    out << "sample period " << request.samplePeriodUs << " us: " << periodReason << "\n";
    for (std::size_t i = 0; i < result->written.size(); ++i)
        out << "button " << i + 1 << ": " << remote->buttons[request.buttons[i]].name << " -> "
            << result->written[i].string() << "\n";
    out << result->written.size() << " buttons of " << remote->name << " imported into remote " << request.slot
        << " of " << request.remoteSet.string() << " at " << request.samplePeriodUs << " us per sample";
    if (!result->replaced.empty())
        out << "; " << result->replaced.size() << " recorded signals replaced";
    out << "\n";
    if (newSet) {
        // A set made here has no remote names yet: the remote is named as LIRC names it.
        if (!formats::storedCaption(remote->name, &error)) {
            err << "brelo-signal: remote " << request.slot << " is left without a name: " << error << "\n";
        } else if (!formats::writeCaption(request.remoteSet.string(), request.slot, 0, remote->name, &error)) {
            err << "brelo-signal: the signals were written, but not the remote's name: " << error << "\n";
            return kExitFailure;
        }
    }
    return kExitOk;
}

} // namespace brelo::signal::tool
