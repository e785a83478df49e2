#include "brelo/signal/toggle_state.h"

#include "brelo/formats/atomic_file.h"
#include "brelo/formats/file_io.h"
#include "brelo/formats/runtime_folder.h"
#include "brelo/formats/signal_file.h"
#include "brelo/signal/toggle.h"

#include <cstdio>
#include <cstdlib>

namespace brelo::signal {
namespace {

// A remote's state file is named by a hash of its key: keys are paths, of any length and
// any characters. The file holds the toggle, a blank and the key itself.
std::string stateFileName(const std::string &remoteKey)
{
    std::uint64_t hash = 14695981039346656037ULL; // FNV-1a
    for (const char c : remoteKey)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return name;
}

} // namespace

bool togglingEnabled()
{
    const char *setting = std::getenv("BRELO_TOGGLE");
    if (setting == nullptr)
        return true;
    const std::string value(setting);
    return !(value == "off" || value == "0" || value == "no" || value == "false");
}

std::filesystem::path toggleStateFolder()
{
    return std::filesystem::path(formats::runtimeFolderPath()) / "toggle";
}

std::string toggleRemoteKey(const std::filesystem::path &signalPath)
{
    std::error_code ec;
    std::filesystem::path path = std::filesystem::weakly_canonical(std::filesystem::absolute(signalPath, ec), ec);
    if (ec)
        path = std::filesystem::absolute(signalPath, ec);
    if (const auto slot = formats::parseSignalFileName(path.filename().string()))
        return (path.parent_path() / ("R" + std::to_string(slot->remote))).string();
    return path.string();
}

std::optional<bool> lastSentToggle(const std::filesystem::path &stateFolder, const std::string &remoteKey)
{
    std::string error;
    std::uint64_t fileBytes = 0;
    const auto text
        = formats::readFileStart((stateFolder / stateFileName(remoteKey)).string(), 4096, &fileBytes, &error);
    // The file names its remote: two remotes whose names hash alike never share a toggle.
    if (!text || text->size() < 2 || ((*text)[0] != '0' && (*text)[0] != '1') || text->substr(2) != remoteKey + "\n")
        return std::nullopt;
    return (*text)[0] == '1';
}

bool rememberSentToggle(const std::filesystem::path &stateFolder, const std::string &remoteKey, bool toggle,
                        std::string *error)
{
    // The parent is the runtime folder, which a shared /tmp could hold another user's copy of.
    for (const std::filesystem::path &step : {stateFolder.parent_path(), stateFolder})
        if (!formats::ensurePrivateFolder(step.string(), error))
            return false;
    const std::string text = std::string(toggle ? "1" : "0") + " " + remoteKey + "\n";
    return formats::replaceFile((stateFolder / stateFileName(remoteKey)).string(), text, formats::Existing::Replace,
                                error)
           == formats::WriteStatus::Written;
}

TogglePress prepareTogglePress(std::span<std::uint8_t> bytes, double samplePeriodUs,
                               const std::optional<formats::ToggleMark> &mark, const std::filesystem::path &signalPath)
{
    TogglePress press;
    if (!mark || !togglingEnabled())
        return press;
    const std::optional<bool> recorded = recordedToggle(bytes, samplePeriodUs, *mark);
    if (!recorded)
        return press;
    press.remoteKey = toggleRemoteKey(signalPath);
    const std::optional<bool> last = lastSentToggle(toggleStateFolder(), press.remoteKey);
    press.toggle = last ? !*last : *recorded;
    setToggle(bytes, samplePeriodUs, *mark, press.toggle);
    press.applies = true;
    return press;
}

bool finishTogglePress(const TogglePress &press, std::string *error)
{
    if (!press.applies)
        return true;
    return rememberSentToggle(toggleStateFolder(), press.remoteKey, press.toggle, error);
}

} // namespace brelo::signal
