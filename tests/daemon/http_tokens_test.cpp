// Pairing codes and tokens: a code pairs once, within its life and its tries;
// only hashes reach the file, which is this user's only; revoking ends a token.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "http_tokens.h"

namespace brelo::daemon {
namespace {

class TokenStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() / ("brelo-tokens-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path file() const { return folder_ / "brelo" / "browsers"; }
    TokenStore store()
    {
        return TokenStore(file(), [this] { return now_; });
    }
    std::string fileText() const
    {
        std::ifstream in(file());
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path folder_;
    TokenStore::Clock::time_point now_ = TokenStore::Clock::time_point(std::chrono::hours(1));
};

TEST_F(TokenStoreTest, ACodePairsOnceWithinItsLife)
{
    TokenStore tokens = store();
    std::string name;
    std::string error;
    EXPECT_FALSE(tokens.pair("ABCDEFGHJK", name, error)) << "paired with no code waiting";

    const std::string code = tokens.newCode();
    ASSERT_EQ(code.size(), 10u);
    std::string lower = code;
    for (char &c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::optional<std::string> token = tokens.pair(lower, name, error);
    ASSERT_TRUE(token) << error;
    EXPECT_EQ(name, "browser-1");
    EXPECT_EQ(token->size(), 64u);
    EXPECT_EQ(tokens.browserOf(*token), "browser-1");
    EXPECT_FALSE(tokens.browserOf(""));
    EXPECT_FALSE(tokens.pair(code, name, error)) << "a code paired twice";

    tokens.newCode();
    now_ += kPairingCodeLife;
    const std::string late = tokens.newCode();
    now_ += kPairingCodeLife;
    EXPECT_FALSE(tokens.pair(late, name, error)) << "a code paired after five minutes";
}

TEST_F(TokenStoreTest, WrongCodesUseUpTheCode)
{
    TokenStore tokens = store();
    std::string name;
    std::string error;
    const std::string code = tokens.newCode();
    for (int i = 0; i < kPairingCodeTries; ++i) {
        EXPECT_FALSE(tokens.pair("2222222222", name, error));
    }
    EXPECT_FALSE(tokens.pair(code, name, error)) << "guessing may go on for ever";
}

TEST_F(TokenStoreTest, OnlyHashesAreKeptInAPrivateFileThatOutlivesTheStore)
{
    std::string name;
    std::string error;
    std::string first;
    std::string second;
    {
        TokenStore tokens = store();
        first = *tokens.pair(tokens.newCode(), name, error);
        second = *tokens.pair(tokens.newCode(), name, error);
        EXPECT_EQ(name, "browser-2");
    }
    struct stat info
    {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(fileText().find(first), std::string::npos);
    EXPECT_NE(fileText().find(sha256Hex(first)), std::string::npos);

    TokenStore again = store();
    EXPECT_EQ(again.browserOf(first), "browser-1");
    ASSERT_EQ(again.list().size(), 2u);
    EXPECT_FALSE(again.revoke("browser-3", error));
    EXPECT_TRUE(again.revoke("browser-1", error)) << error;
    EXPECT_FALSE(again.browserOf(first));
    EXPECT_EQ(store().browserOf(second), "browser-2");
    EXPECT_FALSE(store().browserOf(first)) << "a revoked token came back";
    // The freed name is taken again by the next browser.
    EXPECT_TRUE(again.pair(again.newCode(), name, error));
    EXPECT_EQ(name, "browser-1");
}

TEST(Sha256Test, KnownDigest)
{
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
} // namespace brelo::daemon
