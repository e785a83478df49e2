#include "brelo/signal/exchange_mode2.h"

#include <algorithm>
#include <cstdint>

#include "exchange_text.h"
#include "text_lines.h"

namespace brelo::signal {
namespace {

// Silence that sets a signal apart from what comes before and after it: longer than every
// space inside it, or LIRC's decoder splits the code there and never syncs on its start.
std::uint32_t separatingGapUs(const ExchangeSignal &signal)
{
    std::uint32_t gap = std::max(kDefaultGapUs, signal.gapUs);
    for (std::size_t i = 1; i < signal.durationsUs.size(); i += 2)
        gap = std::max<std::uint32_t>(gap, signal.durationsUs[i] + signal.durationsUs[i] / 4);
    return gap;
}

} // namespace

std::string writeMode2(const ExchangeSignal &signal, std::string_view header)
{
    std::string out;
    appendCommentLines(&out, header);
    // A leading space lets LIRC's decoder see where the code starts.
    const std::uint32_t gap = separatingGapUs(signal);
    out += "space " + std::to_string(gap) + "\n";
    for (std::size_t i = 0; i < signal.durationsUs.size(); ++i)
        out += (i % 2 == 0 ? "pulse " : "space ") + std::to_string(signal.durationsUs[i]) + "\n";
    out += "space " + std::to_string(gap) + "\n";
    return out;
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

} // namespace brelo::signal
