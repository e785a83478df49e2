#include "brelo/signal/remote_import.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "brelo/formats/file_io.h"
#include "brelo/formats/remote_set_record.h"
#include "brelo/formats/remote_set_store.h"
#include "brelo/formats/set_number.h"
#include "brelo/formats/signal_file.h"
#include "brelo/formats/timing_file.h"
#include "brelo/formats/windows1252.h"
#include "brelo/signal/remote_set_reader.h"
#include "brelo/signal/signal_file.h"
#include "brelo/signal/signal_report.h"
#include "brelo/signal/synthesis.h"
#include "brelo/signal/toggle.h"

namespace brelo::signal {
namespace {

namespace fs = std::filesystem;

using formats::kRecordBytes;

// A button name as people write it, reduced for comparison: "KEY_VOLUMEUP", "Vol+" and
// "vol_up" become "VOLUMEUP", "VOL+", "VOLUP".
std::string normalized(std::string_view name)
{
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '+' || c == '-')
            out += static_cast<char>(std::toupper(byte));
    }
    if (out.starts_with("KEY") && out.size() > 3)
        out.erase(0, 3);
    return out;
}

// Button slots a universal remote fills first, each with the names remotes give it.
const std::vector<std::vector<std::string>> &preferredButtons()
{
    static const std::vector<std::vector<std::string>> kPreferred = {
        {"POWER", "POWEROFF", "ONOFF", "STANDBY", "PWR"},
        {"VOLUMEUP", "VOLUP", "VOL+", "VOLUME+"},
        {"VOLUMEDOWN", "VOLDOWN", "VOL-", "VOLUME-", "VOLDN"},
        {"CHANNELUP", "CHUP", "CH+", "CHAN+", "CHANUP", "CHANNEL+", "PROGUP", "P+"},
        {"CHANNELDOWN", "CHDOWN", "CH-", "CHAN-", "CHANDOWN", "CHANNEL-", "PROGDOWN", "P-", "CHDN"},
        {"MUTE"},
        {"1"},
        {"2"},
        {"3"},
        {"4"},
        {"5"},
        {"6"},
        {"7"},
        {"8"},
        {"9"},
        {"0"},
    };
    return kPreferred;
}

std::optional<std::string> setNumberOf(const fs::path &remoteSet, std::string *error)
{
    const auto captions = readRemoteSetCaptions(remoteSet, error);
    if (!captions)
        return std::nullopt;
    if (!formats::namesSet(captions->setNumber)) {
        *error = remoteSet.string()
                 + " has no set number yet, so it has no set folder for signals; save it once in "
                   "Remote Configuration (Remotes > Edit Remotes) and import again";
        return std::nullopt;
    }
    return captions->setNumber;
}

// The press as SEND_ONCE sends it, followed by one repeat frame as SEND_START sends it
// while the button is held (the remote's repeat code, or the whole frame again), with
// where that frame lies and how often it comes. Without room for the repeat frame, or
// when LIRC sends nothing more while held, the press alone.
struct HeldPress
{
    std::vector<std::uint8_t> bytes;
    std::optional<formats::HoldRepeat> holdRepeat;
};

std::uint64_t samplesOf(const std::vector<Run> &runs)
{
    std::uint64_t total = 0;
    for (const Run &run : runs)
        total += run.samples;
    return total;
}

std::optional<HeldPress> synthesizeHeldPress(const LircRemote &remote, const LircButton &button, const LircPress &press,
                                             double periodUs, const Modulation &modulation, std::string *why)
{
    const auto click = synthesizeSignal(press.durationsUs, press.gapUs, periodUs, modulation, why);
    if (!click)
        return std::nullopt;
    HeldPress held{click->bytes, std::nullopt};
    // Two frames past the press: the first is the one a hold repeats, the second shows
    // the gap after it, so the period comes from LIRC's own timing.
    std::string ignored;
    const auto longer = encodeLircPress(remote, button, remote.minRepeat + 2, false, &ignored);
    const std::size_t pressCount = press.durationsUs.size();
    if (!longer || longer->durationsUs.size() < pressCount + 4
        || !std::equal(press.durationsUs.begin(), press.durationsUs.end(), longer->durationsUs.begin()))
        return held;
    const std::size_t unitCount = (longer->durationsUs.size() - pressCount - 2) / 2;
    const auto first = longer->durationsUs.begin() + static_cast<long>(pressCount) + 1;
    const std::vector<std::uint32_t> unit(first, first + static_cast<long>(unitCount));
    const std::uint32_t gapBefore = longer->durationsUs[pressCount];
    const std::uint32_t gapAfter = longer->durationsUs[pressCount + 1 + unitCount];
    std::string unused;
    const auto lead = synthesizeSignal(press.durationsUs, gapBefore, periodUs, modulation, &unused);
    const auto repeat = synthesizeSignal(unit, gapAfter, periodUs, modulation, &unused);
    if (!lead || !repeat)
        return held;
    const std::uint64_t begin = samplesOf(lead->runs);
    const std::uint64_t unitSamples = samplesOf(repeat->runs);
    const std::uint64_t trailing = !repeat->runs.empty() && !repeat->runs.back().ir ? repeat->runs.back().samples : 0;
    if (begin + unitSamples > kMaxSamples || begin < kSamplesPerByte)
        return held;
    std::vector<Run> runs = lead->runs;
    runs.insert(runs.end(), repeat->runs.begin(), repeat->runs.end());
    held.bytes = packRuns(runs);
    std::uint64_t unitUs = gapAfter;
    for (const std::uint32_t d : unit)
        unitUs += d;
    held.holdRepeat
        = formats::HoldRepeat{begin, begin + unitSamples - trailing, static_cast<double>(unitUs) / periodUs};
    return held;
}

} // namespace

std::vector<std::size_t> defaultButtonChoice(const LircRemote &remote, std::size_t count)
{
    std::vector<std::size_t> chosen;
    std::vector<std::string> names;
    for (const LircButton &b : remote.buttons)
        names.push_back(normalized(b.name));
    // lircd sends the first definition of a name (letter case aside); a later one with
    // the same name could never be sent, so it is never offered.
    std::vector<std::string> lowered;
    for (const LircButton &b : remote.buttons) {
        std::string name = b.name;
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        lowered.push_back(std::move(name));
    }
    const auto shadowed = [&](std::size_t index) {
        return std::find(lowered.begin(), lowered.begin() + static_cast<long>(index), lowered[index])
               != lowered.begin() + static_cast<long>(index);
    };
    auto take = [&](std::size_t index) {
        if (chosen.size() < count && !shadowed(index) && std::find(chosen.begin(), chosen.end(), index) == chosen.end())
            chosen.push_back(index);
    };
    for (const auto &aliases : preferredButtons()) {
        for (const std::string &alias : aliases) {
            const auto it = std::find(names.begin(), names.end(), alias);
            if (it != names.end()) {
                take(static_cast<std::size_t>(it - names.begin()));
                break;
            }
        }
    }
    for (std::size_t i = 0; i < remote.buttons.size(); ++i)
        take(i);
    return chosen;
}

std::optional<std::vector<std::size_t>> buttonsByName(const LircRemote &remote, const std::vector<std::string> &names,
                                                      std::string *error)
{
    std::vector<std::size_t> out;
    for (const std::string &name : names) {
        std::string lowered = name;
        std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        const auto it = std::find_if(remote.buttons.begin(), remote.buttons.end(), [&](const LircButton &b) {
            std::string n = b.name;
            std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
            return n == lowered;
        });
        if (it == remote.buttons.end()) {
            *error = "the remote " + remote.name + " has no button " + name;
            return std::nullopt;
        }
        out.push_back(static_cast<std::size_t>(it - remote.buttons.begin()));
    }
    return out;
}

std::vector<int> recordedButtonSlots(const fs::path &remoteSet, const fs::path &dataRoot, int slot, std::string *error)
{
    std::vector<int> slots;
    const auto set = setNumberOf(remoteSet, error);
    if (!set)
        return slots;
    for (int b = 1; b <= kButtonCount; ++b) {
        std::error_code ec;
        if (fs::exists(signalFilePath(dataRoot, *set, slot, b), ec))
            slots.push_back(b);
    }
    return slots;
}

std::optional<RemoteImportResult> importRemoteButtons(const LircRemote &remote, const RemoteImport &request,
                                                      std::string *error)
{
    if (request.slot < 1 || request.slot > kRemoteCount) {
        *error = "remote slot " + std::to_string(request.slot) + " does not exist; use 1 to 3";
        return std::nullopt;
    }
    if (request.buttons.empty() || request.buttons.size() > static_cast<std::size_t>(kButtonCount)) {
        *error = "choose 1 to 12 buttons (" + std::to_string(request.buttons.size()) + " chosen)";
        return std::nullopt;
    }
    if (!isUsableSamplePeriod(request.samplePeriodUs)) {
        *error = "the sample period must lie between " + std::to_string(kMinSamplePeriodUs) + " and "
                 + std::to_string(kMaxSamplePeriodUs) + " microseconds";
        return std::nullopt;
    }
    const auto set = setNumberOf(request.remoteSet, error);
    if (!set)
        return std::nullopt;

    struct Planned
    {
        fs::path path;
        std::vector<std::uint8_t> bytes;
        std::string caption;
        std::optional<formats::ToggleMark> toggle;
        std::optional<formats::HoldRepeat> holdRepeat;
    };
    std::vector<Planned> planned;
    RemoteImportResult result;
    for (std::size_t i = 0; i < request.buttons.size(); ++i) {
        if (request.buttons[i] >= remote.buttons.size()) {
            *error = "button " + std::to_string(request.buttons[i]) + " is not one of the remote's";
            return std::nullopt;
        }
        const LircButton &button = remote.buttons[request.buttons[i]];
        const int buttonSlot = static_cast<int>(i) + 1;
        std::string why;
        const auto press = encodeLircPress(remote, button, -1, false, &why);
        if (!press) {
            *error = "cannot make the signal of " + button.name + ": " + why;
            return std::nullopt;
        }
        Modulation modulation;
        if (request.carrier) {
            modulation.frequencyHz = press->carrierHz;
            if (press->dutyCycle > 0)
                modulation.dutyCycle = press->dutyCycle;
        }
        const auto signal = synthesizeHeldPress(remote, button, *press, request.samplePeriodUs, modulation, &why);
        if (!signal) {
            *error = "cannot make the signal of " + button.name + " at " + std::to_string(request.samplePeriodUs)
                     + " us per sample: " + why;
            return std::nullopt;
        }
        const fs::path path = signalFilePath(request.dataRoot, *set, request.slot, buttonSlot);
        std::error_code ec;
        if (fs::exists(path, ec))
            result.replaced.push_back(buttonSlot);
        // A remote whose code has a toggle bit (LIRC's toggle_bit_mask on an RC5 or RC6
        // remote) gets the mark, so that the player flips it from press to press.
        LoadedSignal made{signal->bytes, SamplePeriod{request.samplePeriodUs, PeriodSource::Given}, "", {}, {}};
        planned.push_back(
            {path, signal->bytes, button.name, toggleMarkFor(inspect(std::move(made)).decode), signal->holdRepeat});
    }
    if (!result.replaced.empty() && !request.replaceRecorded) {
        std::string slots;
        for (const int b : result.replaced)
            slots += (slots.empty() ? "" : ", ") + std::to_string(b);
        *error = "buttons " + slots + " of remote " + std::to_string(request.slot)
                 + " hold recorded signals; nothing was imported";
        return std::nullopt;
    }
    std::error_code ec;
    const fs::path folder = formats::setFolderPath(request.dataRoot.string(), *set).value_or(std::string());
    fs::create_directories(folder, ec);
    if (ec) {
        *error = "cannot create the set folder " + folder.string() + ": " + ec.message();
        return std::nullopt;
    }
    std::vector<std::pair<int, std::string>> captions;
    const std::string comment = "imported by brelo-signal from the LIRC remote " + remote.name;
    for (std::size_t i = 0; i < planned.size(); ++i) {
        if (!writeSignalFile(planned[i].path, planned[i].bytes, request.samplePeriodUs, comment, true, error,
                             planned[i].toggle, planned[i].holdRepeat))
            return std::nullopt;
        result.written.push_back(planned[i].path);
        captions.emplace_back(buttonRecordNumber(request.slot, static_cast<int>(i) + 1),
                              utf8ToWindows1252(planned[i].caption));
    }
    if (!writeRemoteSetTexts(request.remoteSet, captions, error)) {
        *error = "the signals were written, but not their captions: " + *error;
        return std::nullopt;
    }
    return result;
}

std::string utf8ToWindows1252(std::string_view text)
{
    return formats::utf8ToWindows1252(text);
}

bool writeRemoteSetTexts(const fs::path &path, const std::vector<std::pair<int, std::string>> &records,
                         std::string *error)
{
    std::vector<std::pair<int, formats::Record>> encoded;
    for (const auto &[number, text] : records)
        encoded.emplace_back(number, formats::Record::fromText(text.substr(0, formats::kMaxTextBytes)));
    return formats::writeRecords(path.string(), encoded, error);
}

} // namespace brelo::signal
