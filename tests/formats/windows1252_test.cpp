#include "brelo/formats/windows1252.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace brelo::formats;

TEST(Windows1252, EveryByteDecodesToOneCharacterThatEncodesBack)
{
    for (int byte = 0; byte < 256; ++byte) {
        const char32_t c = windows1252ToCodePoint(static_cast<unsigned char>(byte));
        EXPECT_EQ(static_cast<unsigned char>(codePointToWindows1252(c)), byte) << "byte " << byte;
    }
}

struct CodePointCase
{
    const char *name;
    char32_t codePoint;
    unsigned char byte;
};

void PrintTo(const CodePointCase &c, std::ostream *os)
{
    *os << c.name << " (U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(c.codePoint) << " as 0x"
        << static_cast<unsigned>(c.byte) << std::dec << std::nouppercase << ")";
}

class Windows1252EncodeTest : public ::testing::TestWithParam<CodePointCase>
{};

TEST_P(Windows1252EncodeTest, GivesTheByteOrAQuestionMark)
{
    EXPECT_EQ(static_cast<unsigned char>(codePointToWindows1252(GetParam().codePoint)), GetParam().byte);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, Windows1252EncodeTest,
    ::testing::Values(CodePointCase{"Ascii", U'A', 0x41}, CodePointCase{"Euro", U'\u20AC', 0x80},
                      CodePointCase{"Oe", U'\u0153', 0x9C}, CodePointCase{"Latin1", U'\u00E9', 0xE9},
                      CodePointCase{"UnassignedKept", 0x81, 0x81}, CodePointCase{"C1NotInPage", 0x80, '?'},
                      CodePointCase{"Cyrillic", U'\u0416', '?'}, CodePointCase{"Surrogate", 0xD800, '?'},
                      CodePointCase{"OutsideBmp", U'\U0001F4FA', '?'}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Windows1252, ToUtf8)
{
    EXPECT_EQ(windows1252ToUtf8("T\xE9l\xE9viseur"), "Téléviseur");
    EXPECT_EQ(windows1252ToUtf8("Hi-Fi \x80"), "Hi-Fi €");
    EXPECT_EQ(windows1252ToUtf8(std::string("\x00\x81\xFF", 3)), std::string("\x00\xC2\x81\xC3\xBF", 5));
}

} // namespace

namespace {

TEST(Windows1252, Utf8TextEncodesEachCharacterOrOneQuestionMark)
{
    const struct
    {
        const char *utf8;
        std::string bytes;
    } cases[] = {
        {"Vol +", "Vol +"},
        {"TV \xE2\x82\xAC", "TV \x80"},  // the euro sign has a byte
        {"caf\xC3\xA9", "caf\xE9"},      // so has every Latin-1 letter
        {"ok \xE2\x9C\x93", "ok ?"},     // a check mark has none
        {"\xF0\x9F\x93\xBA tv", "? tv"}, // outside the BMP: one "?" for the character
        {"a\xFF"
         "b",
         "a?b"},            // a stray byte
        {"\xC0\x80", "??"}, // an overlong NUL is no NUL
        {"\xE2\x82", "??"}, // cut short at the end
    };
    for (const auto &c : cases)
        EXPECT_EQ(utf8ToWindows1252(c.utf8), c.bytes) << c.utf8;
}

} // namespace
