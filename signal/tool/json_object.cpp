#include "json_object.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace brelo::signal::tool {
namespace {

// The length of the UTF-8 sequence that starts text[i], or 0 when none does
// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t utf8Length(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char first = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        low = first == 0xE0 ? 0xA0 : 0x80;
        high = first == 0xED ? 0x9F : 0xBF;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        low = first == 0xF0 ? 0x90 : 0x80;
        high = first == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    }
    return length;
}

// Printable ASCII that JSON takes as it is, as a table: every byte of every text is looked up.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7F; ++c)
        plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

bool isPlain(unsigned char c)
{
    return kPlain[c];
}

// value as a JSON string: quoted, with quotes, backslashes and control characters
// escaped, and bytes that are not UTF-8 (a file name may hold any) as U+FFFD.
void appendJsonString(std::string &out, std::string_view value)
{
    out += '"';
    for (std::size_t i = 0; i < value.size();) {
        // Plain characters in one piece.
        std::size_t plain = i;
        while (plain < value.size() && isPlain(static_cast<unsigned char>(value[plain])))
            ++plain;
        out.append(value.substr(i, plain - i));
        if (plain == value.size())
            break;
        i = plain;
        const auto c = static_cast<unsigned char>(value[i]);
        if (c >= 0x80) {
            const std::size_t length = utf8Length(value, i);
            if (length == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                out.append(value.substr(i, length));
                i += length;
            }
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else { // control characters
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
        ++i;
    }
    out += '"';
}

} // namespace

void JsonObject::key(std::string_view name)
{
    if (json_.size() > 1)
        json_ += ',';
    json_ += '"';
    json_.append(name);
    json_ += "\":";
}

JsonObject &JsonObject::text(std::string_view name, std::string_view value)
{
    key(name);
    appendJsonString(json_, value);
    return *this;
}

JsonObject &JsonObject::number(std::string_view name, double value, int decimals)
{
    if (!std::isfinite(value))
        return null(name);
    key(name);
    char text[400]; // the longest double in fixed notation, with its decimals
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    json_.append(text, static_cast<std::size_t>(end - text));
    return *this;
}

JsonObject &JsonObject::integer(std::string_view name, std::uint64_t value)
{
    key(name);
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    json_.append(text, static_cast<std::size_t>(end - text));
    return *this;
}

JsonObject &JsonObject::boolean(std::string_view name, bool value)
{
    key(name);
    json_ += value ? "true" : "false";
    return *this;
}

JsonObject &JsonObject::null(std::string_view name)
{
    key(name);
    json_ += "null";
    return *this;
}

JsonObject &JsonObject::json(std::string_view name, std::string_view value)
{
    key(name);
    json_.append(value);
    return *this;
}

} // namespace brelo::signal::tool
