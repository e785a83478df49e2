#include "brelo/formats/set_number.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace brelo::formats;

struct SetNumberCase
{
    const char *name;
    std::string text;
    bool folderName;
    bool namesSet;
};

void PrintTo(const SetNumberCase &c, std::ostream *os)
{
    *os << c.name << " (" << ::testing::PrintToString(c.text) << ")";
}

class SetNumberTest : public ::testing::TestWithParam<SetNumberCase>
{};

TEST_P(SetNumberTest, OnlyPlainDigitsNameAFolderAndOnlyNonZeroOnesASet)
{
    const SetNumberCase &c = GetParam();
    EXPECT_EQ(isSetFolderName(c.text), c.folderName);
    EXPECT_EQ(namesSet(c.text), c.namesSet);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SetNumberTest,
    ::testing::Values(SetNumberCase{"Set", "735", true, true}, SetNumberCase{"Highest", "67655", true, true},
                      SetNumberCase{"LeadingZeros", "00735", true, true}, SetNumberCase{"Zero", "0", true, false},
                      SetNumberCase{"DoubleZero", "00", true, false}, SetNumberCase{"Empty", "", false, false},
                      SetNumberCase{"Sign", "-1", false, false}, SetNumberCase{"Parent", "..", false, false},
                      SetNumberCase{"PathOut", "735/../../etc", false, false},
                      SetNumberCase{"Blank", " 735", false, false}, SetNumberCase{"Fraction", "735.5", false, false},
                      SetNumberCase{"Exponent", "1e+300", false, false}, SetNumberCase{"NaN", "NaN", false, false},
                      SetNumberCase{"FullWidthDigits", "\xEF\xBC\x91\xEF\xBC\x92", false, false},
                      SetNumberCase{"NulInside",
                                    std::string("7\0"
                                                "35",
                                                4),
                                    false, false},
                      SetNumberCase{"Newline", "735\n", false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SetNumberRange, CountsEveryNumberFromZeroToTheHighest)
{
    EXPECT_EQ(kHighestSetNumber, 67655);
    EXPECT_EQ(kSetNumberCount, 67656);
}

} // namespace
