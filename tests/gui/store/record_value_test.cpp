/*
 * Checks how a record's value becomes text and how text passes through the Windows-1252 code page.
 * Two tables drive parameterized tests: one pairs a value with its caption text and its set number
 * text, the other pairs a text with its stored form and the characters lost on the way. Between
 * them, a test walks all 256 byte values through decoding, compares them with Qt's own codec, and
 * encodes them back.
 */
#include "store/record_value.h"
#include "store/windows1252.h"
#include "store_test_support.h"

#include <QStringDecoder>

#include <cmath>
#include <limits>

namespace {

// One value and the two texts it must give. The name becomes the test's suffix, so it may hold
// only letters, digits and underscores.
struct Conversion
{
    const char *name;
    RecordValue value;
    const char *asText;
    const char *setNumberText;
};

// GoogleTest finds this overload through the argument's type, so it must stay in the same
// namespace as the struct. Without it a failure would show the parameter as raw bytes.
void PrintTo(const Conversion &c, std::ostream *os)
{
    *os << c.name << " (\"" << c.asText << "\")";
}

class ConversionTest : public ::testing::TestWithParam<Conversion>
{};

TEST_P(ConversionTest, GivesCaptionAndSetNumberText)
{
    const Conversion &c = GetParam();
    EXPECT_EQ(str(c.value.asText()), c.asText);
    EXPECT_EQ(str(c.value.SetNumberText()), c.setNumberText);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// An empty record and an empty text look alike as captions but not as set numbers: the first gives
// "0", the second stays empty. Negative zero loses its sign, and 2 to the 53rd is still written
// digit by digit, while 1e300 takes an exponent.
INSTANTIATE_TEST_SUITE_P(Values, ConversionTest,
                         ::testing::Values(Conversion{"Empty", RecordValue(), "", "0"},
                                           Conversion{"Text", RecordValue::fromText("TV"), "TV", "TV"},
                                           Conversion{"EmptyText", RecordValue::fromText(""), "", ""},
                                           Conversion{"Zero", RecordValue::fromNumber(0), "0", "0"},
                                           Conversion{"NegativeZero", RecordValue::fromNumber(-0.0), "0", "0"},
                                           Conversion{"Whole", RecordValue::fromNumber(735), "735", "735"},
                                           Conversion{"Largest", RecordValue::fromNumber(67655), "67655", "67655"},
                                           Conversion{"TwoToThe53", RecordValue::fromNumber(9007199254740992.0),
                                                      "9007199254740992", "9007199254740992"},
                                           Conversion{"Fraction", RecordValue::fromNumber(735.5), "735.5", "735.5"},
                                           Conversion{"SmallFraction", RecordValue::fromNumber(0.1), "0.1", "0.1"},
                                           Conversion{"Negative", RecordValue::fromNumber(-12), "-12", "-12"},
                                           Conversion{"Huge", RecordValue::fromNumber(1e300), "1e+300", "1e+300"},
                                           Conversion{"NaN", RecordValue::fromNumber(kNaN), "NaN", "NaN"},
                                           Conversion{"Infinity", RecordValue::fromNumber(-kInfinity), "-Infinity",
                                                      "-Infinity"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Needs Qt's codec as the reference, which depends on how Qt was built. Without it the whole test
// is skipped, the round trip at the end included.
TEST(Windows1252, DecodesEveryByteAsQtsOwnCodecDoes)
{
    QStringDecoder qtDecoder("windows-1252");
    if (!qtDecoder.isValid())
        GTEST_SKIP() << "this Qt has no windows-1252 codec to compare with";
    QByteArray all;
    for (int byte = 0; byte < 256; ++byte)
        all.append(static_cast<char>(byte));
    const QString ours = fromWindows1252(all);
    const QString theirs = qtDecoder(all);
    // The sizes are settled first because the loop below indexes both strings up to 255.
    ASSERT_EQ(ours.size(), 256);
    ASSERT_EQ(theirs.size(), 256);
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_EQ(ours.at(byte).unicode(), theirs.at(byte).unicode()) << "byte " << byte;
    // This holds only if no two bytes decode to the same character. Unassigned bytes such as 0x81
    // therefore need a character of their own, not a shared replacement character.
    EXPECT_EQ(toWindows1252(ours), all) << "every byte encodes back to itself";
}

// The text as typed, the text as a file would give it back, and the characters that were lost,
// listed once in order of first appearance.
struct Replacement
{
    const char *name;
    QString text;
    QString stored;
    QStringList replaced;
};

void PrintTo(const Replacement &c, std::ostream *os)
{
    *os << c.name << " (\"" << c.text.toStdString() << "\")";
}

class Windows1252Replacement : public ::testing::TestWithParam<Replacement>
{};

// Two functions have to agree here: storedWindows1252Text puts the question marks in, and
// unencodableCharacters names what they stand for. A question mark typed by the user is an
// ordinary character and is not reported.
TEST_P(Windows1252Replacement, NamesWhatASaveTurnsIntoQuestionMarks)
{
    const Replacement &c = GetParam();
    EXPECT_EQ(storedWindows1252Text(c.text), c.stored);
    EXPECT_EQ(unencodableCharacters(c.text), c.replaced);
    // What a file gives back is stored unchanged the next time.
    EXPECT_EQ(unencodableCharacters(c.stored), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Cases, Windows1252Replacement,
                         ::testing::Values(Replacement{"Western",
                                                       QStringLiteral("Lautst\u00e4rke \u20ac \u0153 ?"),
                                                       QStringLiteral("Lautst\u00e4rke \u20ac \u0153 ?"),
                                                       {}},
                                           Replacement{"Cyrillic",
                                                       QStringLiteral("Garage \u0416"),
                                                       QStringLiteral("Garage ?"),
                                                       {QStringLiteral("\u0416")}},
                                           Replacement{"EachOnceInOrder",
                                                       QStringLiteral("\u0416\u4e2d\u0416-Knopf"),
                                                       QStringLiteral("??"
                                                                      "?-Knopf"),
                                                       {QStringLiteral("\u0416"), QStringLiteral("\u4e2d")}},
                                           Replacement{"PairIsOneCharacter",
                                                       QStringLiteral("TV \U0001F4FA"),
                                                       QStringLiteral("TV ?"),
                                                       {QStringLiteral("\U0001F4FA")}},
                                           Replacement{"LoneSurrogate",
                                                       QString(QChar(0xD800)) + QStringLiteral("x"),
                                                       QStringLiteral("?x"),
                                                       {QString(QChar::ReplacementCharacter)}},
                                           // Unassigned in the code page, yet a byte of its own: kept.
                                           Replacement{"C1Control", QString(QChar(0x81)), QString(QChar(0x81)), {}}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
