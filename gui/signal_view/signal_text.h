#pragma once

#include <QString>

#include "brelo/formats/timing_file.h"

#include <cstdint>
#include <optional>

namespace brelo::signal {
struct DecodeResult;
struct SignalDecode;
struct Carrier;
} // namespace brelo::signal

// "0x04"; at least two hex digits, more when the value needs them.
QString hexText(std::uint32_t value);

// A frame's code in a few words, for the label of its band: "NEC 0x04/0x08",
// "RC5 0x00/0x0D", "NEC repeat", "pulse distance, 32 bits", "raw".
QString shortCodeText(const brelo::signal::DecodeResult &frame);

// What the whole signal carries, for the view's header:
// "NEC, address 0x04, command 0x08, 1 repeat", or "No known protocol (raw marks and spaces)".
QString codeText(const brelo::signal::SignalDecode &decode);

// What the header adds for a signal marked as carrying a toggle bit:
// "; toggle bit flips on every press", or "" without a mark.
QString toggleMarkText(const std::optional<brelo::formats::ToggleMark> &mark);

// "38.0 kHz carrier, duty cycle 33 %" or "no carrier: the receiver demodulated the signal".
QString carrierText(const brelo::signal::Carrier &carrier);

// A time for people: "560 µs" below 10 ms, "12.35 ms" below 10 s, then "12.3 s".
QString durationText(double microseconds);
