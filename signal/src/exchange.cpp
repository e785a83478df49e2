#include "brelo/signal/exchange.h"

#include <cctype>

#include "exchange_text.h"
#include "text_lines.h"

namespace brelo::signal {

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
