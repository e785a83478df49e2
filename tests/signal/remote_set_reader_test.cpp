#include <gtest/gtest.h>

#include "brelo/signal/remote_import.h"
#include "brelo/signal/remote_set_reader.h"
#include "test_support.h"

using namespace brelo::signal;

namespace {

TEST(RemoteSetReader, ReadsCaptionsAndSetNumber)
{
    std::string error;
    const auto set = readRemoteSetCaptions(test::dataPath("living_room.blr"), &error);
    ASSERT_TRUE(set) << error;
    // Windows-1252 text: é is 0xE9, € is 0x80.
    EXPECT_EQ(set->remotes[0], "Téléviseur");
    EXPECT_EQ(set->remotes[1], "Hi-Fi €");
    EXPECT_EQ(set->remotes[2], "");
    EXPECT_EQ(set->setNumber, "735");
    EXPECT_EQ(set->buttons[0][0], "Power");
    EXPECT_EQ(set->buttons[0][1], "Vol +");
    EXPECT_EQ(set->buttons[1][11], "Mute"); // remote 2, button 12: record 43
    EXPECT_EQ(set->buttons[2][11], "");     // beyond the end of the file
}

TEST(RemoteSetReader, ForeignFileReadsAsEmpty)
{
    test::TempDir dir;
    // Tag 8 with a length over 124, then a number cut short by the end of the file.
    std::string data(128 * 4, '\0');
    data.replace(128, 4, std::string("\x08\x00\x7D\x00", 4));
    data += std::string("\x05\x00\x00\x00", 4);
    test::writeFile(dir / "odd.blr", data);
    std::string error;
    const auto set = readRemoteSetCaptions(dir / "odd.blr", &error);
    ASSERT_TRUE(set) << error;
    EXPECT_EQ(set->remotes[0], "");
    EXPECT_EQ(set->setNumber, "0");
}

TEST(RemoteSetReader, MissingFileIsAnError)
{
    std::string error;
    EXPECT_FALSE(readRemoteSetCaptions("/nonexistent/remotes.blr", &error));
    EXPECT_NE(error.find("cannot open /nonexistent/remotes.blr"), std::string::npos);
}

} // namespace

namespace {

// Captions written by import change their records only: a missing file is made,
// a short one grows with empty records, the bytes around stay, and a pipe is refused
// without waiting on it.
TEST(RemoteSetTexts, ChangeOnlyTheirRecords)
{
    test::TempDir dir;
    const auto path = dir / "set.blr";
    std::string error;
    ASSERT_TRUE(writeRemoteSetTexts(path, {{2, "TV"}}, &error)) << error;
    EXPECT_EQ(test::readFile(path), std::string("\0\0\0\0", 4) + std::string(124, '\0')
                                        + std::string("\x08\x00\x02\x00TV", 6) + std::string(122, '\0'));

    std::string before(128 * 12, '\x5A');
    test::writeFile(path, before);
    ASSERT_TRUE(writeRemoteSetTexts(path, {{10, std::string(130, 'x')}, {14, "\xE9t\xE9"}}, &error)) << error;
    const std::string after = test::readFile(path);
    ASSERT_EQ(after.size(), 128u * 14);
    EXPECT_EQ(after.substr(0, 128 * 9), before.substr(0, 128 * 9));
    EXPECT_EQ(after.substr(128 * 9, 128), std::string("\x08\x00\x7C\x00", 4) + std::string(124, 'x'))
        << "cut to what a record holds";
    EXPECT_EQ(after.substr(128 * 10, 128 * 2), before.substr(128 * 10, 128 * 2));
    EXPECT_EQ(after.substr(128 * 12, 128), std::string(128, '\0'));
    EXPECT_EQ(readRemoteSetCaptions(path, &error)->buttons[0][4], "été");

    test::NamedPipe pipe(dir / "pipe.blr");
    EXPECT_FALSE(writeRemoteSetTexts(dir / "pipe.blr", {{2, "TV"}}, &error));
    EXPECT_NE(error.find("not an ordinary file"), std::string::npos) << error;
}

} // namespace
