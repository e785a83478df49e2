// Windows-1252, the single-byte code page of remote-set text. One table for the
// desktop program and the tools.
#pragma once

#include <string>
#include <string_view>

namespace brelo::formats {

// The byte that stands for a character the code page cannot hold.
inline constexpr char kWindows1252Replacement = '?';

// The character of one byte. Every byte decodes to exactly one character
// (0x81, 0x8D, 0x8F, 0x90 and 0x9D, unassigned in the code page, decode to the
// C1 controls of the same value, as Windows does), so decoding and re-encoding
// gives the bytes back unchanged.
char32_t windows1252ToCodePoint(unsigned char byte);

// The byte of one character; kWindows1252Replacement when the code page cannot
// hold it (a surrogate or anything outside the Basic Multilingual Plane included).
char codePointToWindows1252(char32_t codePoint);

// Windows-1252 bytes as UTF-8.
std::string windows1252ToUtf8(std::string_view bytes);

// UTF-8 text as Windows-1252: each character the code page cannot hold (and
// each byte that is not valid UTF-8) becomes one kWindows1252Replacement.
std::string utf8ToWindows1252(std::string_view text);

} // namespace brelo::formats
