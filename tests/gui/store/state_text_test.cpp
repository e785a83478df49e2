/*
 * Checks how texts become set numbers and remote slots, and that accepted texts come back
 * unchanged. Two tables of named rows drive the parameterized tests, with refused spellings beside
 * accepted ones. Rows pass through QString::fromUtf8, so non-ASCII digits reach the parser as real
 * Unicode characters. The two plain tests run the constants for no set and no remote through the
 * same parsers.
 */
#include "store/state_text.h"
#include "store_test_support.h"

namespace {

struct SetNumberCase
{
    const char *name;
    const char *text;
    bool isNumber; // plain digits: names a folder
    bool names;    // and not all zeros: a set the windows may use
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the row type's namespace;
// failures then show the row's name, not its raw bytes.
void PrintTo(const SetNumberCase &c, std::ostream *os)
{
    *os << c.name;
}

class SetNumberTextTest : public ::testing::TestWithParam<SetNumberCase>
{};

TEST_P(SetNumberTextTest, ReadsPlainDigitsAndKeepsTheText)
{
    const SetNumberCase &c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    const std::optional<SetNumber> number = SetNumber::fromText(text);
    ASSERT_EQ(number.has_value(), c.isNumber);
    if (number) {
        EXPECT_EQ(number->text(), text) << "the folder is named by the text as it is";
        EXPECT_EQ(number->namesSet(), c.names);
    }
    // The free function takes raw text, so it must answer false for refused texts such as "1e3" as
    // well as for "00".
    EXPECT_EQ(namesSet(text), c.names);
}

// The 30-digit row exceeds 64 bits, so it passes only if the digits are never forced into an
// integer. QChar::isDigit() accepts the digits of the last two rows, which must still be refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, SetNumberTextTest,
    ::testing::Values(SetNumberCase{"Number", "735", true, true}, SetNumberCase{"LeadingZero", "0735", true, true},
                      SetNumberCase{"NoSet", "0", true, false}, SetNumberCase{"Zeros", "00", true, false},
                      SetNumberCase{"BeyondAnyInteger", "123456789012345678901234567890", true, true},
                      SetNumberCase{"Empty", "", false, false}, SetNumberCase{"Blank", " 7", false, false},
                      SetNumberCase{"Negative", "-5", false, false}, SetNumberCase{"Exponent", "1e3", false, false},
                      SetNumberCase{"Path", "../7", false, false},
                      SetNumberCase{"FullWidthDigits", "１２", false, false},
                      SetNumberCase{"ArabicIndicDigits", "٧٣٥", false, false}),
    [](const ::testing::TestParamInfo<SetNumberCase> &info) { return std::string(info.param.name); });

TEST(SetNumberText, NoSetIsAZeroThatNamesNoSet)
{
    const std::optional<SetNumber> none = SetNumber::fromText(kNoSetNumberText);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->namesSet());
}

struct RemoteSlotCase
{
    const char *name;
    const char *text;
    int slot; // 0: none
};

void PrintTo(const RemoteSlotCase &c, std::ostream *os)
{
    *os << c.name;
}

class RemoteSlotTextTest : public ::testing::TestWithParam<RemoteSlotCase>
{};

TEST_P(RemoteSlotTextTest, OnlyTheExactSlotTextsNameARemote)
{
    const RemoteSlotCase &c = GetParam();
    // value_or(0) folds a refused text into the table's 0; the separate test below insists on
    // nullopt itself.
    EXPECT_EQ(remoteSlotFromText(QString::fromUtf8(c.text)).value_or(0), c.slot);
    if (c.slot != 0) {
        EXPECT_EQ(remoteSlotText(c.slot), QString::fromUtf8(c.text)) << "reads back as it is written";
    }
}

// "01" must be refused although an integer parse would read it as 1.
INSTANTIATE_TEST_SUITE_P(Texts, RemoteSlotTextTest,
                         ::testing::Values(RemoteSlotCase{"One", "1", 1}, RemoteSlotCase{"Two", "2", 2},
                                           RemoteSlotCase{"Three", "3", 3}, RemoteSlotCase{"NoRemote", "0", 0},
                                           RemoteSlotCase{"Four", "4", 0}, RemoteSlotCase{"LeadingBlank", " 1", 0},
                                           RemoteSlotCase{"LeadingZero", "01", 0},
                                           RemoteSlotCase{"TrailingBlank", "1 ", 0}, RemoteSlotCase{"Empty", "", 0},
                                           RemoteSlotCase{"Negative", "-1", 0}),
                         [](const ::testing::TestParamInfo<RemoteSlotCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(RemoteSlotText, NoRemoteNamesNoSlot)
{
    EXPECT_EQ(remoteSlotFromText(kNoRemoteSlotText), std::nullopt);
}

} // namespace
