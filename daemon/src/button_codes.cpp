#include "button_codes.h"

#include <cmath>

#include <sys/stat.h>

#include "brelo/signal/press.h"
#include "brelo/signal/signal_report.h"
#include "brelo/signal/timing_match.h"

namespace brelo::daemon {

bool namesItsCode(signal::Protocol protocol)
{
    return protocol != signal::Protocol::NecRepeat && signal::nominalFramePeriodUs(protocol) > 0;
}

ButtonCodes::ButtonCodes(SetFollower &set) : set_(set) {}

void ButtonCodes::refresh(Entry &entry, const std::optional<std::string> &path)
{
    struct stat info
    {};
    if (!path || ::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        entry = Entry{};
        return;
    }
    if (entry.path == *path && entry.device == info.st_dev && entry.inode == info.st_ino && entry.size == info.st_size
        && entry.modified.tv_sec == info.st_mtim.tv_sec && entry.modified.tv_nsec == info.st_mtim.tv_nsec) {
        return;
    }
    entry = Entry{};
    entry.path = *path;
    entry.device = info.st_dev;
    entry.inode = info.st_ino;
    entry.size = info.st_size;
    entry.modified = info.st_mtim;
    std::string error;
    const std::optional<signal::Inspection> inspection = signal::inspectSignalFile(*path, std::nullopt, &error);
    if (!inspection || inspection->analysis.frames.empty()) {
        return; // nothing a press could match; tried again when the file changes
    }
    entry.recorded = true;
    entry.code = inspection->decode.code;
    const double periodUs = inspection->signal.period.microseconds;
    const signal::Press press = signal::findPress(inspection->analysis);
    if (press.repeat && press.framePeriodSamples > 0) {
        entry.framePeriodUs = static_cast<std::uint32_t>(std::lround(press.framePeriodSamples * periodUs));
    } else {
        entry.framePeriodUs = signal::nominalFramePeriodUs(entry.code.protocol);
    }
    if (!namesItsCode(entry.code.protocol)) {
        const std::size_t index = inspection->decode.hasCode() ? inspection->decode.codeFrame : 0;
        entry.codeFrameUs = signal::samplesToMicroseconds(
            inspection->analysis.frameDurations(inspection->analysis.frames[index]), periodUs);
    }
}

std::optional<ButtonMatch> ButtonCodes::match(const signal::DecodeResult &frame, std::span<const std::uint32_t> frameUs)
{
    const RemoteCatalog &catalog = set_.current();
    const bool known = namesItsCode(frame.protocol);
    if (frame.protocol == signal::Protocol::NecRepeat) {
        return std::nullopt; // it carries no code; the press it continues names it
    }
    for (int remote = 1; remote <= formats::kRemoteCount; ++remote) {
        for (int button = 1; button <= formats::kButtonCount; ++button) {
            Entry &entry = entries_[static_cast<std::size_t>((remote - 1) * formats::kButtonCount + button - 1)];
            refresh(entry, catalog.signalPath(remote, button));
            if (!entry.recorded) {
                continue;
            }
            const bool same
                = known ? entry.code.protocol == frame.protocol && entry.code.address == frame.address
                              && entry.code.command == frame.command
                        : !namesItsCode(entry.code.protocol) && signal::sameTimings(frameUs, entry.codeFrameUs);
            if (same) {
                return ButtonMatch{remote, button, known ? frame : entry.code, entry.framePeriodUs};
            }
        }
    }
    return std::nullopt;
}

} // namespace brelo::daemon
