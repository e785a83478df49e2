// Flipper Zero .ir files: raw signals, and parsed ones given by protocol, address and command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brelo/signal/exchange_signal.h"

namespace brelo::signal {

// Every signal as a raw entry, named by safeName(). header is written as comment lines; the
// text is complete and ends in a newline.
std::string writeFlipper(const std::vector<ExchangeSignal> &signals, std::string_view header);

// Every signal of the file; parsed ones are encoded with their protocol's nominal timings
// (NEC, NECext, Samsung32, SIRC, SIRC15, SIRC20, RC5, RC5X, RC6). A parsed signal of another
// protocol comes back with unreadable set. nullopt with *error naming the line and the fault.
std::optional<std::vector<ExchangeSignal>> readFlipper(std::string_view text, std::string *error);

} // namespace brelo::signal
