#include <gtest/gtest.h>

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
