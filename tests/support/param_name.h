// Test names for parameters that are plain values: GoogleTest takes only
// letters, digits and '_' in a name, and CTest lists every case by it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace brelo::test {

// A name for a text parameter, the same in every build: letters and digits
// stay, other characters are spelt out ("-1" is "Minus1", "../x" is
// "DotDotSlashx"), bytes beyond ASCII are written in hex ("xC3xA9"), and ""
// is "Empty".
inline std::string textName(std::string_view text)
{
    struct Word
    {
        char character;
        const char *word;
    };
    static constexpr Word kWords[]
        = {{'-', "Minus"}, {'+', "Plus"}, {'.', "Dot"},      {'/', "Slash"},  {'\\', "Backslash"},
           {' ', "Blank"}, {'\t', "Tab"}, {'\n', "Newline"}, {'\r', "Return"}};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || c == '_') {
            name += c;
            continue;
        }
        const auto word
            = std::find_if(std::begin(kWords), std::end(kWords), [c](const Word &w) { return w.character == c; });
        if (word != std::end(kWords)) {
            name += word->word;
        } else {
            name += 'x';
            name += kHex[byte >> 4];
            name += kHex[byte & 0xF];
        }
    }
    return name.empty() ? std::string("Empty") : name;
}

// A name for a whole-number parameter: "42", "Minus1".
inline std::string numberName(std::intmax_t value)
{
    if (value >= 0)
        return std::to_string(value);
    // Negated as unsigned, so the most negative value has a magnitude too.
    return "Minus" + std::to_string(0 - static_cast<std::uintmax_t>(value));
}

} // namespace brelo::test
