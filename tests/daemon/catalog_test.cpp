#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "catalog.h"
#include "listeners.h"
#include "set_follower.h"
#include "brelo/formats/remote_set_record.h"

namespace brelo::daemon {
namespace {

struct NamingCase
{
    const char *name;
    std::array<std::string, formats::kButtonCount> captions;
    std::array<std::string, formats::kButtonCount> names;
};

class ButtonNamingTest : public ::testing::TestWithParam<NamingCase>
{};

TEST_P(ButtonNamingTest, GivesOneUniqueWordPerButton)
{
    formats::RemoteSetCaptions captions;
    captions.buttons[1] = GetParam().captions;
    const RemoteCatalog catalog(captions, "/nowhere");
    for (int b = 1; b <= formats::kButtonCount; ++b) {
        EXPECT_EQ(catalog.buttonName(2, b), GetParam().names[static_cast<std::size_t>(b - 1)]) << "button " << b;
        // Whatever LIST shows, a send finds again.
        EXPECT_EQ(catalog.findButton(2, catalog.buttonName(2, b)), b);
    }
}

const std::string kLong(130, 'x');

INSTANTIATE_TEST_SUITE_P(
    Captions, ButtonNamingTest,
    ::testing::Values(
        NamingCase{"AllEmpty", {}, {"B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8", "B9", "B10", "B11", "B12"}},
        NamingCase{"BlanksAndAccents",
                   {"Vol +", "  Chan  up ", "Caf\xc3\xa9", "a/b", "#", "..hidden"},
                   {"Vol_+", "Chan_up", "Caf\xc3\xa9", "a_b", "B5", "hidden", "B7", "B8", "B9", "B10", "B11", "B12"}},
        // The first keeps the name; later ones, letter case aside, fall back.
        NamingCase{"Duplicates",
                   {"Power", "power", "POWER", "Mute"},
                   {"Power", "B2", "B3", "Mute", "B5", "B6", "B7", "B8", "B9", "B10", "B11", "B12"}},
        // A caption that is another button's fallback keeps its name.
        NamingCase{"FallbackTaken",
                   {"B2", "", "b3", "x", "x"},
                   {"B2", "B2_2", "b3", "x", "B5", "B6", "B7", "B8", "B9", "B10", "B11", "B12"}},
        NamingCase{"LongCaptionCut",
                   {kLong, std::string(99, 'y') + "\xc3\xa9"},
                   {std::string(kMaxNameBytes, 'x'), std::string(99, 'y'), "B3", "B4", "B5", "B6", "B7", "B8", "B9",
                    "B10", "B11", "B12"}}),
    [](const ::testing::TestParamInfo<NamingCase> &info) { return std::string(info.param.name); });

TEST(RemoteNamingTest, RemotesFallBackToTheirSlot)
{
    formats::RemoteSetCaptions captions;
    captions.remotes = {"Living room TV", "", "living_room_tv"};
    const RemoteCatalog catalog(captions, "/nowhere");
    EXPECT_EQ(catalog.remoteName(1), "Living_room_TV");
    EXPECT_EQ(catalog.remoteName(2), "R2");
    EXPECT_EQ(catalog.remoteName(3), "R3");
    EXPECT_EQ(catalog.findRemote("LIVING_ROOM_TV"), 1);
    EXPECT_EQ(catalog.findRemote("Living room TV"), 0);
}

TEST(SignalPathTest, ComesFromTheSlotsAndASetNumberThatNamesAFolder)
{
    formats::RemoteSetCaptions captions;
    captions.buttons[0][0] = "../../etc/passwd";
    captions.setNumber = "735";
    EXPECT_EQ(RemoteCatalog(captions, "/home/u/Brelo").signalPath(1, 1), "/home/u/Brelo/data/735/R1B1.blc");
    for (const char *set : {"0", "", "../1", "7 35"}) {
        captions.setNumber = set;
        EXPECT_EQ(RemoteCatalog(captions, "/home/u/Brelo").signalPath(1, 1), std::nullopt) << set;
    }
}

struct AddressCase
{
    const char *name;
    const char *text;
    bool valid;
    const char *host;
    unsigned short port;
};

class TcpAddressTest : public ::testing::TestWithParam<AddressCase>
{};

TEST_P(TcpAddressTest, ReadsAddressAndPort)
{
    std::string error;
    const std::optional<TcpAddress> address = parseTcpAddress(GetParam().text, error);
    ASSERT_EQ(address.has_value(), GetParam().valid) << error;
    if (address) {
        EXPECT_EQ(address->host, GetParam().host);
        EXPECT_EQ(address->port, GetParam().port);
    } else {
        EXPECT_NE(error.find("--listen"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TcpAddressTest,
    ::testing::Values(AddressCase{"PortOnlyIsLoopback", "8765", true, "127.0.0.1", 8765},
                      AddressCase{"AllAddresses", "0.0.0.0:9000", true, "0.0.0.0", 9000},
                      AddressCase{"Ipv6", "[::1]:8765", true, "::1", 8765}, AddressCase{"PortZero", "0", false, "", 0},
                      AddressCase{"PortTooHigh", "65536", false, "", 0},
                      AddressCase{"NoPort", "127.0.0.1:", false, "", 0},
                      AddressCase{"NoAddress", ":8765", false, "", 0}, AddressCase{"Words", "lirc", false, "", 0}),
    [](const ::testing::TestParamInfo<AddressCase> &info) { return std::string(info.param.name); });

class ScratchFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/brelod-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // A listening socket at path; closed (left stale) when keep is false.
    int socketAt(const std::filesystem::path &path, bool keep)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd, 1), 0);
        if (!keep) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    std::filesystem::path folder_;
};

using SocketPathTest = ScratchFolder;

TEST_F(SocketPathTest, OnlyNothingOrAStaleSocketOfOursIsFree)
{
    std::string error;
    EXPECT_TRUE(freeSocketPath(folder_ / "none", error));

    socketAt(folder_ / "stale", false);
    EXPECT_TRUE(freeSocketPath(folder_ / "stale", error)) << error;
    EXPECT_FALSE(std::filesystem::exists(folder_ / "stale"));

    const int live = socketAt(folder_ / "live", true);
    EXPECT_FALSE(freeSocketPath(folder_ / "live", error));
    EXPECT_NE(error.find("another daemon"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::exists(folder_ / "live"));
    ::close(live);

    std::ofstream(folder_ / "file") << "precious";
    std::filesystem::create_directory(folder_ / "folder");
    std::filesystem::create_symlink(folder_ / "file", folder_ / "link");
    for (const char *name : {"file", "folder", "link"}) {
        error.clear();
        EXPECT_FALSE(freeSocketPath(folder_ / name, error)) << name;
        EXPECT_NE(error.find("left alone"), std::string::npos) << error;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(folder_ / name))) << name;
    }
}

using SetFollowerTest = ScratchFolder;

void writeSet(const std::filesystem::path &path, const std::string &remote1, double setNumber)
{
    std::string bytes(formats::kLastRecord * formats::kRecordBytes, '\0');
    const auto put = [&](int record, const formats::Record &value) {
        bytes.replace(static_cast<std::size_t>(record - 1) * formats::kRecordBytes, formats::kRecordBytes,
                      *formats::encodeRecord(value));
    };
    put(formats::kFirstRemoteCaptionRecord, formats::Record::fromText(remote1));
    put(formats::kSetNumberRecord, formats::Record::fromNumber(setNumber));
    // Written beside and renamed, as the window saves: a new file identity.
    std::ofstream(path.string() + ".new", std::ios::binary) << bytes;
    std::filesystem::rename(path.string() + ".new", path);
}

TEST_F(SetFollowerTest, FollowsSavesAndKeepsTheLastGoodSet)
{
    const std::filesystem::path set = folder_ / "remotes.blr";
    std::vector<std::string> log;
    SetFollower follower(set, [&](const std::string &line) { log.push_back(line); });

    EXPECT_EQ(follower.current().remoteName(1), "R1"); // no file yet: an empty set
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("cannot read the remote set"), std::string::npos) << log[0];

    writeSet(set, "TV", 735);
    EXPECT_EQ(follower.current().remoteName(1), "TV");
    EXPECT_EQ(follower.current().signalPath(1, 1), (folder_ / "data/735/R1B1.blc").string());

    writeSet(set, "Radio", 12);
    EXPECT_EQ(follower.current().remoteName(1), "Radio");
    EXPECT_EQ(follower.current().signalPath(1, 1), (folder_ / "data/12/R1B1.blc").string());

    std::filesystem::remove(set);
    ASSERT_EQ(::mkfifo(set.c_str(), 0600), 0); // would hold a reader for ever
    const std::size_t said = log.size();
    EXPECT_EQ(follower.current().remoteName(1), "Radio");
    EXPECT_EQ(follower.current().remoteName(1), "Radio");
    ASSERT_EQ(log.size(), said + 1) << "a problem is logged once";
    EXPECT_NE(log.back().find("last set that could be read"), std::string::npos) << log.back();
}

} // namespace
} // namespace brelo::daemon
