#include "brelo/formats/remote_set_record.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>

namespace {

using namespace brelo::formats;

std::string hexBytes(std::string_view hex)
{
    std::string bytes;
    std::string digits;
    for (const char c : hex) {
        if (c != ' ')
            digits += c;
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}

// ---- The bytes of each kind of record -----------------------------------

struct GoldenRecord
{
    const char *name;
    Record record;
    std::string hex; // the record's start; the rest is zero filler
};

void PrintTo(const GoldenRecord &c, std::ostream *os)
{
    *os << c.name << " (" << c.hex << ")";
}

std::string repeated(const char *hex, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += hex;
    return out;
}

class GoldenRecordTest : public ::testing::TestWithParam<GoldenRecord>
{};

TEST_P(GoldenRecordTest, EncodesValueThenZeroFillerAndDecodesBack)
{
    const GoldenRecord &c = GetParam();
    std::string expected = hexBytes(c.hex);
    expected.resize(kRecordBytes, '\0');
    const auto bytes = encodeRecord(c.record);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, expected);
    const Record back = decodeRecord(*bytes);
    EXPECT_EQ(back.kind, c.record.kind);
    EXPECT_EQ(back.text, c.record.text);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back.number), std::bit_cast<std::uint64_t>(c.record.number));
}

INSTANTIATE_TEST_SUITE_P(Records, GoldenRecordTest,
                         ::testing::Values(GoldenRecord{"Empty", Record{}, "0000"},
                                           GoldenRecord{"RemoteCount", Record::fromText("3"), "0800 0100 33"},
                                           GoldenRecord{"CaptionTv", Record::fromText("TV"), "0800 0200 5456"},
                                           GoldenRecord{"SetNumber735", Record::fromNumber(735),
                                                        "0500 0000 0000 00F8 8640"},
                                           GoldenRecord{"EmptyCaption", Record::fromText(""), "0800 0000"},
                                           GoldenRecord{"WesternBytes", Record::fromText("\xE9\x80"), "0800 0200 E980"},
                                           GoldenRecord{"LongestText", Record::fromText(std::string(124, 'A')),
                                                        "0800 7C00" + repeated("41", 124)}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RecordCodec, RefusesTextLongerThanARecordHolds)
{
    EXPECT_FALSE(encodeRecord(Record::fromText(std::string(kMaxTextBytes + 1, 'A'))));
}

// ---- Damaged or foreign records read as empty ---------------------------

struct DamagedBytes
{
    const char *name;
    const char *hex; // the whole file
    int record;
};

void PrintTo(const DamagedBytes &c, std::ostream *os)
{
    *os << c.name << " (record " << c.record << " of \"" << c.hex << "\")";
}

class DamagedBytesTest : public ::testing::TestWithParam<DamagedBytes>
{};

TEST_P(DamagedBytesTest, ReadsAsEmpty)
{
    const DamagedBytes &c = GetParam();
    const Record record = recordAt(hexBytes(c.hex), c.record);
    EXPECT_EQ(record.kind, Record::Kind::Empty);
    EXPECT_EQ(captionText(record), "");
    EXPECT_EQ(setNumberText(record), "0");
}

INSTANTIATE_TEST_SUITE_P(Bytes, DamagedBytesTest,
                         ::testing::Values(DamagedBytes{"EmptyFile", "", 1}, DamagedBytes{"OneByte", "08", 1},
                                           DamagedBytes{"UnknownTag", "0700 0300 414243", 1},
                                           DamagedBytes{"BigEndianTag", "0008 0300 414243", 1},
                                           DamagedBytes{"TextCutShort", "0800 0300 4142", 1},
                                           DamagedBytes{"TextLength125", "0800 7D00", 1},
                                           DamagedBytes{"NumberCutShort", "0500 0000 0000 00F8 86", 1},
                                           DamagedBytes{"RecordZero", "0800 0100 33", 0},
                                           DamagedBytes{"RecordPastTheEnd", "0800 0100 33", 2}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Numbers as text, as the desktop program shows them ----------------

struct NumberCase
{
    const char *name;
    double value;
    const char *text;
};

void PrintTo(const NumberCase &c, std::ostream *os)
{
    *os << c.name << " (\"" << c.text << "\")";
}

class NumberTextTest : public ::testing::TestWithParam<NumberCase>
{};

TEST_P(NumberTextTest, ShowsTheWindowsText)
{
    EXPECT_EQ(numberText(GetParam().value), GetParam().text);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Values, NumberTextTest,
    ::testing::Values(NumberCase{"Zero", 0, "0"}, NumberCase{"NegativeZero", -0.0, "0"},
                      NumberCase{"Whole", 735, "735"}, NumberCase{"Negative", -12, "-12"},
                      NumberCase{"TenToThe16", 1e16, "10000000000000000"}, NumberCase{"TenToThe17", 1e17, "1e+17"},
                      NumberCase{"WideWhole", 17968873107179400000.0, "17968873107179400000"},
                      NumberCase{"TenToThe20", 1e20, "1e+20"}, NumberCase{"Huge", 1e300, "1e+300"},
                      NumberCase{"Fraction", 735.5, "735.5"}, NumberCase{"SevenDigits", 0.1234567, "0.1234567"},
                      NumberCase{"SmallFraction", 0.1, "0.1"}, NumberCase{"Thousandth", 0.001, "0.001"},
                      NumberCase{"TenThousandth", 0.0001, "1e-04"}, NumberCase{"HundredThousandth", 0.00001, "1e-05"},
                      NumberCase{"Tiny", -1.5e-300, "-1.5e-300"}, NumberCase{"NaN", kNaN, "NaN"},
                      NumberCase{"Infinity", kInfinity, "Infinity"},
                      NumberCase{"MinusInfinity", -kInfinity, "-Infinity"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RecordText, CaptionAndSetNumberOfEachKind)
{
    EXPECT_EQ(captionText(Record{}), "");
    EXPECT_EQ(setNumberText(Record{}), "0") << "an empty record 5 means no set yet";
    EXPECT_EQ(captionText(Record::fromText("")), "");
    EXPECT_EQ(setNumberText(Record::fromText("")), "");
    EXPECT_EQ(captionText(Record::fromText("T\xE9l\xE9 \x80")), "Télé €");
    EXPECT_EQ(setNumberText(Record::fromNumber(4021)), "4021");
}

// ---- Which record holds which button -------------------------------------

struct ButtonCase
{
    int remote;
    int button;
    int record;
};

void PrintTo(const ButtonCase &c, std::ostream *os)
{
    *os << "remote " << c.remote << " button " << c.button << " (record " << c.record << ")";
}

class ButtonRecordTest : public ::testing::TestWithParam<ButtonCase>
{};

TEST_P(ButtonRecordTest, MapsSlotsToRecords)
{
    const ButtonCase &c = GetParam();
    EXPECT_EQ(buttonRecordNumber(c.remote, c.button), c.record);
}

INSTANTIATE_TEST_SUITE_P(Slots, ButtonRecordTest,
                         ::testing::Values(ButtonCase{1, 1, 10}, ButtonCase{1, 10, 19}, ButtonCase{2, 1, 20},
                                           ButtonCase{1, 11, 40}, ButtonCase{1, 12, 41}, ButtonCase{2, 11, 42},
                                           ButtonCase{3, 10, 39}, ButtonCase{3, 12, 45},
                                           // Outside the slots: no record.
                                           ButtonCase{0, 1, 0}, ButtonCase{4, 1, 0}, ButtonCase{1, 0, 0},
                                           ButtonCase{1, 13, 0}, ButtonCase{-1, -1, 0}),
                         [](const auto &info) {
                             auto number = [](int n) { return (n < 0 ? "Minus" : "") + std::to_string(std::abs(n)); };
                             return "R" + number(info.param.remote) + "B" + number(info.param.button);
                         });

TEST(ButtonRecordLayout, ThirtySixButtonsFillRecords10To45OnceEach)
{
    std::set<int> records;
    for (int r = 1; r <= kRemoteCount; ++r)
        for (int b = 1; b <= kButtonCount; ++b)
            records.insert(buttonRecordNumber(r, b));
    ASSERT_EQ(records.size(), 36u);
    EXPECT_EQ(*records.begin(), 10);
    EXPECT_EQ(*records.rbegin(), kLastRecord);
}

} // namespace
