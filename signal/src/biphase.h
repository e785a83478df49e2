// Philips' biphase protocols: RC5 (and RC5X), RC6 mode 0 and RC6 mode 6A as Windows Media
// Center remotes send it, each with a toggle bit.
#pragma once

#include <cstdint>
#include <vector>

namespace brelo::signal {

// One frame, nominal timings, address and command masked to the protocol's widths.
std::vector<std::uint32_t> encodeRc5(std::uint32_t address, std::uint32_t command, bool toggle);
std::vector<std::uint32_t> encodeRc6(std::uint32_t address, std::uint32_t command, bool toggle);
std::vector<std::uint32_t> encodeRc6Mce(std::uint32_t address, std::uint32_t command, bool toggle);

} // namespace brelo::signal
