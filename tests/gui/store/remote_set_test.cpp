/*
 * Tests the functions that read and write a set by its meaning, as remote captions, set number and
 * button captions, on top of the numbered records of RemoteSetFile. The head and button functions
 * take a path and open the file themselves, while WriteRemoteCaptions and WriteSetNumber work on a
 * file the caller has already opened. Results are checked both through the matching reader and in
 * the raw bytes, so an error made alike in reading and writing is still found.
 */
#include "store/remote_set.h"
#include "store/remote_set_file.h"
#include "store_test_support.h"

#include <QDir>

namespace {

constexpr int kRecord = RemoteSetFile::kRecordBytes;

// The fields of a set as the windows read and write them, over files as they
// are found and as the dialogs save them.
class RemoteSetTest : public StoreFolderTest
{};

// The captions for remotes 1 to 3, in that order, and the set number text expected from one
// fixture.
struct HeadCase
{
    const char *fixture;
    std::array<const char *, RemoteSet::kRemotes> remoteCaptions;
    const char *setNumber;
};

// GoogleTest finds this by the argument's type and uses it to name the fixture in a failure.
void PrintTo(const HeadCase &c, std::ostream *os)
{
    *os << c.fixture;
}

class RemoteSetHeadTest : public RemoteSetTest, public ::testing::WithParamInterface<HeadCase>
{};

TEST_P(RemoteSetHeadTest, ReadsRemoteCaptionsAndSetNumber)
{
    const HeadCase &c = GetParam();
    const QString copy = copyOf(c.fixture);
    // Kept for the last check, which shows that reading the head leaves the file untouched.
    const QByteArray original = fileBytes(copy);

    QString error;
    const std::optional<RemoteSetHead> head = ReadRemoteSetHead(copy, &error);
    // Has to stop the test on failure, since the lines below dereference the optional.
    ASSERT_TRUE(head.has_value()) << str(error);
    for (int slot = 1; slot <= RemoteSet::kRemotes; ++slot)
        EXPECT_EQ(str(head->remoteCaptions[slot - 1]), c.remoteCaptions[slot - 1]) << "remote " << slot;
    EXPECT_EQ(str(head->setNumber), c.setNumber);
    EXPECT_EQ(fileBytes(copy), original) << "reading changes nothing";
}

// Missing captions come back as empty strings and a missing set number as "0", so a file that is
// no set at all still gives a head. Only a file that cannot be opened gives none.
INSTANTIATE_TEST_SUITE_P(Fixtures, RemoteSetHeadTest,
                         ::testing::Values(HeadCase{"records_1_to_4.blr", {"TV", "Radio", "Décodeur"}, "0"},
                                           HeadCase{"records_1_to_5.blr", {"TV", "Radio", "Décodeur"}, "735"},
                                           HeadCase{"full_set.blr", {"TV", "Radio", "Décodeur"}, "4021"},
                                           HeadCase{"edit_buttons_remote2.blr", {"", "", ""}, "0"},
                                           HeadCase{"plain_text.blr", {"", "", ""}, "0"},
                                           HeadCase{"cut_inside_record.blr", {"TV", "Radio", "Décodeur"}, "0"}),
                         [](const auto &info) {
                             std::string name = info.param.fixture;
                             return name.substr(0, name.find('.'));
                         });

// A folder under the file's name makes both readers fail. They must pass on the same message, with
// the path in it, so that both windows show the same words.
TEST_F(RemoteSetTest, ReadersSayWhyAFileCannotBeOpened)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder.blr"));
    QString headError;
    QString captionsError;
    EXPECT_EQ(ReadRemoteSetHead(path("folder.blr"), &headError), std::nullopt);
    EXPECT_EQ(ReadButtonCaptions(path("folder.blr"), 1, &captionsError), std::nullopt);
    EXPECT_TRUE(headError.contains(path("folder.blr"))) << str(headError);
    EXPECT_EQ(captionsError, headError);
}

// The remote count in record 1 is never set by this test, yet it is expected in the file:
// WriteRemoteCaptions writes it along with the captions in records 2 to 4.
TEST_F(RemoteSetTest, RemoteCaptionsAndSetNumberAreSavedAsTheFileLayoutSays)
{
    RemoteSetFile file;
    ASSERT_TRUE(file.Open(path()));
    // The empty caption in the middle must be stored as an empty text, not skipped.
    ASSERT_EQ(WriteRemoteCaptions(file, {QStringLiteral("TV"), QString(), QStringLiteral("Radio")}),
              RemoteSetFile::WriteResult::Ok);
    ASSERT_EQ(WriteSetNumber(file, 735), RemoteSetFile::WriteResult::Ok);
    ASSERT_TRUE(file.Close());

    const QByteArray bytes = fileBytes(path());
    ASSERT_EQ(bytes.size(), 5 * kRecord);
    // In record order: the count "3", the captions "TV", empty and "Radio", then 735 as a double.
    const char *const expected[]
        = {"0800010033", "080002005456", "08000000", "08000500526164696F", "05000000000000F88640"};
    for (int record = 1; record <= 5; ++record) {
        const QByteArray value = hexBytes(expected[record - 1]);
        // Compares only as many bytes as the value has; the filler behind it is not looked at
        // here.
        EXPECT_EQ(spaced(bytes.mid((record - 1) * kRecord, value.size())), spaced(value)) << "record " << record;
    }
    const std::optional<RemoteSetHead> head = ReadRemoteSetHead(path());
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->remoteCaptions, (std::array<QString, 3>{"TV", "", "Radio"}));
    EXPECT_EQ(head->setNumber, QStringLiteral("735"));
}

// Saving the captions is not all or nothing. Those before the failing one are already in the file,
// and those after it are left alone.
TEST_F(RemoteSetTest, RemoteCaptionsStopAtTheFirstThatDoesNotFit)
{
    const QString copy = copyOf("records_1_to_5.blr");
    const QByteArray original = fileBytes(copy);
    RemoteSetFile file;
    ASSERT_TRUE(file.Open(copy));
    EXPECT_EQ(
        WriteRemoteCaptions(file, {QStringLiteral("Hi-Fi"), QString(125, QLatin1Char('x')), QStringLiteral("DVD")}),
        RemoteSetFile::WriteResult::TextTooLong);
    ASSERT_TRUE(file.Close());
    const std::optional<RemoteSetHead> head = ReadRemoteSetHead(copy);
    ASSERT_TRUE(head.has_value());
    // Only the first caption is new; the other two are still the fixture's own.
    EXPECT_EQ(head->remoteCaptions, (std::array<QString, 3>{"Hi-Fi", "Radio", "Décodeur"}));
    EXPECT_EQ(fileBytes(copy).mid(4 * kRecord), original.mid(4 * kRecord)) << "records after the failure stay";
}

class ButtonCaptionsTest : public RemoteSetTest, public ::testing::WithParamInterface<int>
{};

// Remotes do not keep their buttons in one run of records, so a save that wrote twelve records in
// a row would overwrite captions of another remote. Saving each remote in turn over a full set
// brings that to light.
TEST_P(ButtonCaptionsTest, SaveWritesTheTwelveRecordsOfOneRemoteOnly)
{
    const int remote = GetParam();
    const QString copy = copyOf("full_set.blr");
    const QByteArray original = fileBytes(copy);
    std::array<QString, RemoteSet::kButtons> captions;
    for (int b = 1; b <= RemoteSet::kButtons; ++b)
        captions[b - 1] = QStringLiteral("New %1").arg(b);

    QString error;
    ASSERT_TRUE(WriteButtonCaptions(copy, remote, captions, &error)) << str(error);

    const QByteArray bytes = fileBytes(copy);
    // The fixture already holds all the button records, so a save must not make the file longer.
    ASSERT_EQ(bytes.size(), original.size());
    for (int r = 1; r <= RemoteSet::kRemotes; ++r) {
        const auto read = ReadButtonCaptions(copy, r);
        ASSERT_TRUE(read.has_value());
        for (int b = 1; b <= RemoteSet::kButtons; ++b) {
            // The saved remote is checked through the reader. The others are compared record by
            // record as raw bytes, which also catches a rewrite that changes only the filler.
            if (r == remote) {
                EXPECT_EQ(read->at(b - 1), captions[b - 1]) << "button " << b;
                continue;
            }
            const int n = ButtonRecord(r, b);
            EXPECT_EQ(bytes.mid((n - 1) * kRecord, kRecord), original.mid((n - 1) * kRecord, kRecord))
                << "remote " << r << " button " << b;
        }
    }
    // These hold the count, remote captions and set number, and lie before the first button
    // record.
    EXPECT_EQ(bytes.left(9 * kRecord), original.left(9 * kRecord)) << "records 1 to 9 stay";
}

INSTANTIATE_TEST_SUITE_P(Remotes, ButtonCaptionsTest, ::testing::Values(1, 2, 3),
                         [](const auto &info) { return "Remote" + std::to_string(info.param); });

// Saving button captions can be the first thing ever done to a set, so a missing file is created.
// A missing folder is not.
TEST_F(RemoteSetTest, ButtonCaptionsCreateAMissingFileAndSayWhyOneCannotBe)
{
    std::array<QString, RemoteSet::kButtons> captions;
    captions.fill(QStringLiteral("Key"));
    QString error;
    ASSERT_TRUE(WriteButtonCaptions(path(), 2, captions, &error)) << str(error);
    // Buttons 11 and 12 of remote 2 are records 42 and 43, and the highest record written decides
    // the size.
    EXPECT_EQ(fileBytes(path()).size(), 43 * kRecord) << "ends after button 12 of remote 2";

    const QString missing = m_dir.filePath("no such folder/remotes.blr");
    EXPECT_FALSE(WriteButtonCaptions(missing, 2, captions, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("does not exist"))) << str(error);
    // The failed save must not leave a file or create the folder on the way.
    EXPECT_FALSE(QFile::exists(missing));
}

} // namespace
