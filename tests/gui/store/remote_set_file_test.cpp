/*
 * Exercises RemoteSetFile against real files: the exact bytes a write leaves, what is read from
 * intact, foreign and damaged files, and the errors that reach the caller. A file is a row of
 * fixed-size records numbered from 1, so record n starts at (n - 1) * kRecord. The tests write
 * through the class and then look at the raw bytes, or lay down raw bytes and read them through
 * the class. Fixtures are copied into the test's own folder before they are opened. Reading is
 * forgiving and gives an empty value, while Open and Write report failure through their result and
 * errorString.
 */
#include "store/remote_set.h"
#include "store/remote_set_file.h"
#include "store_test_support.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <functional>
#include <limits>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kRecord = RemoteSetFile::kRecordBytes;

// A type of its own, so that the suites below can add their parameter through WithParamInterface
// while sharing the folder helpers.
class RemoteSetFileTest : public StoreFolderTest
{};

// ---- The bytes a write produces -------------------------------------------

struct GoldenWrite
{
    // Used as the test's suffix, so letters, digits and underscores only.
    const char *name;
    int record;
    RecordValue value;
    const char *valueHex; // the value at the record's start; zero filler follows
    const char *readBack; // SetNumberText for record 5, asText otherwise
};

// Shows the record and its bytes in a failure; GoogleTest picks it by the argument's type.
void PrintTo(const GoldenWrite &c, std::ostream *os)
{
    *os << c.name << " (record " << c.record << ": " << c.valueHex << ")";
}

class GoldenWriteTest : public RemoteSetFileTest, public ::testing::WithParamInterface<GoldenWrite>
{};

// Starts from a file that does not exist yet, so the bytes before the written record come from the
// write itself and must be zero.
TEST_P(GoldenWriteTest, WritesTheValueThenZeroFillerAndReadsItBack)
{
    const GoldenWrite &c = GetParam();
    RemoteSetFile file;
    ASSERT_TRUE(file.Open(path())) << str(file.errorString());
    ASSERT_EQ(file.Write(c.record, c.value), RemoteSetFile::WriteResult::Ok) << str(file.errorString());
    ASSERT_TRUE(file.Close()) << str(file.errorString());

    const QByteArray bytes = fileBytes(path());
    // Writing record 10 into an empty file must give ten full records, even though the value takes
    // only a few bytes.
    ASSERT_EQ(bytes.size(), c.record * kRecord) << "the file ends on the written record's boundary";
    // Builds the whole expected file: zeros throughout, with the value laid over the start of its
    // record. For record 2 the value goes to offset kRecord.
    QByteArray expected(c.record * kRecord, '\0');
    const QByteArray value = hexBytes(c.valueHex);
    expected.replace((c.record - 1) * kRecord, value.size(), value);
    // The record alone is compared first, so a mismatch shows up in a short dump rather than in
    // the whole file.
    EXPECT_EQ(spaced(bytes.mid((c.record - 1) * kRecord, kRecord)),
              spaced(expected.mid((c.record - 1) * kRecord, kRecord)));
    EXPECT_EQ(bytes, expected) << "records before the written one are zero bytes";

    // Opening again makes the value come from the file, and shows that one object can be reused
    // after Close.
    ASSERT_TRUE(file.Open(path()));
    const RecordValue read = file.Read(c.record);
    EXPECT_EQ(str(c.record == kSetNumberRecord ? read.SetNumberText() : read.asText()), c.readBack);
}

// Text is tag 08 00, a two-byte length with the low byte first, then the encoded characters: "TV"
// is 08 00, 02 00, 54 56. A number is tag 05 00 and the eight bytes of a double, low byte first,
// so 735 ends in F8 86 40. An empty text still has its tag and a zero length, which keeps it
// distinct from a record never written.
INSTANTIATE_TEST_SUITE_P(
    Records, GoldenWriteTest,
    ::testing::Values(
        GoldenWrite{"RemoteCount", 1, RecordValue::fromText("3"), "0800010033", "3"},
        GoldenWrite{"CaptionTv", 2, RecordValue::fromText("TV"), "080002005456", "TV"},
        GoldenWrite{"SetNumber735", 5, RecordValue::fromNumber(735), "050000000000 00F88640", "735"},
        GoldenWrite{"EmptyCaption", 3, RecordValue::fromText(""), "08000000", ""},
        GoldenWrite{"WesternCharacters", 10, RecordValue::fromText(QString::fromUtf8("é€")), "08000200E980", "é€"},
        GoldenWrite{"UnmappableBecomesQuestionMark", 11, RecordValue::fromText(QString::fromUtf8("TV Ω")),
                    "08000400545620 3F", "TV ?"},
        GoldenWrite{"CharacterOutsideBmpIsOneQuestionMark", 12, RecordValue::fromText(QString::fromUtf8("a😀b")),
                    "08000300613F62", "a?b"},
        GoldenWrite{"RecordTenInAnEmptyFile", 10, RecordValue::fromText("Power"), "08000500506F776572", "Power"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- The 124-byte limit counts encoded bytes -------------------------------

struct LengthCase
{
    // Used as the test's suffix, so letters, digits and underscores only.
    const char *name;
    QString text;
    bool fits;
};

void PrintTo(const LengthCase &c, std::ostream *os)
{
    *os << c.name << " (" << c.text.size() << " characters)";
}

class TextLengthTest : public RemoteSetFileTest, public ::testing::WithParamInterface<LengthCase>
{};

// fitsInRecord and Write must draw the line at the same place, since a caller may ask the first
// before trying the second.
TEST_P(TextLengthTest, FitsUpTo124EncodedBytesAndARefusalKeepsTheOldRecord)
{
    const LengthCase &c = GetParam();
    EXPECT_EQ(fitsInRecord(c.text), c.fits);

    RemoteSetFile file;
    ASSERT_TRUE(file.Open(path()));
    // Gives the record a content that a refused write could damage.
    ASSERT_EQ(file.Write(2, RecordValue::fromText("Old caption")), RemoteSetFile::WriteResult::Ok);
    const QByteArray before = fileBytes(path());

    const auto result = file.Write(2, RecordValue::fromText(c.text));
    if (c.fits) {
        ASSERT_EQ(result, RemoteSetFile::WriteResult::Ok) << str(file.errorString());
        // The exact text comes back because the table's fitting cases use only characters the code
        // page has.
        EXPECT_EQ(file.Read(2).asText(), c.text);
    } else {
        ASSERT_EQ(result, RemoteSetFile::WriteResult::TextTooLong);
        // The message has to name the limit, so the user learns how much to shorten.
        EXPECT_TRUE(file.errorString().contains(QStringLiteral("124"))) << str(file.errorString());
        EXPECT_EQ(file.Read(2).asText(), QStringLiteral("Old caption"));
        // The length must be checked before anything is written: the file is byte for byte what it
        // was.
        EXPECT_EQ(fileBytes(path()), before);
    }
}

// The pairs sit on both sides of the limit. 124 euro signs take 372 bytes in UTF-8 but 124 in the
// code page, so they fit. 125 emoji become 125 question marks, one too many.
INSTANTIATE_TEST_SUITE_P(Limits, TextLengthTest,
                         ::testing::Values(LengthCase{"Ascii124", QString(124, u'x'), true},
                                           LengthCase{"Ascii125", QString(125, u'x'), false},
                                           // One byte each in the code page, two or three in UTF-8.
                                           LengthCase{"Accented124", QString(124, u'é'), true},
                                           LengthCase{"Accented125", QString(125, u'é'), false},
                                           LengthCase{"Euro124", QString(124, QChar(0x20AC)), true},
                                           LengthCase{"Euro125", QString(125, QChar(0x20AC)), false},
                                           LengthCase{"Emoji125", QString::fromUtf8("😀").repeated(125), false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RemoteSetFileTest, EmojiCaptionsCountOneBytePerCharacter)
{
    // 124 emoji are 248 UTF-16 units but 124 '?' once encoded.
    const QString emoji124 = QString::fromUtf8("😀").repeated(124);
    // Counting UTF-16 units would refuse this text, as 248 is over the limit.
    EXPECT_TRUE(fitsInRecord(emoji124));
    RemoteSetFile file;
    ASSERT_TRUE(file.Open(path()));
    ASSERT_EQ(file.Write(1, RecordValue::fromText(emoji124)), RemoteSetFile::WriteResult::Ok);
    // It fits, but only the question marks survive the save.
    EXPECT_EQ(file.Read(1).asText(), QString(124, u'?'));
}

// ---- Files as they are found ---------------------------------------------

struct FoundFile
{
    const char *fixture;
    // Records not listed here must read as empty text.
    std::vector<std::pair<int, const char *>> captions; // record, asText
    const char *setNumber;
};

void PrintTo(const FoundFile &c, std::ostream *os)
{
    *os << c.fixture;
}

class FoundFileTest : public RemoteSetFileTest, public ::testing::WithParamInterface<FoundFile>
{};

// Covers files that were not made by this class, among them one that is no record file at all and
// one that ends in the middle of a record.
TEST_P(FoundFileTest, ReadsEveryRecordWithoutFailing)
{
    const FoundFile &c = GetParam();
    const QByteArray original = fileBytes(fixturePath(c.fixture));
    ASSERT_FALSE(original.isEmpty());
    // Works on a copy because Open asks for write access when it can get it, and the fixture
    // itself must stay as it is.
    const QString copy = copyOf(c.fixture);

    RemoteSetFile file;
    ASSERT_TRUE(file.Open(copy)) << str(file.errorString());
    // Read apart from the rest because its empty form is "0", not an empty string.
    EXPECT_EQ(str(file.Read(kSetNumberRecord).SetNumberText()), c.setNumber);
    std::map<int, const char *> expected(c.captions.begin(), c.captions.end());
    // Goes past the records listed in the table, so unused records and those beyond a file's end
    // are read too.
    for (int n = 1; n <= 60; ++n) {
        if (n == kSetNumberRecord)
            continue;
        const auto it = expected.find(n);
        EXPECT_EQ(str(file.Read(n).asText()), it == expected.end() ? "" : it->second) << "record " << n;
    }
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(fileBytes(copy), original) << "reading changes nothing";
}

// The file for remote 2 shows that a remote's buttons are not in one run: buttons 1 to 10 are
// records 20 to 29, but 11 and 12 are records 42 and 43. A file without a usable record 5 gives
// the set number "0".
INSTANTIATE_TEST_SUITE_P(
    Fixtures, FoundFileTest,
    ::testing::Values(FoundFile{"records_1_to_4.blr", {{1, "3"}, {2, "TV"}, {3, "Radio"}, {4, "Décodeur"}}, "0"},
                      FoundFile{"records_1_to_5.blr", {{1, "3"}, {2, "TV"}, {3, "Radio"}, {4, "Décodeur"}}, "735"},
                      FoundFile{"edit_buttons_remote2.blr",
                                {{20, "Key 1"},
                                 {21, "Key 2"},
                                 {22, "Key 3"},
                                 {23, "Key 4"},
                                 {24, "Key 5"},
                                 {25, "Key 6"},
                                 {26, "Key 7"},
                                 {27, "Key 8"},
                                 {28, "Key 9"},
                                 {29, "Key 10"},
                                 {42, "Key 11"},
                                 {43, "Key 12"}},
                                "0"},
                      FoundFile{"plain_text.blr", {}, "0"},
                      FoundFile{"cut_inside_record.blr", {{1, "3"}, {2, "TV"}, {3, "Radio"}, {4, "Décodeur"}}, "0"}),
    [](const auto &info) {
        // Test names may not contain a dot, so the extension is cut off: "plain_text.blr" becomes
        // "plain_text".
        std::string name = info.param.fixture;
        return name.substr(0, name.find('.'));
    });

// Each caption in this fixture names its own remote and button, so a wrong record number from
// ButtonRecord shows up as a caption from another place. Button 1 of remote 1 is the exception and
// holds a character outside ASCII.
TEST_F(RemoteSetFileTest, FullSetReadsEveryButtonOfEveryRemoteThroughButtonRecord)
{
    RemoteSetFile file;
    ASSERT_TRUE(file.Open(copyOf("full_set.blr")));
    EXPECT_EQ(file.Read(kSetNumberRecord).SetNumberText(), QStringLiteral("4021"));
    for (int r = 1; r <= RemoteSet::kRemotes; ++r) {
        for (int b = 1; b <= RemoteSet::kButtons; ++b) {
            const QString expected
                = (r == 1 && b == 1) ? QString::fromUtf8("Power €") : QStringLiteral("R%1 B%2").arg(r).arg(b);
            EXPECT_EQ(file.Read(ButtonRecord(r, b)).asText(), expected) << "remote " << r << " button " << b;
        }
    }
}

// ---- Damaged records: each reads as empty, whatever the bytes ------------

struct DamagedRecord
{
    const char *name;
    // May be shorter than a record; nothing pads it.
    const char *hex; // the whole file
    int record;
};

void PrintTo(const DamagedRecord &c, std::ostream *os)
{
    *os << c.name << " (record " << c.record << " of \"" << c.hex << "\")";
}

class DamagedRecordTest : public RemoteSetFileTest, public ::testing::WithParamInterface<DamagedRecord>
{};

// Damage is not reported as an error. The value is simply empty, so a caption shows nothing and a
// set number shows "0".
TEST_P(DamagedRecordTest, ReadsAsEmpty)
{
    const DamagedRecord &c = GetParam();
    writeBytes(path(), hexBytes(c.hex));
    RemoteSetFile file;
    ASSERT_TRUE(file.Open(path()));
    const RecordValue value = file.Read(c.record);
    EXPECT_TRUE(value.isEmpty());
    EXPECT_EQ(value.asText(), QString());
    EXPECT_EQ(value.SetNumberText(), QStringLiteral("0"));
}

// The tag cases carry a sound length and the text "ABC", so the tag alone must make them empty.
// 7D00 is a length of 125, one over the limit. TextCutShort promises three characters and has two,
// and NumberCutShort has seven of a double's eight bytes. RecordPastTheEnd has a good record 1 but
// asks for record 2.
INSTANTIATE_TEST_SUITE_P(Bytes, DamagedRecordTest,
                         ::testing::Values(DamagedRecord{"EmptyFile", "", 1}, DamagedRecord{"OneByte", "08", 1},
                                           DamagedRecord{"TagZero", "0000 0300 414243", 1},
                                           DamagedRecord{"UnknownTag", "0700 0300 414243", 1},
                                           DamagedRecord{"BigEndianTag", "0008 0300 414243", 1},
                                           DamagedRecord{"TextLengthCut", "0800 03", 1},
                                           DamagedRecord{"TextCutShort", "0800 0300 4142", 1},
                                           DamagedRecord{"TextLength125", "0800 7D00", 1},
                                           DamagedRecord{"TextLengthFFFF", "0800 FFFF 41", 1},
                                           DamagedRecord{"NumberCutShort", "0500 0000 0000 00F8 86", 1},
                                           DamagedRecord{"RecordPastTheEnd", "0800 0100 33", 2}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RemoteSetFileTest, ReadOfRecordNumbersOutsideTheFileIsEmpty)
{
    RemoteSetFile file;
    ASSERT_TRUE(file.Open(copyOf("full_set.blr")));
    // The extremes matter because the offset (n - 1) * kRecord would overflow an int at both ends.
    for (int n : {0, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
        EXPECT_TRUE(file.Read(n).isEmpty()) << "record " << n;
    file.Close();
    EXPECT_TRUE(file.Read(1).isEmpty()) << "a closed file reads as empty";
}

TEST_F(RemoteSetFileTest, TextUsesEveryByteOfTheCodePageAndKeepsItOnRewrite)
{
    // A record written elsewhere with bytes 0x80..0xFF, including the five the
    // code page leaves unassigned: read and written back, the bytes stay.
    QByteArray bytes(kRecord, '\0');
    // Twelve bytes, which is the 0C00 in the header below. 81, 8D, 8F, 90 and 9D are the
    // unassigned ones.
    const QByteArray text = hexBytes("808182838D8F909D9EA0E9FF");
    bytes.replace(0, 4, hexBytes("08000C00"));
    bytes.replace(4, text.size(), text);
    writeBytes(path(), bytes);

    RemoteSetFile file;
    ASSERT_TRUE(file.Open(path()));
    const RecordValue value = file.Read(1);
    // Checked before text() is used below, as a damaged or empty record would be of another kind.
    ASSERT_EQ(value.kind(), RecordValue::Kind::Text);
    // Byte 0x80 is the euro sign in this code page, not U+0080 as it would be in Latin-1.
    EXPECT_EQ(value.text().left(1), QString(QChar(0x20AC)));
    ASSERT_EQ(file.Write(1, value), RemoteSetFile::WriteResult::Ok);
    file.Close();
    // The whole record is compared, so the rewrite must also give the same header and zero filler.
    EXPECT_EQ(spaced(fileBytes(path())), spaced(bytes));
}

// ---- Writing keeps everything else ---------------------------------------

TEST_F(RemoteSetFileTest, WriteChangesOnlyItsRecordAndNeverTruncates)
{
    const QString copy = copyOf("full_set.blr");
    // Taken before Open, so a change made by opening would be noticed as well.
    const QByteArray before = fileBytes(copy);

    RemoteSetFile file;
    ASSERT_TRUE(file.Open(copy));
    ASSERT_EQ(file.Write(3, RecordValue::fromText("VCR")), RemoteSetFile::WriteResult::Ok);
    ASSERT_TRUE(file.Close());

    const QByteArray after = fileBytes(copy);
    ASSERT_EQ(after.size(), before.size());
    // Records 1 and 2 lie before the written one; everything from record 4 on is compared further
    // down.
    EXPECT_EQ(after.left(2 * kRecord), before.left(2 * kRecord));
    EXPECT_EQ(spaced(after.mid(2 * kRecord, kRecord)), spaced(hexBytes("08000300564352").leftJustified(kRecord, '\0')));
    EXPECT_EQ(after.mid(3 * kRecord), before.mid(3 * kRecord));
}

// This fixture's caption record has old bytes behind "TV". Writing the same caption again must
// still rewrite the whole record, so a write may not be skipped because the text has not changed.
TEST_F(RemoteSetFileTest, RewritingALongerCaptionZeroesItsLeftovers)
{
    const QString copy = copyOf("records_1_to_5.blr");
    RemoteSetFile file;
    ASSERT_TRUE(file.Open(copy));
    ASSERT_EQ(file.Read(2).asText(), QStringLiteral("TV")) << "leftovers in the filler carry no meaning";
    ASSERT_EQ(file.Write(2, RecordValue::fromText("TV")), RemoteSetFile::WriteResult::Ok);
    file.Close();
    EXPECT_EQ(spaced(fileBytes(copy).mid(kRecord, kRecord)),
              spaced(hexBytes("080002005456").leftJustified(kRecord, '\0')));
}

// The file ends inside a record, and the write goes to a later one. The gap to be filled therefore
// starts at the cut, not on a record boundary.
TEST_F(RemoteSetFileTest, WriteExtendsAFileCutInsideARecordWithZeroBytes)
{
    const QString copy = copyOf("cut_inside_record.blr");
    const QByteArray before = fileBytes(copy);
    RemoteSetFile file;
    ASSERT_TRUE(file.Open(copy));
    ASSERT_EQ(file.Write(10, RecordValue::fromText("Power")), RemoteSetFile::WriteResult::Ok);
    file.Close();

    const QByteArray after = fileBytes(copy);
    ASSERT_EQ(after.size(), 10 * kRecord);
    EXPECT_EQ(after.left(before.size()), before);
    // Covers the rest of the cut record and the records up to 9. Record 10 starts at 9 * kRecord,
    // so the length is that offset minus the old size.
    EXPECT_EQ(after.mid(before.size(), 9 * kRecord - before.size()), QByteArray(9 * kRecord - before.size(), '\0'));
    ASSERT_TRUE(file.Open(copy));
    // A caption from before the cut is still readable after the file has grown.
    EXPECT_EQ(file.Read(2).asText(), QStringLiteral("TV"));
    EXPECT_EQ(file.Read(10).asText(), QStringLiteral("Power"));
}

TEST_F(RemoteSetFileTest, OpenCreatesAMissingFileEmptyAndReopensWithoutTruncating)
{
    RemoteSetFile file;
    ASSERT_TRUE(file.Open(path()));
    EXPECT_TRUE(QFileInfo::exists(path()));
    // Open alone adds no records, so a file that was opened and never written stays at zero bytes.
    EXPECT_EQ(QFileInfo(path()).size(), 0);
    ASSERT_EQ(file.Write(4, RecordValue::fromText("DVD")), RemoteSetFile::WriteResult::Ok);
    file.Close();

    ASSERT_TRUE(file.Open(path()));
    // The size after the second Open shows that opening an existing file keeps its content: record
    // 4 was the last one written, which makes four records.
    EXPECT_EQ(QFileInfo(path()).size(), 4 * kRecord);
    EXPECT_EQ(file.Read(4).asText(), QStringLiteral("DVD"));
}

// ---- Failures reach the caller -------------------------------------------

struct OpenFailure
{
    // Used as the test's suffix, so letters, digits and underscores only.
    const char *name;
    // Builds the path to open inside the test's folder.
    std::function<QString(const QDir &)> prepare;
    const char *cause; // part of errorString()
};

void PrintTo(const OpenFailure &c, std::ostream *os)
{
    *os << c.name;
}

class OpenFailureTest : public RemoteSetFileTest, public ::testing::WithParamInterface<OpenFailure>
{};

// A failed Open must leave the object closed, with a message that gives both the reason and the
// path, and a later Write must answer NotOpen.
TEST_P(OpenFailureTest, FailsAndSaysWhy)
{
    const OpenFailure &c = GetParam();
    // Has to run before Open, because some cases create the folder or file that stands in the way.
    const QString target = c.prepare(QDir(m_dir.path()));
    RemoteSetFile file;
    EXPECT_FALSE(file.Open(target));
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(file.errorString().contains(QString::fromUtf8(c.cause))) << str(file.errorString());
    // With an empty path the check would mean nothing, as any string contains the empty one.
    if (!target.isEmpty()) {
        EXPECT_TRUE(file.errorString().contains(target)) << str(file.errorString());
    }
    EXPECT_EQ(file.Write(1, RecordValue::fromText("3")), RemoteSetFile::WriteResult::NotOpen);
}

// The causes are told apart so the message can be specific: a missing folder and a plain file
// where a folder should be both stop the open but need different words. /dev/null could be opened
// and would swallow writes, so it has to be refused for its kind.
INSTANTIATE_TEST_SUITE_P(
    Paths, OpenFailureTest,
    ::testing::Values(OpenFailure{"EmptyPath", [](const QDir &) { return QString(); }, "no file name"},
                      OpenFailure{"FolderInPlaceOfTheFile",
                                  [](const QDir &dir) {
                                      dir.mkdir("remotes.blr");
                                      return dir.filePath("remotes.blr");
                                  },
                                  "is a folder"},
                      OpenFailure{"MissingFolder", [](const QDir &dir) { return dir.filePath("gone/remotes.blr"); },
                                  "does not exist"},
                      OpenFailure{"FileInPlaceOfTheFolder",
                                  [](const QDir &dir) {
                                      writeBytes(dir.filePath("plain"), "x");
                                      return dir.filePath("plain/remotes.blr");
                                  },
                                  "is a file, not a folder"},
                      OpenFailure{"Device", [](const QDir &) { return QStringLiteral("/dev/null"); },
                                  "not a regular file"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RemoteSetFileTest, WriteBeyondTheAllowedFileSizeFailsAndKeepsTheFile)
{
    // The process's file-size limit stands in for a full disk: the write is cut
    // short the same way, without needing a real one.
    const QString copy = copyOf("records_1_to_5.blr");
    // The size of this copy also sets the limit below, so it has to be read first.
    const QByteArray before = fileBytes(copy);

    RemoteSetFile file;
    ASSERT_TRUE(file.Open(copy));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write call returns an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Leaves room for half a record after the present end. Only the soft limit is lowered, since
    // an unprivileged process could not raise the hard one again.
    small.rlim_cur = static_cast<rlim_t>(before.size() + kRecord / 2);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    // The results are only stored here and checked after the limit is lifted. A failing check
    // would otherwise run under the limit, and the test program's own output could be cut too.
    const auto grow = file.Write(20, RecordValue::fromText("Key 1"));
    // Record 6 starts right at the old end, so its first half fits and its second does not. Record
    // 20 lies wholly beyond the limit.
    const auto inside = file.Write(6, RecordValue::fromText("half a record"));

    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(grow, RemoteSetFile::WriteResult::IoError);
    EXPECT_TRUE(file.errorString().contains(copy)) << str(file.errorString());
    EXPECT_EQ(inside, RemoteSetFile::WriteResult::IoError) << "a record cut short is a failure too";
    // Failed writes do not spoil the object: closing it still succeeds.
    EXPECT_TRUE(file.Close());
    // The half of record 6 that did fit must be taken back, or the file would end in the middle of
    // a record.
    EXPECT_EQ(fileBytes(copy), before) << "a failed write leaves nothing behind";
}

TEST_F(RemoteSetFileTest, WriteRefusesRecordNumbersOutsideTheFile)
{
    RemoteSetFile file;
    ASSERT_TRUE(file.Open(path()));
    // Zero and negative numbers are refused because records count from 1; kMaxRecord + 1 is the
    // first number too high.
    for (int n : {0, -3, RemoteSetFile::kMaxRecord + 1, std::numeric_limits<int>::max()}) {
        EXPECT_EQ(file.Write(n, RecordValue::fromText("x")), RemoteSetFile::WriteResult::IoError) << n;
        EXPECT_FALSE(file.errorString().isEmpty());
    }
    file.Close();
    // Open created the file, and the refused writes added nothing to it.
    EXPECT_EQ(QFileInfo(path()).size(), 0);
}

TEST_F(RemoteSetFileTest, ReadOnlyFileOpensForReadingAndRefusesWrites)
{
    // Root can write to a file whatever its permission bits say, so the file would not open as
    // read-only.
    if (geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop root";
    const QString copy = copyOf("records_1_to_5.blr");
    QFile::setPermissions(copy, QFile::ReadOwner);
    RemoteSetFile file;
    // Lacking write permission is no reason to fail: the file opens for reading, and isReadOnly
    // tells the caller in advance that a Write will be refused.
    ASSERT_TRUE(file.Open(copy)) << str(file.errorString());
    EXPECT_TRUE(file.isReadOnly());
    EXPECT_EQ(file.Read(2).asText(), QStringLiteral("TV"));
    EXPECT_EQ(file.Write(2, RecordValue::fromText("VCR")), RemoteSetFile::WriteResult::IoError);
    EXPECT_TRUE(file.errorString().contains(QStringLiteral("may only be read"))) << str(file.errorString());
}

} // namespace
