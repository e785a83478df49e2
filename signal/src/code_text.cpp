#include "brelo/signal/code_text.h"

#include "brelo/signal/protocols.h"

namespace brelo::signal {
namespace {

constexpr const char *kHexDigits = "0123456789ABCDEF";

} // namespace

std::string hexText(std::uint32_t value)
{
    // By hand rather than through printf: tools that list many codes call this for each.
    int digits = 2;
    while (digits < 8 && (value >> (4 * digits)) != 0)
        ++digits;
    std::string text(2 + static_cast<std::size_t>(digits), '0');
    text[1] = 'x';
    for (int i = 0; i < digits; ++i)
        text[text.size() - 1 - static_cast<std::size_t>(i)] = kHexDigits[(value >> (4 * i)) & 0xFU];
    return text;
}

std::string bitsHex(const DecodeResult &result)
{
    std::string text = "0x";
    for (std::size_t i = 0; i < result.bitCount; i += 4) {
        unsigned nibble = 0;
        for (std::size_t j = i; j < i + 4; ++j) {
            nibble <<= 1;
            if (j < result.bitCount)
                nibble |= (result.bits[j / 8] >> (7 - j % 8)) & 1U;
        }
        text += kHexDigits[nibble];
    }
    return text;
}

} // namespace brelo::signal
