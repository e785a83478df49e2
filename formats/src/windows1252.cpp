#include "brelo/formats/windows1252.h"

#include <array>
#include <cstddef>

namespace brelo::formats {
namespace {

// Bytes 0x80 to 0x9F; every other byte is the character of the same value.
constexpr std::array<char16_t, 32> kHighControlsToUnicode = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98..9F
};

void appendUtf8(std::string *out, char32_t c)
{
    // The table holds nothing above U+FFFF, so three bytes are the most.
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

char32_t windows1252ToCodePoint(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0x9F ? kHighControlsToUnicode[byte - 0x80] : byte;
}

char codePointToWindows1252(char32_t codePoint)
{
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<char>(codePoint);
    for (std::size_t i = 0; i < kHighControlsToUnicode.size(); ++i) {
        if (kHighControlsToUnicode[i] == codePoint)
            return static_cast<char>(0x80 + i);
    }
    return kWindows1252Replacement;
}

std::string windows1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char byte : bytes)
        appendUtf8(&out, windows1252ToCodePoint(static_cast<unsigned char>(byte)));
    return out;
}

std::string utf8ToWindows1252(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        char32_t codePoint = lead < 0x80    ? lead
                             : lead >= 0xF0 ? lead & 0x07U
                             : lead >= 0xE0 ? lead & 0x0FU
                                            : lead & 0x1FU;
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0U) == 0x80U;
            codePoint = (codePoint << 6) | (next & 0x3FU);
        }
        // An overlong form would smuggle a control or ASCII character past the reader.
        static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && codePoint >= kShortest[length];
        if (!valid) {
            // One '?' for the stray byte; what follows is read afresh.
            out += kWindows1252Replacement;
            ++i;
            continue;
        }
        out += codePointToWindows1252(codePoint);
        i += length;
    }
    return out;
}

} // namespace brelo::formats
