#include "brelo/signal/toggle.h"

#include "brelo/formats/runtime_folder.h"

#include "brelo/formats/atomic_file.h"
#include "brelo/formats/file_io.h"
#include "brelo/signal/analysis.h"
#include "brelo/signal/samples.h"
#include "protocol_descriptor.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace brelo::signal {
namespace {

const ToggleLayout *layoutOf(Protocol protocol)
{
    return protocolDescriptor(protocol).toggle;
}

const ToggleLayout *layoutOf(const formats::ToggleMark &mark)
{
    for (const ProtocolDescriptor &descriptor : protocolDescriptors())
        if (descriptor.toggle != nullptr && mark.protocol == descriptor.toggle->name
            && mark.bit == descriptor.toggle->bit)
            return descriptor.toggle;
    return nullptr;
}

// First half-bit and half-bits per half of bit `bit`: RC6's fifth bit (the trailer) is
// twice as long as the others.
std::pair<std::size_t, std::size_t> halvesOfBit(const ToggleLayout &layout, unsigned bit)
{
    if (layout.protocol == Protocol::Rc5 || bit < 4)
        return {2 * std::size_t{bit}, 1};
    if (bit == 4)
        return {8, 2};
    return {12 + 2 * std::size_t{bit - 5}, 1};
}

// The toggle bit of one frame in sample positions: its first half [start, middle), its
// second [middle, end), and the toggle it carries.
struct ToggleSite
{
    std::uint64_t start = 0, middle = 0, end = 0;
    bool value = false;
};

bool sampleAt(std::span<const std::uint8_t> bytes, std::uint64_t i)
{
    return (bytes[i / kSamplesPerByte] >> (7 - i % kSamplesPerByte)) & 1U;
}

void setSample(std::span<std::uint8_t> bytes, std::uint64_t i, bool ir)
{
    const auto bit = static_cast<std::uint8_t>(0x80U >> (i % kSamplesPerByte));
    if (ir)
        bytes[i / kSamplesPerByte] |= bit;
    else
        bytes[i / kSamplesPerByte] &= static_cast<std::uint8_t>(~bit);
}

// Finds the toggle bit in every frame of the layout's protocol. Each run of the frame is
// split into the half-bits it spans at its own recorded length, so the half-bits keep the
// recording's timing, also where the receiver stretched marks or the remote drifted.
std::vector<ToggleSite> findSites(std::span<const std::uint8_t> bytes, double samplePeriodUs,
                                  const ToggleLayout &layout)
{
    std::vector<ToggleSite> sites;
    if (!(samplePeriodUs > 0))
        return sites;
    const Analysis analysis = analyze(SampleView(bytes), samplePeriodUs);
    const auto [toggleHalf, width] = halvesOfBit(layout, layout.bit);
    std::uint64_t position = analysis.leadingSilenceSamples;
    std::size_t index = 0; // of analysis.durations at `position`
    for (const Frame &frame : analysis.frames) {
        for (; index < frame.first; ++index)
            position += analysis.durations[index];
        const auto durations = analysis.frameDurations(frame);
        if (decodeFrame(samplesToMicroseconds(durations, samplePeriodUs)).protocol != layout.protocol
            || durations.size() <= layout.leaderRuns)
            continue;
        // The half-bit as this frame has it: its length after the leader over the half-bits
        // it spans (the last one may be silent, so that count is known to half a unit).
        std::uint64_t leader = 0;
        std::uint64_t span = 0;
        for (std::size_t i = 0; i < durations.size(); ++i)
            (i < layout.leaderRuns ? leader : span) += durations[i];
        const double unit
            = static_cast<double>(span) / (static_cast<double>(layout.halves - layout.unseenHalves) - 0.5);
        std::vector<std::uint64_t> halfStart; // sample position of each half-bit that is seen
        std::vector<bool> halfLevel;
        std::uint64_t runStart = position + leader;
        for (std::size_t i = layout.leaderRuns; i < durations.size(); ++i) {
            const auto n = static_cast<std::size_t>(std::max(1L, std::lround(durations[i] / unit)));
            for (std::size_t k = 0; k < n; ++k) {
                halfStart.push_back(runStart + durations[i] * k / n);
                halfLevel.push_back(i % 2 == 0);
            }
            runStart += durations[i];
        }
        halfStart.push_back(runStart);
        const std::size_t seen = halfLevel.size();
        const std::size_t first = toggleHalf - layout.unseenHalves;
        if (seen + layout.unseenHalves + 1 < layout.halves || seen + layout.unseenHalves > layout.halves
            || toggleHalf < layout.unseenHalves || first + 2 * width > seen)
            continue;
        const bool firstLevel = halfLevel[first];
        sites.push_back(ToggleSite{halfStart[first], halfStart[first + width], halfStart[first + 2 * width],
                                   firstLevel == layout.oneStartsWithMark});
    }
    return sites;
}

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

// Makes `folder` (and its parent) as a folder of this user that no one else may write.
// Refuses a symbolic link or somebody else's folder: in a shared /tmp another user could
// have put either there first.
bool makePrivateFolder(const std::filesystem::path &folder, std::string *error)
{
    for (const std::filesystem::path &step : {folder.parent_path(), folder}) {
        if (::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = "cannot create " + step.string() + ": " + std::strerror(errno);
            return false;
        }
        struct stat info
        {};
        if (::lstat(step.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()
            || (info.st_mode & 022) != 0) {
            *error = step.string() + " is not a private folder of this user; remove it";
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<formats::ToggleMark> toggleMarkFor(Protocol protocol)
{
    const ToggleLayout *layout = layoutOf(protocol);
    if (layout == nullptr)
        return std::nullopt;
    return formats::ToggleMark{layout->name, layout->bit};
}

std::optional<formats::ToggleMark> toggleMarkFor(const SignalDecode &decode)
{
    return toggleMarkFor(decode.code.protocol);
}

std::optional<Protocol> toggleProtocolOf(const formats::ToggleMark &mark)
{
    const ToggleLayout *layout = layoutOf(mark);
    if (layout == nullptr)
        return std::nullopt;
    return layout->protocol;
}

std::optional<bool> recordedToggle(std::span<const std::uint8_t> bytes, double samplePeriodUs,
                                   const formats::ToggleMark &mark)
{
    const ToggleLayout *layout = layoutOf(mark);
    if (layout == nullptr)
        return std::nullopt;
    const std::vector<ToggleSite> sites = findSites(bytes, samplePeriodUs, *layout);
    if (sites.empty())
        return std::nullopt;
    return sites.front().value;
}

std::size_t setToggle(std::span<std::uint8_t> bytes, double samplePeriodUs, const formats::ToggleMark &mark, bool value)
{
    const ToggleLayout *layout = layoutOf(mark);
    if (layout == nullptr)
        return 0;
    const std::vector<ToggleSite> sites = findSites(bytes, samplePeriodUs, *layout);
    for (const ToggleSite &site : sites) {
        if (site.value == value)
            continue;
        // The two halves change places, each with its own samples and length.
        std::vector<bool> halves;
        for (std::uint64_t i = site.middle; i < site.end; ++i)
            halves.push_back(sampleAt(bytes, i));
        for (std::uint64_t i = site.start; i < site.middle; ++i)
            halves.push_back(sampleAt(bytes, i));
        for (std::uint64_t i = site.start; i < site.end; ++i)
            setSample(bytes, i, halves[i - site.start]);
    }
    return sites.size();
}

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
    // R<digits>B<digits>.blc, as the remote set names its buttons' files.
    const std::string name = path.filename().string();
    const auto digitsFrom = [&](std::size_t i) {
        std::size_t end = i;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9')
            ++end;
        return end;
    };
    const std::size_t b = digitsFrom(1);
    const std::size_t dot = b < name.size() ? digitsFrom(b + 1) : b;
    if (name.size() > 1 && (name[0] == 'R' || name[0] == 'r') && b > 1 && b < name.size()
        && (name[b] == 'B' || name[b] == 'b') && dot > b + 1 && name.substr(dot) == ".blc")
        return (path.parent_path() / name.substr(0, b)).string();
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
    if (!makePrivateFolder(stateFolder, error))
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
