/*
 * Checks how the paths of the data folder, the remote set and single recordings are built from the
 * current folder, and which set-number texts and slots are turned down. The path tests share a
 * fixture that moves the process into a temporary folder, so most expected paths start with
 * m_current. The last test draws set numbers and checks their range and spread.
 */
#include "store/data_paths.h"
#include "store/state_text.h"
#include "param_name.h"
#include "store_test_support.h"

#include <QDir>

#include <set>

namespace {

// Runs each test in a folder of its own and goes back afterwards.
class DataPathsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_home = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
        // Read back instead of taken from m_dir, because the system may report another path when a
        // link is part of it.
        m_current = QDir::currentPath();
    }
    // Runs before m_dir is destroyed, so the process has left the folder when QTemporaryDir
    // deletes it.
    void TearDown() override { QDir::setCurrent(m_home); }

    QTemporaryDir m_dir;
    QString m_home;
    QString m_current;
};

TEST_F(DataPathsTest, FixedPathsHangOffTheCurrentFolder)
{
    EXPECT_EQ(DataFolderPath(), m_current + "/data");
    EXPECT_EQ(DefaultRemoteSetPath(), m_current + "/remotes.blr");
    EXPECT_EQ(SetFolderPath("735"), m_current + "/data/735");
    // Zero gives a path here although namesSet() turns it down.
    EXPECT_EQ(SetFolderPath("0"), m_current + "/data/0");
    EXPECT_EQ(SetFolderPath("00735"), m_current + "/data/00735") << "the folder is named by the text as it is";
}

struct SignalCase
{
    int remote;
    int button;
    // Null means that no path may come back.
    const char *tail; // after the set folder
};

void PrintTo(const SignalCase &c, std::ostream *os)
{
    *os << "remote " << c.remote << " button " << c.button;
}

class SignalPathTest : public DataPathsTest, public ::testing::WithParamInterface<SignalCase>
{};

TEST_P(SignalPathTest, NamesRemoteAndButtonWithoutLeadingZeros)
{
    const SignalCase &c = GetParam();
    const auto path = SignalFilePath("735", c.remote, c.button);
    if (c.tail == nullptr) {
        EXPECT_EQ(path, std::nullopt);
        return;
    }
    EXPECT_EQ(path, m_current + "/data/735" + QString::fromUtf8(c.tail));
}

// Remotes run from 1 to 3 and buttons from 1 to 12; the null rows lie one step outside each limit.
INSTANTIATE_TEST_SUITE_P(Slots, SignalPathTest,
                         ::testing::Values(SignalCase{1, 1, "/R1B1.blc"}, SignalCase{2, 10, "/R2B10.blc"},
                                           SignalCase{3, 12, "/R3B12.blc"}, SignalCase{0, 1, nullptr},
                                           SignalCase{4, 1, nullptr}, SignalCase{1, 0, nullptr},
                                           SignalCase{1, 13, nullptr}),
                         [](const auto &info) {
                             return "R" + std::to_string(info.param.remote) + "B" + std::to_string(info.param.button);
                         });

// A set-number text can come from a remote-set file somebody else wrote; only
// plain ASCII digits may name a folder.
class UnsafeSetNumberTest : public DataPathsTest, public ::testing::WithParamInterface<const char *>
{};

TEST_P(UnsafeSetNumberTest, GivesNoPath)
{
    const QString text = QString::fromUtf8(GetParam());
    EXPECT_EQ(SetFolderPath(text), std::nullopt);
    EXPECT_EQ(SignalFilePath(text, 1, 1), std::nullopt);
}

// QChar::isDigit() also accepts full-width and Arabic-Indic digits, so a check built on it would
// let those two rows through.
INSTANTIATE_TEST_SUITE_P(Texts, UnsafeSetNumberTest,
                         ::testing::Values("", "-1", "+1", "../x", "..", ".", "735/../../etc", "/etc", "7 35", " 735",
                                           "735 ", "735.5", "1e+300", "NaN", "１２", "٧٣٥", "735\n", "a\\b"),
                         [](const auto &info) { return brelo::test::textName(info.param); });

// Leading zeros are fine, but a text of nothing but zeros names no set.
TEST(NamesSet, OnlyNonZeroPlainDigits)
{
    for (const char *text : {"735", "00735", "67655"})
        EXPECT_TRUE(namesSet(QString::fromUtf8(text))) << text;
    for (const char *text : {"", "0", "00", "-1", "735 ", "１２", "٧٣٥", "../735"})
        EXPECT_FALSE(namesSet(QString::fromUtf8(text))) << text;
}

// A path kept from the first call would fail here, because the same call has to follow
// setCurrent().
TEST_F(DataPathsTest, TakesTheCurrentFolderWhenThePathIsBuilt)
{
    ASSERT_TRUE(QDir().mkpath("elsewhere"));
    const QString before = *SignalFilePath("735", 1, 1);
    ASSERT_TRUE(QDir::setCurrent("elsewhere"));
    const QString after = *SignalFilePath("735", 1, 1);
    EXPECT_EQ(before, m_current + "/data/735/R1B1.blc");
    EXPECT_EQ(after, m_current + "/elsewhere/data/735/R1B1.blc");
    EXPECT_EQ(DataFolderPath(), m_current + "/elsewhere/data");
}

// The current folder is itself a slash here, and joining "/" with "/data" gives "//data".
TEST_F(DataPathsTest, RootFolderKeepsTheDoubledSlash)
{
    ASSERT_TRUE(QDir::setCurrent("/"));
    EXPECT_EQ(SignalFilePath("735", 1, 1), QStringLiteral("//data/735/R1B1.blc"));
    EXPECT_EQ(DefaultRemoteSetPath(), QStringLiteral("//remotes.blr"));
}

TEST(DrawSetNumber, StaysInRangeAndVaries)
{
    // With 67656 possible values, 200 draws should repeat hardly any number, so asking for more
    // than 100 different ones leaves a wide margin.
    std::set<int> seen;
    for (int i = 0; i < 200; ++i) {
        const int number = DrawSetNumber();
        ASSERT_GE(number, 0);
        ASSERT_LE(number, 67655);
        seen.insert(number);
    }
    // Reseeding from the clock on every draw must not repeat one number.
    EXPECT_GT(seen.size(), 100u);
}

} // namespace
