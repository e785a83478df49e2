#include "brelo/signal/exchange_pronto.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "exchange_text.h"
#include "text_lines.h"

namespace brelo::signal {
namespace {

// Pronto's carrier word counts in units of this many microseconds (the Pronto's 4.145146 MHz clock).
constexpr double kProntoClockUs = 0.241246;
constexpr std::uint32_t kProntoMaxWord = 0xFFFF;

} // namespace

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

} // namespace brelo::signal
