#pragma once

// The browsers paired with brelod's web front: one-time pairing codes, and the
// long random tokens the paired browsers hold in a cookie. Only a hash of each
// token is kept, in a file of this user's only (0600), so that reading the
// file gives nobody a browser's token.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brelo::daemon {

inline constexpr std::chrono::minutes kPairingCodeLife{5};
// Wrong codes a pairing code survives; then it is void and a new one is needed.
inline constexpr int kPairingCodeTries = 5;
// Paired browsers kept at once; pairing one more is refused.
inline constexpr std::size_t kMaxPairedBrowsers = 64;

struct PairedBrowser
{
    std::string name;       // "browser-1", ... unique within the file
    std::time_t paired = 0; // seconds since the epoch
};

class TokenStore
{
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // file holds the hashes; it is read now (a missing file is an empty list)
    // and written whole on every change. now is the clock codes age by.
    explicit TokenStore(std::filesystem::path file, Now now = Clock::now);

    // The default file: $XDG_CONFIG_HOME/brelo/web/browsers, else ~/.config/brelo/web/browsers;
    // a folder of its own, the one place the sandboxed service may write to there.
    static std::filesystem::path defaultFile();

    // A new one-time code (it replaces any earlier one), valid kPairingCodeLife.
    std::string newCode();
    // Takes the code: when it is the current one and still valid, a new token
    // is made, stored (hashed) and returned, with the name it was stored
    // under; the code is then used up. nullopt with error otherwise.
    std::optional<std::string> pair(std::string_view code, std::string &name, std::string &error);

    // The paired browser a token belongs to, or nullopt.
    std::optional<std::string> browserOf(std::string_view token) const;
    std::vector<PairedBrowser> list() const;
    // Ends a paired browser; false when no browser has that name.
    bool revoke(std::string_view name, std::string &error);

    // Whether the last write of the file failed; error says why.
    const std::string &problem() const { return problem_; }

private:
    struct Entry
    {
        std::string hash; // hex SHA-256 of the token
        std::time_t paired = 0;
        std::string name;
    };
    void load();
    bool save(std::string &error);

    std::filesystem::path file_;
    Now now_;
    std::vector<Entry> entries_;
    std::string code_;
    Clock::time_point codeExpires_{};
    int codeTriesLeft_ = 0;
    std::string problem_;
};

// count random bytes from the kernel, as lowercase hex.
std::string randomHex(std::size_t count);
// Lowercase hex SHA-256 of text.
std::string sha256Hex(std::string_view text);
// Whether two strings are equal, taking the same time wherever they differ.
bool sameSecret(std::string_view a, std::string_view b);

} // namespace brelo::daemon
