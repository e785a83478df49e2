#pragma once

// The line brelod broadcasts to every LIRC client for each press it names,
// as lircd does: "<code> <repeat> <button> <remote>\n".

#include <cstdint>
#include <string>

#include "brelo/signal/protocols.h"

namespace brelo::daemon {

// The code field: one 64-bit number per code, the same for every press of a
// button whatever its toggle. Bits 63-56 hold the protocol's number, 55-32
// the address, 31-0 the command:
//   NEC 01, NEC extended 02, Samsung32 03, SIRC12 04, SIRC15 05, SIRC20 06,
//   RC5 07, RC6 08, RC6 MCE 09, Streamzap's RC5-SZ 10: their decoded address
//   and command;
//   pulse-distance 0d, pulse-width 0e, multi-level 0f (codes of no known
//   protocol): the address is the number of bits, the command the last 32
//   bits sent (the first of them the most significant);
//   raw 00: the address is the remote's slot (1-3), the command the
//   button's (1-12), as a raw code carries nothing else.
// So NEC address 0x04 command 0x08 is 0100000400000008.
std::uint64_t lircCode(const signal::DecodeResult &code, int remote, int button);

// "<code as 16 hex digits> <repeat as at least 2 hex digits> <button> <remote>\n".
std::string broadcastLine(std::uint64_t code, unsigned repeat, const std::string &button, const std::string &remote);

} // namespace brelo::daemon
