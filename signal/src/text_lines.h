#pragma once

// Reading line-based text formats (lircd.conf, mode2): the pieces every reader
// of them splits its input into, and how it names a line in an error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brelo::signal {

// The lines of text, without their "\n" or "\r\n"; views into text.
std::vector<std::string_view> splitLines(std::string_view text);

// The words of a line, separated by white space; views into text.
std::vector<std::string_view> splitWords(std::string_view text);

// A number as LIRC reads it from a lircd.conf: "0x" hexadecimal, a leading 0 octal, else
// decimal; no sign. False for anything else, or beyond 64 bits.
bool parseLircNumber(std::string_view word, std::uint64_t *value);

// "line N: what", N counting from 1 for the line at index.
std::string lineError(std::size_t index, const std::string &what);

} // namespace brelo::signal
