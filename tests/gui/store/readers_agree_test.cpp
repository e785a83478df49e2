// The desktop program and brelo-signal read the same remote-set files: both
// must show the same captions and set number for any file either may meet.

#include "store/remote_set.h"
#include "store/remote_set_file.h"
#include "store_test_support.h"

#include "brelo/formats/remote_set_record.h"
#include "brelo/signal/remote_set_reader.h"

#include <QDir>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

// Common shape for what both readers return, so that a comparison needs no Qt types. Index 0
// stands for remote 1 or button 1.
struct Texts
{
    std::array<std::string, RemoteSet::kRemotes> remotes;
    std::array<std::array<std::string, RemoteSet::kButtons>, RemoteSet::kRemotes> buttons;
    std::string setNumber;
};

std::optional<Texts> windowTexts(const QString &path)
{
    RemoteSetFile file;
    if (!file.Open(path))
        return std::nullopt;
    Texts texts;
    for (int r = 1; r <= RemoteSet::kRemotes; ++r) {
        texts.remotes[r - 1] = str(file.Read(kFirstRemoteCaptionRecord + r - 1).asText());
        for (int b = 1; b <= RemoteSet::kButtons; ++b)
            texts.buttons[r - 1][b - 1] = str(file.Read(ButtonRecord(r, b)).asText());
    }
    // SetNumberText differs from asText for an empty record: it gives "0" where asText gives an
    // empty string.
    texts.setNumber = str(file.Read(kSetNumberRecord).SetNumberText());
    return texts;
}

std::optional<Texts> toolTexts(const QString &path)
{
    std::string error;
    const auto captions = brelo::signal::readRemoteSetCaptions(path.toStdString(), &error);
    if (!captions)
        return std::nullopt;
    return Texts{captions->remotes, captions->buttons, captions->setNumber};
}

void expectSameTexts(const QString &path)
{
    SCOPED_TRACE(str(path));
    const auto window = windowTexts(path);
    const auto tool = toolTexts(path);
    // These have to come before the dereferences below. A failed ASSERT leaves only this helper,
    // so the loop in the fixture test goes on to the next file.
    ASSERT_TRUE(window);
    ASSERT_TRUE(tool);
    EXPECT_EQ(window->setNumber, tool->setNumber);
    for (std::size_t r = 0; r < window->remotes.size(); ++r) {
        EXPECT_EQ(window->remotes[r], tool->remotes[r]) << "remote " << r + 1;
        for (std::size_t b = 0; b < window->buttons[r].size(); ++b)
            EXPECT_EQ(window->buttons[r][b], tool->buttons[r][b]) << "remote " << r + 1 << " button " << b + 1;
    }
}

TEST(ReadersAgree, OnEveryFixtureFile)
{
    int files = 0;
    for (const char *folder : {BRELO_STORE_FIXTURES, BRELO_SIGNAL_FIXTURES}) {
        const QDir dir(QString::fromUtf8(folder));
        for (const QString &name : dir.entryList({QStringLiteral("*.blr")}, QDir::Files)) {
            expectSameTexts(dir.filePath(name));
            ++files;
        }
    }
    // A wrong or missing folder yields an empty entry list, and the loops would then pass without
    // comparing anything.
    EXPECT_GE(files, 7) << "the fixture folders hold the files this test is for";
}

TEST(ReadersAgree, OnNumbersWhereTheyOnceDiffered)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("numbers.blr"));
    QByteArray bytes;
    // Pads the value to a full record, so the n-th call fills record n: the first is the remote
    // count, the next three the remote captions, the fifth the set number.
    auto record = [&bytes](const char *hex) {
        QByteArray one = hexBytes(hex);
        one.resize(RemoteSetFile::kRecordBytes, '\0');
        bytes += one;
    };
    record("0800 0100 33");
    record("0500 0080E03779C34143"); // 1e16
    record("0500 72DAF8B8DB9ABF3F"); // 0.1234567
    record("0500 000000000000F87F"); // NaN
    record("0500 F168E388B5F8E43E"); // 1e-05, as the set number
    writeBytes(path, bytes);
    expectSameTexts(path);
    // Agreement alone would also hold if both readers were wrong in the same way, so the expected
    // text is spelled out for one of them.
    EXPECT_EQ(windowTexts(path)->remotes, (std::array<std::string, 3>{"10000000000000000", "0.1234567", "NaN"}));
}

// The window once printed numbers through Qt: the shared text must stay the
// one Qt gives for the shortest round-trip form.
TEST(ReadersAgree, NumberTextMatchesQtsShortestForm)
{
    // A fixed seed gives the same bit patterns on every run, so a failure can be repeated.
    std::mt19937_64 random(12345);
    for (int i = 0; i < 20000; ++i) {
        const double value = std::bit_cast<double>(random());
        // Whole numbers below 1e17 are left out because their text is meant to differ from Qt's:
        // 1e16 is written as 10000000000000000, while Qt's shortest form is 1e+16.
        if (std::isnan(value) || std::isinf(value) || (std::trunc(value) == value && std::fabs(value) < 1e17))
            continue;
        ASSERT_EQ(brelo::formats::numberText(value), str(QString::number(value, 'g', QLocale::FloatingPointShortest)))
            << "bits " << std::bit_cast<std::uint64_t>(value);
    }
    // Random bits rarely give everyday magnitudes. These values sit around the switch to an
    // exponent, such as 1e-4 (0.0001) and 1e-5 (1e-05).
    for (const double value :
         {0.1, 0.1234567, 735.5, 1e-4, 1e-5, 1.5e-300, 1e17, 1.25e20, 123456789012345678.0, 1e21, 1e22, 3e-7, -2.5e-5})
        EXPECT_EQ(brelo::formats::numberText(value), str(QString::number(value, 'g', QLocale::FloatingPointShortest)))
            << value;
}

} // namespace
