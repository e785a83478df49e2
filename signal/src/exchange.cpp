#include "brelo/signal/exchange.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>

#include "brelo/signal/protocols.h"

#include "text_lines.h"

namespace brelo::signal {
namespace {

// Pronto's carrier word counts in units of this many microseconds (the Pronto's 4.145146 MHz clock).
constexpr double kProntoClockUs = 0.241246;
constexpr std::uint32_t kProntoMaxWord = 0xFFFF;

std::string_view trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::string_view stripComment(std::string_view line)
{
    const auto hash = line.find('#');
    return hash == std::string_view::npos ? line : line.substr(0, hash);
}

template<typename T>
bool parseNumber(std::string_view word, T *value, int base = 10)
{
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), *value, base);
    return ec == std::errc() && end == word.data() + word.size();
}

bool parseNumber(std::string_view word, double *value)
{
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), *value);
    return ec == std::errc() && end == word.data() + word.size();
}

bool parseDuration(std::string_view word, std::uint32_t *value)
{
    return parseNumber(word, value) && *value > 0;
}

std::string quoted(std::string_view word)
{
    return "\"" + std::string(word) + "\"";
}

std::string formatDecimal(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

void appendHeader(std::string *out, std::string_view header, std::string_view prefix)
{
    for (std::string_view line : splitLines(header))
        *out += std::string(prefix) + std::string(line) + "\n";
}

// Readers keep marks first and last: leading silence is dropped, a trailing space is the gap.
bool finishDurations(ExchangeSignal *signal, std::string *error, const std::string &where)
{
    auto &d = signal->durationsUs;
    if (d.size() % 2 == 0 && !d.empty()) {
        signal->gapUs = d.back();
        d.pop_back();
    }
    if (d.empty()) {
        *error = where + "holds no IR";
        return false;
    }
    return true;
}

// Silence that sets a signal apart from what comes before and after it: longer than every
// space inside it, or LIRC's decoder splits the code there and never syncs on its start.
std::uint32_t separatingGapUs(const ExchangeSignal &signal)
{
    std::uint32_t gap = std::max(kDefaultGapUs, signal.gapUs);
    for (std::size_t i = 1; i < signal.durationsUs.size(); i += 2)
        gap = std::max<std::uint32_t>(gap, signal.durationsUs[i] + signal.durationsUs[i] / 4);
    return gap;
}

std::string lircName(std::string_view text, std::string_view fallback)
{
    return safeName(text, fallback);
}

// LIRC takes a received duration for an expected one when they differ by at most eps percent
// or by at most aeps microseconds. Codes of one remote that differ only by small steps (XMP's
// 137 us) need tolerances below half their smallest difference, or LIRC takes one for another.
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
            if (x.size() != y.size())
                continue; // LIRC tells these apart by their length
            // The element where the two codes differ most is what tells them apart.
            std::uint32_t bestDiff = 0, atLength = 1;
            for (std::size_t i = 0; i < x.size(); ++i) {
                const std::uint32_t diff = x[i] > y[i] ? x[i] - y[i] : y[i] - x[i];
                if (diff > bestDiff) {
                    bestDiff = diff;
                    atLength = std::max(x[i], y[i]);
                }
            }
            if (bestDiff == 0)
                continue; // the same code twice
            t.aeps = std::min(t.aeps, std::max(kMinAeps, bestDiff / 2));
            t.eps = std::min(t.eps, std::max(kMinEps, static_cast<int>(50.0 * bestDiff / atLength)));
        }
    }
    t.aeps = std::min(t.aeps, kMaxAeps);
    t.eps = std::min(t.eps, kMaxEps);
    return t;
}

// The silence LIRC waits for after a code: the signals' own frame spacing (a held key's
// frames may follow each other after 40 ms), but longer than every space inside a frame.
std::uint32_t lircGapUs(const ExchangeRemote &remote)
{
    constexpr std::uint32_t kFrameGapMinUs = 10000; // a space this long ends a frame
    std::uint32_t longestInside = 0, spacing = 0;
    for (const ExchangeSignal &s : remote.signals) {
        for (std::size_t i = 1; i < s.durationsUs.size(); i += 2) {
            const std::uint32_t d = s.durationsUs[i];
            if (d < kFrameGapMinUs)
                longestInside = std::max(longestInside, d);
            else
                spacing = spacing == 0 ? d : std::min(spacing, d);
        }
        if (s.gapUs > 0)
            spacing = spacing == 0 ? s.gapUs : std::min(spacing, s.gapUs);
    }
    if (spacing == 0)
        spacing = kDefaultGapUs;
    return std::max(spacing, longestInside + longestInside / 4);
}

// NEC family as Flipper names it: an 8- or 16-bit address, a command byte sent with its inverse
// unless the file gives a full 16-bit command.
std::vector<std::uint32_t> encodeNec32(std::uint32_t address16, std::uint32_t command16, bool samsungHeader)
{
    const std::uint64_t value = (address16 & 0xFFFFU) | (std::uint64_t{command16 & 0xFFFFU} << 16);
    std::vector<std::uint32_t> out{samsungHeader ? 4500U : 9000U, 4500U};
    for (int i = 0; i < 32; ++i) {
        out.push_back(560);
        out.push_back(((value >> i) & 1U) ? 1690 : 560);
    }
    out.push_back(560);
    return out;
}

std::optional<std::uint32_t> parseFlipperBytes(std::string_view text)
{
    // Four hex bytes, least significant first: "07 00 00 00".
    const auto words = splitWords(text);
    if (words.empty() || words.size() > 4)
        return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::uint32_t byte = 0;
        if (!parseNumber(words[i], &byte, 16) || byte > 0xFF)
            return std::nullopt;
        value |= byte << (8 * i);
    }
    return value;
}

// Durations of a parsed Flipper signal; empty with *why set for protocols without an encoder here.
std::vector<std::uint32_t> encodeFlipperParsed(std::string_view protocol, std::uint32_t address, std::uint32_t command,
                                               std::string *why)
{
    auto repeated = [](std::vector<std::uint32_t> frame, Protocol p, int count) {
        // Sony receivers act only on a code seen more than once; send it as a remote does.
        std::uint32_t length = 0;
        for (auto d : frame)
            length += d;
        const std::uint32_t gap = nominalFramePeriodUs(p) - length;
        std::vector<std::uint32_t> out = frame;
        for (int i = 1; i < count; ++i) {
            out.push_back(gap);
            out.insert(out.end(), frame.begin(), frame.end());
        }
        return out;
    };
    if (protocol == "NEC")
        return encodeFrame(Protocol::Nec, address, command);
    if (protocol == "NECext") {
        const std::uint32_t c = command <= 0xFF ? (command | ((command ^ 0xFFU) << 8)) : command;
        return encodeNec32(address, c, false);
    }
    if (protocol == "Samsung32")
        return encodeFrame(Protocol::Samsung, address, command);
    if (protocol == "SIRC")
        return repeated(encodeFrame(Protocol::Sirc12, address, command), Protocol::Sirc12, 3);
    if (protocol == "SIRC15")
        return repeated(encodeFrame(Protocol::Sirc15, address, command), Protocol::Sirc15, 3);
    if (protocol == "SIRC20")
        return repeated(encodeFrame(Protocol::Sirc20, address, command), Protocol::Sirc20, 3);
    if (protocol == "RC5")
        return encodeFrame(Protocol::Rc5, address, command & 0x3FU);
    if (protocol == "RC5X")
        return encodeFrame(Protocol::Rc5, address, (command & 0x3FU) | 0x40U);
    if (protocol == "RC6")
        return encodeFrame(Protocol::Rc6, address, command);
    *why = "protocol " + std::string(protocol) + " cannot be converted; export it from the Flipper as raw";
    return {};
}

} // namespace

std::string formatName(ExchangeFormat format)
{
    switch (format) {
    case ExchangeFormat::Lirc:
        return "lirc";
    case ExchangeFormat::Mode2:
        return "mode2";
    case ExchangeFormat::Pronto:
        return "pronto";
    case ExchangeFormat::Flipper:
        return "flipper";
    }
    return "lirc";
}

std::optional<ExchangeFormat> parseFormatName(std::string_view name)
{
    for (auto format : {ExchangeFormat::Lirc, ExchangeFormat::Mode2, ExchangeFormat::Pronto, ExchangeFormat::Flipper}) {
        if (name == formatName(format))
            return format;
    }
    return std::nullopt;
}

std::string formatFileExtension(ExchangeFormat format)
{
    switch (format) {
    case ExchangeFormat::Lirc:
        return ".lircd.conf";
    case ExchangeFormat::Mode2:
        return ".mode2";
    case ExchangeFormat::Pronto:
        return ".pronto";
    case ExchangeFormat::Flipper:
        return ".ir";
    }
    return "";
}

std::optional<ExchangeFormat> detectFormat(std::string_view text)
{
    for (std::string_view line : splitLines(text)) {
        if (line.starts_with("Filetype:"))
            return ExchangeFormat::Flipper;
        const auto words = splitWords(stripComment(line));
        if (words.empty())
            continue;
        if (words[0] == "begin")
            return ExchangeFormat::Lirc;
        if (words[0] == "pulse" || words[0] == "space" || words[0] == "timeout")
            return ExchangeFormat::Mode2;
        if (words[0].size() == 4 && words[0].find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos)
            return ExchangeFormat::Pronto;
        return std::nullopt;
    }
    return std::nullopt;
}

std::string safeName(std::string_view text, std::string_view fallback)
{
    std::string name;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // UTF-8 sequences pass whole; ASCII punctuation other than these would break a
        // LIRC or Flipper line or a file name.
        const bool keep = byte >= 0x80 || std::isalnum(byte) || c == '_' || c == '-' || c == '+' || c == '.';
        if (keep && !(name.empty() && c == '.'))
            name += c;
        else if (!keep && !name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name.empty() ? std::string(fallback) : name;
}

std::string writeLirc(const std::vector<ExchangeRemote> &remotes, std::string_view header)
{
    std::string out;
    appendHeader(&out, header, "# ");
    for (const ExchangeRemote &remote : remotes) {
        double carrier = 0, duty = 0;
        const std::uint32_t gap = lircGapUs(remote);
        const LircTolerance tolerance = lircTolerance(remote);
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
        out += "  gap          " + std::to_string(gap) + "\n";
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

std::string writeMode2(const ExchangeSignal &signal, std::string_view header)
{
    std::string out;
    appendHeader(&out, header, "# ");
    // A leading space lets LIRC's decoder see where the code starts.
    const std::uint32_t gap = separatingGapUs(signal);
    out += "space " + std::to_string(gap) + "\n";
    for (std::size_t i = 0; i < signal.durationsUs.size(); ++i)
        out += (i % 2 == 0 ? "pulse " : "space ") + std::to_string(signal.durationsUs[i]) + "\n";
    out += "space " + std::to_string(gap) + "\n";
    return out;
}

std::optional<std::string> writePronto(const ExchangeSignal &signal, std::string *error)
{
    const double carrier = signal.carrierHz > 0 ? signal.carrierHz : kDefaultCarrierHz;
    const auto frequencyWord = static_cast<std::uint32_t>(std::lround(1e6 / (carrier * kProntoClockUs)));
    const double cycleUs = frequencyWord * kProntoClockUs;
    std::vector<std::uint32_t> durations = signal.durationsUs;
    durations.push_back(signal.gapUs > 0 ? signal.gapUs : kDefaultGapUs);
    std::vector<std::uint32_t> cycles;
    double totalUs = 0;
    std::uint64_t previousEdge = 0;
    for (std::size_t i = 0; i < durations.size(); ++i) {
        totalUs += durations[i];
        auto edge = static_cast<std::uint64_t>(std::llround(totalUs / cycleUs));
        edge = std::max(edge, previousEdge + 1);
        const std::uint64_t count = edge - previousEdge;
        if (count > kProntoMaxWord) {
            // Silence after the last mark only pads the code; cap it.
            if (i + 1 == durations.size()) {
                cycles.push_back(kProntoMaxWord);
                break;
            }
            *error = std::string(i % 2 == 0 ? "a mark" : "a space") + " of " + std::to_string(durations[i])
                     + " us is longer than Pronto's 65535 carrier cycles";
            return std::nullopt;
        }
        cycles.push_back(static_cast<std::uint32_t>(count));
        previousEdge = edge;
    }
    if (cycles.size() / 2 > kProntoMaxWord) {
        *error = "the signal has more bursts than a Pronto code can hold";
        return std::nullopt;
    }
    char word[8];
    std::string out = "0000";
    auto append = [&](std::uint32_t value) {
        std::snprintf(word, sizeof word, " %04X", value);
        out += word;
    };
    append(frequencyWord);
    append(static_cast<std::uint32_t>(cycles.size() / 2));
    append(0);
    for (const std::uint32_t c : cycles)
        append(c);
    out += "\n";
    return out;
}

std::string writeFlipper(const std::vector<ExchangeSignal> &signals, std::string_view header)
{
    std::string out = "Filetype: IR signals file\nVersion: 1\n";
    appendHeader(&out, header, "# ");
    std::size_t index = 0;
    for (const ExchangeSignal &s : signals) {
        ++index;
        const double carrier = s.carrierHz > 0 ? s.carrierHz : kDefaultCarrierHz;
        const double duty = s.dutyCycle > 0 ? s.dutyCycle : kDefaultDutyCycle;
        out += "# \n";
        out += "name: " + safeName(s.name, "Signal_" + std::to_string(index)) + "\n";
        out += "type: raw\n";
        out += "frequency: " + std::to_string(std::lround(carrier)) + "\n";
        out += "duty_cycle: " + formatDecimal(duty, 6) + "\n";
        out += "data:";
        for (const std::uint32_t d : s.durationsUs)
            out += " " + std::to_string(d);
        out += "\n";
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
                if (!parseDuration(word, &value)) {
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
            if (!parseNumber(words[1], &value)) {
                *error = lineError(n, std::string(key) + " " + quoted(words[1]) + " is not a number");
                return std::nullopt;
            }
            if (key == "frequency")
                remote.carrierHz = value;
            else if (key == "duty_cycle")
                remote.dutyCycle = value / 100.0;
            else
                remote.gapUs = value;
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

std::optional<std::vector<ExchangeSignal>> readMode2(std::string_view text, std::string *error)
{
    ExchangeSignal signal;
    const auto lines = splitLines(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const auto words = splitWords(stripComment(lines[n]));
        if (words.empty())
            continue;
        std::uint32_t value = 0;
        if (words.size() != 2 || !parseDuration(words[1], &value)) {
            *error
                = lineError(n, "expected \"pulse N\" or \"space N\" with N in microseconds, found " + quoted(lines[n]));
            return std::nullopt;
        }
        bool pulse;
        if (words[0] == "pulse")
            pulse = true;
        else if (words[0] == "space" || words[0] == "timeout")
            pulse = false;
        else {
            *error = lineError(n, quoted(words[0]) + " is neither pulse nor space");
            return std::nullopt;
        }
        auto &d = signal.durationsUs;
        if (d.empty() && !pulse)
            continue; // silence before the first pulse
        const bool lastIsPulse = d.size() % 2 == 1;
        if (!d.empty() && lastIsPulse == pulse) {
            // Two of a kind in a row are one longer one.
            if (d.back() > UINT32_MAX - value) {
                *error = lineError(n, std::string(pulse ? "pulses" : "spaces") + " in a row add up to longer than "
                                          + std::to_string(UINT32_MAX) + " us");
                return std::nullopt;
            }
            d.back() += value;
        } else {
            d.push_back(value);
        }
    }
    if (!finishDurations(&signal, error, ""))
        return std::nullopt;
    return std::vector<ExchangeSignal>{signal};
}

std::optional<std::vector<ExchangeSignal>> readPronto(std::string_view text, std::string *error)
{
    std::vector<std::uint32_t> words;
    for (const auto word : splitWords(text)) {
        std::uint32_t value = 0;
        if (word.size() != 4 || !parseNumber(word, &value, 16)) {
            *error = quoted(word) + " is not a Pronto word (four hex digits)";
            return std::nullopt;
        }
        words.push_back(value);
    }
    if (words.size() < 4) {
        *error = "a Pronto code has at least four words";
        return std::nullopt;
    }
    if (words[0] != 0x0000 && words[0] != 0x0100) {
        *error = "only learned Pronto codes (first word 0000 or 0100) can be read; this one starts with "
                 + formatDecimal(words[0], 0);
        return std::nullopt;
    }
    const std::size_t pairs = std::size_t{words[2]} + words[3];
    if (words.size() != 4 + 2 * pairs) {
        *error = "the code announces " + std::to_string(pairs) + " burst pairs but holds "
                 + std::to_string((words.size() - 4) / 2);
        return std::nullopt;
    }
    if (words[1] == 0 || pairs == 0) {
        *error = words[1] == 0 ? "the carrier word is 0" : "the code holds no bursts";
        return std::nullopt;
    }
    ExchangeSignal signal;
    const double cycleUs = words[1] * kProntoClockUs;
    signal.carrierHz = words[0] == 0x0100 ? 0.0 : 1e6 / cycleUs;
    // The once sequence, then the repeat sequence sent once: what a short press sends.
    double totalUs = 0;
    std::uint64_t previousEdge = 0;
    for (std::size_t i = 4; i < words.size(); ++i) {
        if (words[i] == 0) {
            *error = "word " + std::to_string(i + 1) + " is a burst of length 0";
            return std::nullopt;
        }
        totalUs += words[i] * cycleUs;
        const auto edge = static_cast<std::uint64_t>(std::llround(totalUs));
        signal.durationsUs.push_back(static_cast<std::uint32_t>(std::max<std::uint64_t>(1, edge - previousEdge)));
        previousEdge = edge;
    }
    if (!finishDurations(&signal, error, ""))
        return std::nullopt;
    return std::vector<ExchangeSignal>{signal};
}

std::optional<std::vector<ExchangeSignal>> readFlipper(std::string_view text, std::string *error)
{
    const auto lines = splitLines(text);
    std::vector<ExchangeSignal> signals;
    bool sawFiletype = false;
    std::string type, protocol;
    std::optional<std::uint32_t> address, command;
    std::size_t recordLine = 0;
    auto finishRecord = [&]() {
        if (signals.empty())
            return true;
        ExchangeSignal &s = signals.back();
        if (type == "raw") {
            if (s.durationsUs.empty()) {
                *error = lineError(recordLine, "raw signal " + s.name + " has no data");
                return false;
            }
            return finishDurations(&s, error, lineError(recordLine, "signal " + s.name + " "));
        }
        if (type == "parsed") {
            if (protocol.empty() || !address || !command) {
                *error = lineError(recordLine, "parsed signal " + s.name + " needs protocol, address and command");
                return false;
            }
            s.durationsUs = encodeFlipperParsed(protocol, *address, *command, &s.unreadable);
            const Protocol family = protocol.starts_with("SIRC") ? Protocol::Sirc12
                                    : protocol.starts_with("RC") ? Protocol::Rc5
                                                                 : Protocol::Nec;
            s.carrierHz = nominalCarrierHz(family);
            s.dutyCycle = kDefaultDutyCycle;
            return true;
        }
        *error = lineError(recordLine, "signal " + s.name + " has no type (raw or parsed)");
        return false;
    };
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string_view line = trim(lines[n]);
        if (line.empty() || line.front() == '#')
            continue;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            *error = lineError(n, "expected \"key: value\", found " + quoted(line));
            return std::nullopt;
        }
        const std::string_view key = trim(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        if (key == "Filetype") {
            if (value != "IR signals file" && value != "IR library file") {
                *error = lineError(n, "not a Flipper IR file (" + quoted(value) + ")");
                return std::nullopt;
            }
            sawFiletype = true;
            continue;
        }
        if (key == "Version")
            continue;
        if (!sawFiletype) {
            *error = "not a Flipper IR file: the first line must be \"Filetype: IR signals file\"";
            return std::nullopt;
        }
        if (key == "name") {
            if (!finishRecord())
                return std::nullopt;
            ExchangeSignal s;
            s.name = std::string(value);
            signals.push_back(s);
            type.clear();
            protocol.clear();
            address.reset();
            command.reset();
            recordLine = n;
            continue;
        }
        if (signals.empty()) {
            *error = lineError(n, quoted(key) + " before the first \"name:\"");
            return std::nullopt;
        }
        ExchangeSignal &s = signals.back();
        if (key == "type") {
            type = std::string(value);
        } else if (key == "frequency") {
            std::uint32_t hz = 0;
            if (!parseNumber(value, &hz)) {
                *error = lineError(n, "frequency " + quoted(value) + " is not a whole number of Hz");
                return std::nullopt;
            }
            s.carrierHz = hz;
        } else if (key == "duty_cycle") {
            double duty = 0;
            if (!parseNumber(value, &duty) || duty < 0 || duty > 1) {
                *error = lineError(n, "duty_cycle " + quoted(value) + " is not a fraction from 0 to 1");
                return std::nullopt;
            }
            s.dutyCycle = duty;
        } else if (key == "data") {
            for (const auto word : splitWords(value)) {
                std::uint32_t d = 0;
                if (!parseDuration(word, &d)) {
                    *error = lineError(n, quoted(word) + " is not a duration in microseconds");
                    return std::nullopt;
                }
                s.durationsUs.push_back(d);
            }
        } else if (key == "protocol") {
            protocol = std::string(value);
        } else if (key == "address" || key == "command") {
            const auto parsed = parseFlipperBytes(value);
            if (!parsed) {
                *error = lineError(n, std::string(key) + " " + quoted(value) + " is not four hex bytes");
                return std::nullopt;
            }
            (key == "address" ? address : command) = parsed;
        }
    }
    if (!sawFiletype) {
        *error = "not a Flipper IR file: the first line must be \"Filetype: IR signals file\"";
        return std::nullopt;
    }
    if (!finishRecord())
        return std::nullopt;
    if (signals.empty()) {
        *error = "the file holds no signals";
        return std::nullopt;
    }
    return signals;
}

std::optional<std::vector<ExchangeSignal>> readExchange(ExchangeFormat format, std::string_view text,
                                                        std::string *error)
{
    switch (format) {
    case ExchangeFormat::Lirc:
        return readLirc(text, error);
    case ExchangeFormat::Mode2:
        return readMode2(text, error);
    case ExchangeFormat::Pronto:
        return readPronto(text, error);
    case ExchangeFormat::Flipper:
        return readFlipper(text, error);
    }
    return std::nullopt;
}

} // namespace brelo::signal
