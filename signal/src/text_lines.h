#pragma once

// Reading line-based text formats (lircd.conf, mode2): the pieces every reader
// of them splits its input into, and how it names a line in an error.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brelo::signal {

// The lines of text, without their "\n" or "\r\n"; views into text.
std::vector<std::string_view> splitLines(std::string_view text);

// The words of a line, separated by white space; views into text.
std::vector<std::string_view> splitWords(std::string_view text);

// "line N: what", N counting from 1 for the line at index.
std::string lineError(std::size_t index, const std::string &what);

} // namespace brelo::signal
