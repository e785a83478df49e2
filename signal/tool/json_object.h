// One JSON object written field by field, for the tool's machine-readable output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace brelo::signal::tool {

// Keys are the program's own names: plain ASCII that needs no escape.
class JsonObject
{
public:
    JsonObject() { json_.reserve(1024); }

    // value: any bytes; quotes, backslashes and control characters are escaped, and
    // bytes that are not UTF-8 (a file name may hold any) become U+FFFD.
    JsonObject &text(std::string_view key, std::string_view value);
    // Finite numbers with `decimals` places; anything else is null.
    JsonObject &number(std::string_view key, double value, int decimals);
    JsonObject &integer(std::string_view key, std::uint64_t value);
    JsonObject &boolean(std::string_view key, bool value);
    JsonObject &null(std::string_view key);
    // value: JSON text made elsewhere (an object or an array).
    JsonObject &json(std::string_view key, std::string_view value);

    // The object's text, on one line.
    std::string close() const & { return json_ + "}"; }
    // The same, taking the text over instead of copying it.
    std::string close() &&
    {
        json_ += '}';
        return std::move(json_);
    }

private:
    void key(std::string_view name);
    std::string json_ = "{";
};

} // namespace brelo::signal::tool
