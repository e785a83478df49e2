// Decoded codes as text, written alike by every program that shows them.
#pragma once

#include <cstdint>
#include <string>

namespace brelo::signal {

struct DecodeResult;

// "0x04": at least two upper-case hex digits, more when the value needs them.
std::string hexText(std::uint32_t value);

// The bits of an unknown protocol (for MultiLevel its symbols) in the order sent, the first as
// the most significant, in hex digits: "0xA5C3"; the last digit is padded with zero bits.
// "0x" alone when there are no bits.
std::string bitsHex(const DecodeResult &result);

} // namespace brelo::signal
