#include "brelo/formats/remote_set_record.h"

#include "brelo/formats/windows1252.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace brelo::formats {
namespace {

constexpr unsigned kEmptyTag = 0;
constexpr unsigned kNumberTag = 5;
constexpr unsigned kTextTag = 8;
constexpr std::size_t kTagBytes = 2;
constexpr std::size_t kNumberBytes = 8;
constexpr std::size_t kTextLengthBytes = 2;

// Whole numbers below this print as all their digits; 1e17 lies above 2^53,
// the largest range in which a double holds every whole number exactly.
constexpr double kLargestPlainWholeNumber = 1e17;

// An exponent shows at least this many digits: "1e-05".
constexpr int kMinExponentDigits = 2;

std::uint64_t littleEndian(std::string_view bytes, std::size_t count)
{
    std::uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

void appendLittleEndian(std::string *out, std::uint64_t value, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, value >>= 8)
        *out += static_cast<char>(value & 0xFF);
}

// The shortest digits that read back as the same double, and where the
// decimal point goes: value = 0.<digits> * 10^point.
void shortestDigits(double value, std::string *digits, int *point)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    for (const char c : text.substr(0, e)) {
        if (c >= '0' && c <= '9')
            *digits += c;
    }
    *point = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
}

std::string shortestText(double value)
{
    std::string digits;
    int point = 0;
    shortestDigits(std::fabs(value), &digits, &point);
    const auto count = static_cast<int>(digits.size());

    std::string plain;
    if (point <= 0) {
        plain = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= count) {
        plain = digits + std::string(static_cast<std::size_t>(point - count), '0');
    } else {
        plain
            = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }

    std::string exponential = digits.substr(0, 1);
    if (count > 1)
        exponential += "." + digits.substr(1);
    const int exponent = point - 1;
    char tail[16];
    std::snprintf(tail, sizeof tail, "e%c%0*d", exponent < 0 ? '-' : '+', kMinExponentDigits, std::abs(exponent));
    exponential += tail;

    // The shorter of the two; the plain one when they are as long.
    return (value < 0 ? "-" : "") + (plain.size() <= exponential.size() ? plain : exponential);
}

} // namespace

int buttonRecordNumber(int remote, int button)
{
    if (remote < 1 || remote > kRemoteCount || button < 1 || button > kButtonCount)
        return 0;
    // Buttons 11 and 12 came later than the first ten, so they sit after all
    // three remotes' blocks of ten, two records per remote.
    if (button <= 10)
        return 10 * remote + button - 1;
    return 38 + 2 * remote + (button - 11);
}

Record decodeRecord(std::string_view bytes)
{
    if (bytes.size() > kRecordBytes)
        bytes = bytes.substr(0, kRecordBytes);
    if (bytes.size() < kTagBytes)
        return {};
    switch (littleEndian(bytes, kTagBytes)) {
    case kNumberTag:
        if (bytes.size() < kTagBytes + kNumberBytes)
            return {};
        return Record::fromNumber(std::bit_cast<double>(littleEndian(bytes.substr(kTagBytes), kNumberBytes)));
    case kTextTag: {
        if (bytes.size() < kTagBytes + kTextLengthBytes)
            return {};
        const auto length = static_cast<std::size_t>(littleEndian(bytes.substr(kTagBytes), kTextLengthBytes));
        const std::size_t start = kTagBytes + kTextLengthBytes;
        if (length > kMaxTextBytes || bytes.size() < start + length)
            return {};
        return Record::fromText(std::string(bytes.substr(start, length)));
    }
    default: // 0 is empty; any other tag is not ours
        return {};
    }
}

std::optional<std::string> encodeRecord(const Record &record)
{
    std::string bytes;
    bytes.reserve(kRecordBytes);
    switch (record.kind) {
    case Record::Kind::Empty:
        appendLittleEndian(&bytes, kEmptyTag, kTagBytes);
        break;
    case Record::Kind::Number:
        appendLittleEndian(&bytes, kNumberTag, kTagBytes);
        appendLittleEndian(&bytes, std::bit_cast<std::uint64_t>(record.number), kNumberBytes);
        break;
    case Record::Kind::Text:
        if (record.text.size() > kMaxTextBytes)
            return std::nullopt;
        appendLittleEndian(&bytes, kTextTag, kTagBytes);
        appendLittleEndian(&bytes, record.text.size(), kTextLengthBytes);
        bytes += record.text;
        break;
    }
    bytes.resize(kRecordBytes, '\0');
    return bytes;
}

Record recordAt(std::string_view fileBytes, int n)
{
    if (n < 1)
        return {};
    const std::size_t start = static_cast<std::size_t>(n - 1) * kRecordBytes;
    if (start >= fileBytes.size())
        return {};
    return decodeRecord(fileBytes.substr(start));
}

bool looksLikeRemoteSet(std::string_view fileBytes, std::string *why)
{
    for (int n = 1; n <= kLastRecord; ++n) {
        const std::size_t start = static_cast<std::size_t>(n - 1) * kRecordBytes;
        if (start >= fileBytes.size())
            break;
        const std::string_view bytes = fileBytes.substr(start, kRecordBytes);
        const std::uint64_t tag = bytes.size() < kTagBytes ? 0 : littleEndian(bytes, kTagBytes);
        const Record record = decodeRecord(bytes);
        const bool ours = bytes.size() >= kTagBytes
                          && (tag == kEmptyTag || (tag == kNumberTag && record.kind == Record::Kind::Number)
                              || (tag == kTextTag && record.kind == Record::Kind::Text));
        if (!ours) {
            if (why != nullptr)
                *why = "record " + std::to_string(n) + " is neither empty, a number nor a text";
            return false;
        }
    }
    return true;
}

std::string numberText(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0.0)
        return "0"; // also for -0.0
    if (std::trunc(value) == value && std::fabs(value) < kLargestPlainWholeNumber) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    return shortestText(value);
}

std::string captionText(const Record &record)
{
    switch (record.kind) {
    case Record::Kind::Empty:
        return {};
    case Record::Kind::Number:
        return numberText(record.number);
    case Record::Kind::Text:
        return windows1252ToUtf8(record.text);
    }
    return {};
}

std::string setNumberText(const Record &record)
{
    // An empty record 5 means "no set yet", which the desktop program keeps as "0".
    return record.kind == Record::Kind::Empty ? "0" : captionText(record);
}

RemoteSetCaptions decodeRemoteSetCaptions(std::string_view fileBytes)
{
    RemoteSetCaptions captions;
    for (int r = 1; r <= kRemoteCount; ++r) {
        const auto remote = static_cast<std::size_t>(r - 1);
        captions.remotes[remote] = captionText(recordAt(fileBytes, kFirstRemoteCaptionRecord + r - 1));
        for (int b = 1; b <= kButtonCount; ++b)
            captions.buttons[remote][static_cast<std::size_t>(b - 1)]
                = captionText(recordAt(fileBytes, buttonRecordNumber(r, b)));
    }
    captions.setNumber = setNumberText(recordAt(fileBytes, kSetNumberRecord));
    return captions;
}

} // namespace brelo::formats
