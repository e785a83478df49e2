#pragma once

// What the readers and writers of the exchange formats share: their words and numbers,
// their comment headers, and how a reader ends a signal.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "brelo/signal/exchange_signal.h"

namespace brelo::signal {

std::string_view trim(std::string_view text);
// line up to a '#', which starts a comment in lircd.conf and mode2 text.
std::string_view stripComment(std::string_view line);

// The whole word as a number in base; false for anything else, signs and overflow included.
template<typename T>
bool parseNumber(std::string_view word, T *value, int base = 10)
{
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), *value, base);
    return ec == std::errc() && end == word.data() + word.size();
}
bool parseNumber(std::string_view word, double *value);
// A decimal number of microseconds above 0.
bool parseDuration(std::string_view word, std::uint32_t *value);

// word in double quotes, for error messages.
std::string quoted(std::string_view word);
// value with a fixed number of decimals, whatever the locale.
std::string formatDecimal(double value, int decimals);

// Appends each line of header to *out as a comment line ("# ...").
void appendCommentLines(std::string *out, std::string_view header);

// Readers keep marks first and last: leading silence is dropped, a trailing space is the gap.
// False with *error = where + "holds no IR" when no mark is left.
bool finishDurations(ExchangeSignal *signal, std::string *error, const std::string &where);

} // namespace brelo::signal
