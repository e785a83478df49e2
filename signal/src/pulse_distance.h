// Pulse-distance protocols with a header and 32 bits: NEC (and its extended form and
// "key still held" frame) and Samsung32, which share one reading of a frame and differ in
// the header they ask of it.
#pragma once

#include "brelo/signal/protocols.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brelo::signal {

// NEC's repeat frame, NEC, NEC extended or Samsung32, whichever the frame fits best, into
// *result (decoding writes straight into its caller's result); false, *result untouched,
// for none of them.
bool decodePulseDistance32(std::span<const std::uint32_t> us, DecodeResult *result);

// One frame, nominal timings; address and command masked to the protocol's widths. The
// toggle is unused (these protocols have none).
std::vector<std::uint32_t> encodeNec(std::uint32_t address, std::uint32_t command, bool toggle);
std::vector<std::uint32_t> encodeNecExtended(std::uint32_t address, std::uint32_t command, bool toggle);
std::vector<std::uint32_t> encodeNecRepeat(std::uint32_t address, std::uint32_t command, bool toggle);
std::vector<std::uint32_t> encodeSamsung(std::uint32_t address, std::uint32_t command, bool toggle);

} // namespace brelo::signal
