#include "brelo/signal/code_text.h"

#include <cstdio>

#include "brelo/signal/protocols.h"

namespace brelo::signal {

std::string hexText(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", value);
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
        text += "0123456789ABCDEF"[nibble];
    }
    return text;
}

} // namespace brelo::signal
