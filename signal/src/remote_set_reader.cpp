#include "brelo/signal/remote_set_reader.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace brelo::signal {
namespace {

constexpr std::size_t kRecordBytes = 128;
constexpr std::size_t kMaxTextBytes = 124;
constexpr unsigned kTagNumber = 5;
constexpr unsigned kTagText = 8;
constexpr int kSetNumberRecord = 5;

struct Record {
    enum class Kind { Empty, Number, Text } kind = Kind::Empty;
    double number = 0;
    std::string text; // Windows-1252 bytes
};

unsigned u16At(const std::vector<char>& data, std::size_t at)
{
    return static_cast<unsigned char>(data[at]) | (static_cast<unsigned>(static_cast<unsigned char>(data[at + 1])) << 8);
}

// Anything that does not decode is empty, as the desktop program reads it.
Record readRecord(const std::vector<char>& data, int number)
{
    Record record;
    const std::size_t at = (static_cast<std::size_t>(number) - 1) * kRecordBytes;
    if (data.size() < at + 2)
        return record;
    const unsigned tag = u16At(data, at);
    if (tag == kTagNumber && data.size() >= at + 10) {
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i)
            bits = (bits << 8) | static_cast<unsigned char>(data[at + 2 + static_cast<std::size_t>(i)]);
        static_assert(sizeof(double) == sizeof bits);
        std::memcpy(&record.number, &bits, sizeof bits);
        record.kind = Record::Kind::Number;
    } else if (tag == kTagText && data.size() >= at + 4) {
        const std::size_t length = u16At(data, at + 2);
        if (length <= kMaxTextBytes && data.size() >= at + 4 + length) {
            record.text.assign(data.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               data.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
            record.kind = Record::Kind::Text;
        }
    }
    return record;
}

std::string numberText(double value)
{
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

void appendUtf8(std::string* out, char32_t c)
{
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

int buttonRecordNumber(int remote, int button)
{
    if (button <= 10)
        return 10 * remote + button - 1;
    return button == 11 ? 38 + 2 * remote : 39 + 2 * remote;
}

std::string windows1252ToUtf8(std::string_view bytes)
{
    // 0x80-0x9F differ from Latin-1; undefined codes (0x81, 0x8D, 0x8F, 0x90, 0x9D) pass as C1 controls.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        appendUtf8(&out, c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c);
    }
    return out;
}

std::optional<RemoteSetCaptions> readRemoteSetCaptions(const std::filesystem::path& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // 45 records are all there is to read.
    std::vector<char> data(45 * kRecordBytes);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    if (in.bad()) {
        *error = "cannot read " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    data.resize(static_cast<std::size_t>(in.gcount()));

    auto caption = [&](int number) {
        const Record r = readRecord(data, number);
        if (r.kind == Record::Kind::Text)
            return windows1252ToUtf8(r.text);
        return r.kind == Record::Kind::Number ? numberText(r.number) : std::string();
    };
    RemoteSetCaptions captions;
    for (int r = 1; r <= kRemoteCount; ++r) {
        captions.remotes[static_cast<std::size_t>(r - 1)] = caption(1 + r);
        for (int b = 1; b <= kButtonCount; ++b)
            captions.buttons[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(b - 1)] =
                caption(buttonRecordNumber(r, b));
    }
    const Record set = readRecord(data, kSetNumberRecord);
    if (set.kind == Record::Kind::Number)
        captions.setNumber = numberText(set.number);
    else if (set.kind == Record::Kind::Text)
        captions.setNumber = windows1252ToUtf8(set.text);
    return captions;
}

std::filesystem::path signalFilePath(const std::filesystem::path& dataRoot, const std::string& setNumber,
                                     int remote, int button)
{
    return dataRoot / "data" / setNumber / ("R" + std::to_string(remote) + "B" + std::to_string(button) + ".blc");
}

} // namespace brelo::signal
