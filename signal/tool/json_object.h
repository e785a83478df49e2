// One JSON object written field by field, for the tool's machine-readable output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brelo::signal::tool {

class JsonObject
{
public:
    JsonObject &text(std::string_view key, std::string_view value);
    // Finite numbers with `decimals` places; anything else is null.
    JsonObject &number(std::string_view key, double value, int decimals);
    JsonObject &integer(std::string_view key, std::uint64_t value);
    JsonObject &boolean(std::string_view key, bool value);
    JsonObject &null(std::string_view key);
    // value: JSON text made elsewhere (an object or an array).
    JsonObject &json(std::string_view key, std::string_view value);

    // The object's text, on one line.
    std::string close() const { return json_ + "}"; }

private:
    void key(std::string_view name);
    std::string json_ = "{";
};

// value as a JSON string: quoted, with quotes, backslashes and control characters
// escaped, and bytes that are not UTF-8 (a file name may hold any) as U+FFFD.
std::string jsonString(std::string_view value);

} // namespace brelo::signal::tool
