#include <gtest/gtest.h>

#include "brelo/signal/code_text.h"
#include "brelo/signal/protocols.h"

using namespace brelo::signal;

namespace {

TEST(CodeText, BitsInTheOrderSentAsHexDigits)
{
    struct Case
    {
        std::size_t bitCount;
        std::vector<std::uint8_t> bytes;
        const char *expected;
    };
    const Case cases[] = {
        {16, {0xA5, 0xC3}, "0xA5C3"},
        // A last digit of fewer than four bits is filled with zeros after them.
        {10, {0xCA, 0x40}, "0xCA4"},
        {1, {0x80}, "0x8"},
        // Bits beyond the count are not part of the code.
        {4, {0x5F}, "0x5"},
        {0, {}, "0x"},
        {kMaxGenericBits, std::vector<std::uint8_t>(kMaxGenericBits / 8, 0xFF), "0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
    };
    for (const Case &c : cases) {
        DecodeResult r;
        r.bitCount = c.bitCount;
        std::copy(c.bytes.begin(), c.bytes.end(), r.bits.begin());
        EXPECT_EQ(bitsHex(r), c.expected) << c.bitCount << " bits";
    }
}

TEST(CodeText, HexAtLeastTwoDigits)
{
    EXPECT_EQ(hexText(0), "0x00");
    EXPECT_EQ(hexText(0x4), "0x04");
    EXPECT_EQ(hexText(0xAB), "0xAB");
    EXPECT_EQ(hexText(0x100), "0x100");
    EXPECT_EQ(hexText(0x1234), "0x1234");
    EXPECT_EQ(hexText(0xFFFFFFFF), "0xFFFFFFFF");
}

} // namespace
