// Sony's SIRC: 12, 15 or 20 bits told by the length of their marks.
#pragma once

#include <cstdint>
#include <vector>

namespace brelo::signal {

// One frame, nominal timings: a 7-bit command and a 5-, 8- or 13-bit address (masked). The
// toggle is unused (SIRC has none).
std::vector<std::uint32_t> encodeSirc12(std::uint32_t address, std::uint32_t command, bool toggle);
std::vector<std::uint32_t> encodeSirc15(std::uint32_t address, std::uint32_t command, bool toggle);
std::vector<std::uint32_t> encodeSirc20(std::uint32_t address, std::uint32_t command, bool toggle);

} // namespace brelo::signal
