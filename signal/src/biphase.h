// Philips' biphase protocols: RC5 (and RC5X), RC6 mode 0 and RC6 mode 6A as Windows Media
// Center remotes send it, each with a toggle bit.
#pragma once

#include "brelo/signal/protocols.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brelo::signal {

// decodeRc5() in its two steps, for decodeFrame() to try RC6 between them: RC5 read by the
// nominal half-bit, and by the half-bits the frame's own marks and spaces show (a remote's
// long lead mark or slow timings, under jitter), which only a frame no other known protocol
// reads may be.
std::optional<DecodeResult> decodeRc5AtNominalUnits(std::span<const std::uint32_t> us);
std::optional<DecodeResult> decodeRc5AtMeasuredUnits(std::span<const std::uint32_t> us);

// Streamzap's RC5: a frame of 15 bits, a sixth address bit after the toggle; read by the
// nominal half-bit, else by the frame's own.
std::optional<DecodeResult> decodeRc5Sz(std::span<const std::uint32_t> us);

// One frame, nominal timings, address and command masked to the protocol's widths.
std::vector<std::uint32_t> encodeRc5(std::uint32_t address, std::uint32_t command, bool toggle);
std::vector<std::uint32_t> encodeRc5Sz(std::uint32_t address, std::uint32_t command, bool toggle);
std::vector<std::uint32_t> encodeRc6(std::uint32_t address, std::uint32_t command, bool toggle);
std::vector<std::uint32_t> encodeRc6Mce(std::uint32_t address, std::uint32_t command, bool toggle);

} // namespace brelo::signal
