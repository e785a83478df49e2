#include "exchange_text.h"

#include <cctype>
#include <cstdio>

#include "text_lines.h"

namespace brelo::signal {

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

void appendCommentLines(std::string *out, std::string_view header)
{
    for (std::string_view line : splitLines(header))
        *out += "# " + std::string(line) + "\n";
}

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

} // namespace brelo::signal
