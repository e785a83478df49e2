#include "brelo/signal/exchange_lirc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "brelo/signal/analysis.h"

#include "exchange_text.h"
#include "text_lines.h"

namespace brelo::signal {
namespace {

// A number of a lircd.conf that fits 32 bits, read as LIRC reads it.
bool parseLirc32(std::string_view word, std::uint32_t *value)
{
    std::uint64_t v = 0;
    if (!parseLircNumber(word, &v) || v > UINT32_MAX)
        return false;
    *value = static_cast<std::uint32_t>(v);
    return true;
}

std::string lircName(std::string_view text, std::string_view fallback)
{
    return safeName(text, fallback);
}

// LIRC takes a received duration for an expected one when they differ by at most eps percent
// or by at most aeps microseconds. Codes of one remote that differ only by small steps (XMP's
// 137 us) need tolerances below half their smallest difference, or LIRC takes one for another.
// LIRC reads raw codes one after another over what it received and takes the first that
// fits and is followed by a gap: a shorter code is read over the start of a longer one (a
// button recorded with a second code or a repeat after its first), so codes of different
// lengths are told apart by where their common start differs.
struct LircTolerance
{
    int eps = 30;
    std::uint32_t aeps = 100;
};

LircTolerance lircTolerance(const ExchangeRemote &remote)
{
    constexpr int kMaxEps = 30, kMinEps = 3;
    constexpr std::uint32_t kMaxAeps = 100, kMinAeps = 10;
    LircTolerance t;
    const auto &signals = remote.signals;
    for (std::size_t a = 0; a < signals.size(); ++a) {
        for (std::size_t b = a + 1; b < signals.size(); ++b) {
            const auto &x = signals[a].durationsUs;
            const auto &y = signals[b].durationsUs;
            // The element where the two codes differ most is what tells them apart.
            std::uint32_t bestDiff = 0, atLength = 1;
            for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
                const std::uint32_t diff = x[i] > y[i] ? x[i] - y[i] : y[i] - x[i];
                if (diff > bestDiff) {
                    bestDiff = diff;
                    atLength = std::max(x[i], y[i]);
                }
            }
            if (bestDiff == 0)
                continue; // the same code twice, or one code and the same with more after it
            // Below half the difference, not at it: a duration halfway between would fit both.
            t.aeps = std::min(t.aeps, std::max(kMinAeps, (bestDiff - 1) / 2));
            t.eps = std::min(t.eps, std::max(kMinEps, static_cast<int>(std::ceil(50.0 * bestDiff / atLength)) - 1));
        }
    }
    t.aeps = std::min(t.aeps, kMaxAeps);
    t.eps = std::min(t.eps, kMaxEps);
    return t;
}

// LIRC's "gap <least> <most>". LIRC takes a code only when at least the least gap of
// silence follows it; a code that follows the same code after at most the most gap (with
// eps/aeps) is the key held, reported as a repeat (01, 02, ...), and after more a new press,
// which a program such as irexec acts on again. (repeat_gap is read only for remotes that
// describe a repeat frame; for raw codes it changes nothing.)
struct LircGap
{
    std::uint32_t leastUs = 0;
    std::uint32_t mostUs = 0;
};

// Whether LIRC takes one duration for the other under the tolerance it is given.
bool withinTolerance(std::uint32_t a, std::uint32_t b, const LircTolerance &t)
{
    const std::uint32_t diff = a > b ? a - b : b - a;
    return diff <= t.aeps || 100.0 * diff <= t.eps * static_cast<double>(std::max(a, b));
}

// Durations [from, to) of x against y's from `other`: the same frame to LIRC.
bool sameFrame(const std::vector<std::uint32_t> &x, std::size_t from, std::size_t to, std::size_t other,
               std::size_t otherTo, const LircTolerance &t)
{
    if (to - from != otherTo - other)
        return false;
    for (std::size_t i = 0; i < to - from; ++i) {
        if (!withinTolerance(x[from + i], x[other + i], t))
            return false;
    }
    return true;
}

LircGap lircGap(const ExchangeRemote &remote, const LircTolerance &tolerance)
{
    // The least gap must stay below the spacing after which a held key's next frame follows,
    // and above the spaces inside a frame, where LIRC could otherwise end a shorter code. The
    // longest space inside a frame, with room for timing error, is both. Only the first frame
    // of each code counts: a recording with repeats carries the remote's frame spacing after
    // it, which can be shorter than a frame gap (NEC-style repeat frames 8.4 ms apart) and is
    // just what the next frame of the held key follows; inside a code LIRC matches each space
    // by itself, so the gap does not split it.
    constexpr std::uint32_t kMinGapUs = 5000;
    // Frames of a held key follow one another within some 100 ms; a longer silence recorded
    // after a press is the end of the recording, not the remote's spacing.
    constexpr std::uint32_t kMaxFrameSpacingUs = 200000;
    std::uint32_t longestInside = 0, widestSpacing = 0;
    for (const ExchangeSignal &s : remote.signals) {
        const auto &d = s.durationsUs;
        // Frames as [start, end) of the durations, parted by silences a frame gap long.
        std::vector<std::pair<std::size_t, std::size_t>> frames{{0, d.size()}};
        for (std::size_t i = 1; i < d.size(); i += 2) {
            if (d[i] >= kFrameGapMinUs) {
                frames.back().second = i;
                frames.emplace_back(i + 1, d.size());
            }
        }
        for (std::size_t i = 1; i < frames.front().second; i += 2)
            longestInside = std::max(longestInside, d[i]);
        // A held key's spacing is the silence before a frame that sends the code again: the
        // first frame, the frame before it, or a repeat frame of its own shape (NEC's). A
        // silence before a frame of the first one's shape but other durations belongs to one
        // code (an XMP code's two halves, 13 ms apart, or a box's second code), and a key held
        // sends its frames further apart than that.
        std::vector<std::uint32_t> inCode;
        for (std::size_t f = 1; f < frames.size(); ++f) {
            const std::uint32_t silence = d[frames[f].first - 1];
            const auto [start, end] = frames[f];
            const auto [firstStart, firstEnd] = frames.front();
            if (end - start != firstEnd - firstStart || sameFrame(d, start, end, firstStart, firstEnd, tolerance)
                || sameFrame(d, start, end, frames[f - 1].first, frames[f - 1].second, tolerance))
                widestSpacing = std::max(widestSpacing, silence);
            else
                inCode.push_back(silence);
        }
        // The silence after the recording, unless it is one of those inside a code.
        if (s.gapUs <= kMaxFrameSpacingUs && std::find(inCode.begin(), inCode.end(), s.gapUs) == inCode.end())
            widestSpacing = std::max(widestSpacing, s.gapUs);
    }
    // A recording of a single frame does not show the remote's spacing; most remotes send a
    // held key's frames within the silence Brelo leaves between signals.
    if (widestSpacing == 0)
        widestSpacing = kDefaultGapUs;
    LircGap gap;
    gap.leastUs = std::max(kMinGapUs, longestInside + longestInside / 2);
    gap.mostUs = std::clamp(widestSpacing, gap.leastUs, kMaxFrameSpacingUs);
    return gap;
}

} // namespace

std::string writeLirc(const std::vector<ExchangeRemote> &remotes, std::string_view header)
{
    std::string out;
    appendCommentLines(&out, header);
    for (const ExchangeRemote &remote : remotes) {
        double carrier = 0, duty = 0;
        const LircTolerance tolerance = lircTolerance(remote);
        const LircGap gap = lircGap(remote, tolerance);
        for (const ExchangeSignal &s : remote.signals) {
            if (carrier == 0 && s.carrierHz > 0) {
                carrier = s.carrierHz;
                duty = s.dutyCycle;
            }
        }
        if (carrier == 0) {
            carrier = kDefaultCarrierHz;
            duty = kDefaultDutyCycle;
        }
        out += "\nbegin remote\n";
        out += "  name  " + lircName(remote.name, "brelo") + "\n";
        out += "  flags RAW_CODES\n";
        out += "  eps          " + std::to_string(tolerance.eps) + "\n";
        out += "  aeps         " + std::to_string(tolerance.aeps) + "\n";
        out += "  frequency    " + std::to_string(std::lround(carrier)) + "\n";
        if (duty > 0)
            out += "  duty_cycle   " + std::to_string(std::clamp(std::lround(duty * 100), 1L, 99L)) + "\n";
        out += "  gap          " + std::to_string(gap.leastUs);
        if (gap.mostUs > gap.leastUs)
            out += " " + std::to_string(gap.mostUs);
        out += "\n";
        out += "\n  begin raw_codes\n";
        for (const ExchangeSignal &s : remote.signals) {
            out += "\n    name " + lircName(s.name, "KEY") + "\n";
            for (std::size_t i = 0; i < s.durationsUs.size(); i += 6) {
                out += "     ";
                for (std::size_t j = i; j < std::min(i + 6, s.durationsUs.size()); ++j) {
                    const std::string number = std::to_string(s.durationsUs[j]);
                    out += std::string(number.size() < 8 ? 8 - number.size() : 1, ' ') + number;
                }
                out += "\n";
            }
        }
        out += "\n  end raw_codes\nend remote\n";
    }
    return out;
}

std::optional<std::vector<ExchangeSignal>> readLirc(std::string_view text, std::string *error)
{
    std::vector<ExchangeSignal> signals;
    const auto lines = splitLines(text);
    enum class Where { Outside, Remote, RawCodes, Codes } where = Where::Outside;
    ExchangeSignal remote; // the remote's shared settings
    bool remoteHasRaw = false, remoteHasCodes = false;
    ExchangeSignal *current = nullptr;
    auto finishCode = [&](std::size_t line) {
        if (current && !finishDurations(current, error, lineError(line, "code " + current->name + " ")))
            return false;
        current = nullptr;
        return true;
    };
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const auto words = splitWords(stripComment(lines[n]));
        if (words.empty())
            continue;
        const std::string_view key = words[0];
        if (where == Where::Outside) {
            if (key == "begin" && words.size() == 2 && words[1] == "remote") {
                where = Where::Remote;
                remote = ExchangeSignal{};
                remoteHasRaw = remoteHasCodes = false;
                continue;
            }
            *error = lineError(n, "expected \"begin remote\", found " + quoted(lines[n]));
            return std::nullopt;
        }
        if (where == Where::RawCodes) {
            if (key == "end" && words.size() == 2 && words[1] == "raw_codes") {
                if (!finishCode(n))
                    return std::nullopt;
                where = Where::Remote;
                continue;
            }
            if (key == "name") {
                if (!finishCode(n))
                    return std::nullopt;
                if (words.size() != 2) {
                    *error = lineError(n, "a code name is one word");
                    return std::nullopt;
                }
                ExchangeSignal code = remote;
                code.name = std::string(words[1]);
                signals.push_back(code);
                current = &signals.back();
                continue;
            }
            if (!current) {
                *error = lineError(n, "durations before the first \"name\"");
                return std::nullopt;
            }
            for (const auto word : words) {
                std::uint32_t value = 0;
                if (!parseLirc32(word, &value) || value == 0) {
                    *error = lineError(n, quoted(word) + " is not a duration in microseconds");
                    return std::nullopt;
                }
                current->durationsUs.push_back(value);
            }
            continue;
        }
        if (where == Where::Codes) {
            if (key == "end" && words.size() == 2 && words[1] == "codes")
                where = Where::Remote;
            continue;
        }
        // Inside a remote.
        if (key == "begin" && words.size() == 2 && words[1] == "raw_codes") {
            where = Where::RawCodes;
            remoteHasRaw = true;
        } else if (key == "begin" && words.size() == 2 && words[1] == "codes") {
            where = Where::Codes;
            remoteHasCodes = true;
        } else if (key == "end" && words.size() == 2 && words[1] == "remote") {
            if (remoteHasCodes && !remoteHasRaw) {
                *error = lineError(n, "remote " + remote.remote
                                          + " describes its codes by protocol, not as raw_codes; record it with "
                                            "irrecord --force (raw mode) or send it with irsend and import mode2 text");
                return std::nullopt;
            }
            where = Where::Outside;
        } else if (key == "name" && words.size() >= 2) {
            remote.remote = std::string(words[1]);
        } else if ((key == "frequency" || key == "duty_cycle" || key == "gap") && words.size() >= 2) {
            std::uint32_t value = 0;
            if (!parseLirc32(words[1], &value)) {
                *error = lineError(n, std::string(key) + " " + quoted(words[1]) + " is not a number");
                return std::nullopt;
            }
            if (key == "frequency")
                remote.carrierHz = value;
            else if (key == "duty_cycle")
                remote.dutyCycle = value / 100.0;
            else
                remote.gapUs = value;
            // "gap <least> <most>": the most is the spacing of a held key's frames.
            if (key == "gap" && words.size() >= 3 && parseLirc32(words[2], &value))
                remote.gapUs = std::max(remote.gapUs, value);
        }
    }
    if (where != Where::Outside) {
        *error = "the file ends inside a remote (\"end remote\" missing)";
        return std::nullopt;
    }
    if (signals.empty()) {
        *error = "the file holds no raw codes";
        return std::nullopt;
    }
    return signals;
}

} // namespace brelo::signal
