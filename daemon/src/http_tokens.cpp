#include "http_tokens.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "brelo/formats/atomic_file.h"

namespace brelo::daemon {

namespace {

// Letters and digits that cannot be read as each other (no 0/O, 1/I).
constexpr std::string_view kCodeLetters = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr std::size_t kCodeLength = 10; // 50 bits
constexpr std::size_t kTokenBytes = 32; // 256 bits

void randomBytes(unsigned char *out, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::getrandom(out + done, count - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("no random bytes: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(got);
    }
}

std::string hex(const unsigned char *bytes, std::size_t count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

} // namespace

std::string randomHex(std::size_t count)
{
    std::vector<unsigned char> bytes(count);
    randomBytes(bytes.data(), count);
    return hex(bytes.data(), count);
}

std::string sha256Hex(std::string_view text)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(text.data()), text.size(), digest);
    return hex(digest, sizeof digest);
}

bool sameSecret(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return differ == 0;
}

TokenStore::TokenStore(std::filesystem::path file, Now now) : file_(std::move(file)), now_(std::move(now))
{
    load();
}

std::filesystem::path TokenStore::defaultFile()
{
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/') {
        return std::filesystem::path(config) / "brelo" / "web" / "browsers";
    }
    const char *home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/") / ".config" / "brelo" / "web" / "browsers";
}

void TokenStore::load()
{
    std::ifstream in(file_);
    std::string line;
    while (std::getline(in, line)) {
        // hash TAB seconds TAB name
        const std::size_t first = line.find('\t');
        const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos || first != 64) {
            continue;
        }
        Entry entry;
        entry.hash = line.substr(0, first);
        entry.paired
            = static_cast<std::time_t>(std::strtoll(line.substr(first + 1, second - first - 1).c_str(), nullptr, 10));
        entry.name = line.substr(second + 1);
        if (!entry.name.empty()) {
            entries_.push_back(std::move(entry));
        }
    }
}

bool TokenStore::save(std::string &error)
{
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    // A new file is made 0600 before the atomic replace, which keeps the mode it finds.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    std::ostringstream text;
    for (const Entry &entry : entries_) {
        text << entry.hash << '\t' << static_cast<long long>(entry.paired) << '\t' << entry.name << '\n';
    }
    if (formats::replaceFile(file_.string(), text.str(), formats::Existing::Replace, &error)
        != formats::WriteStatus::Written) {
        problem_ = error;
        return false;
    }
    ::chmod(file_.c_str(), 0600);
    problem_.clear();
    return true;
}

std::string TokenStore::newCode()
{
    unsigned char bytes[kCodeLength];
    randomBytes(bytes, sizeof bytes);
    code_.clear();
    for (const unsigned char byte : bytes) {
        code_ += kCodeLetters[byte % kCodeLetters.size()]; // 256 is a multiple of 32: no bias
    }
    codeExpires_ = now_() + kPairingCodeLife;
    codeTriesLeft_ = kPairingCodeTries;
    return code_;
}

std::optional<std::string> TokenStore::pair(std::string_view code, std::string &name, std::string &error)
{
    if (code_.empty() || now_() >= codeExpires_) {
        code_.clear();
        error = "no pairing code is waiting; run brelod pair on the computer for a new link";
        return std::nullopt;
    }
    std::string upper(code);
    for (char &c : upper) {
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (!sameSecret(upper, code_)) {
        if (--codeTriesLeft_ <= 0) {
            code_.clear();
        }
        error = "this pairing code is not the one brelod pair gave; run brelod pair again for a new link";
        return std::nullopt;
    }
    code_.clear();
    if (entries_.size() >= kMaxPairedBrowsers) {
        error = "already " + std::to_string(kMaxPairedBrowsers)
                + " browsers are paired; end one with brelod pair --revoke NAME first";
        return std::nullopt;
    }
    for (int n = 1;; ++n) {
        name = "browser-" + std::to_string(n);
        bool taken = false;
        for (const Entry &entry : entries_) {
            taken = taken || entry.name == name;
        }
        if (!taken) {
            break;
        }
    }
    const std::string token = randomHex(kTokenBytes);
    entries_.push_back({sha256Hex(token), std::time(nullptr), name});
    if (!save(error)) {
        entries_.pop_back();
        return std::nullopt;
    }
    return token;
}

std::optional<std::string> TokenStore::browserOf(std::string_view token) const
{
    if (token.empty()) {
        return std::nullopt;
    }
    const std::string hash = sha256Hex(token);
    for (const Entry &entry : entries_) {
        if (sameSecret(entry.hash, hash)) {
            return entry.name;
        }
    }
    return std::nullopt;
}

std::vector<PairedBrowser> TokenStore::list() const
{
    std::vector<PairedBrowser> browsers;
    for (const Entry &entry : entries_) {
        browsers.push_back({entry.name, entry.paired});
    }
    return browsers;
}

bool TokenStore::revoke(std::string_view name, std::string &error)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->name == name) {
            const Entry removed = *it;
            entries_.erase(it);
            if (!save(error)) {
                entries_.push_back(removed);
                return false;
            }
            return true;
        }
    }
    error = "no paired browser is called " + std::string(name) + "; brelod pair --list shows them";
    return false;
}

} // namespace brelo::daemon
