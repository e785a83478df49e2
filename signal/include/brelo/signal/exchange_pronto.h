// Pronto hex: durations counted in carrier cycles, four hex digits a word.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brelo/signal/exchange_signal.h"

namespace brelo::signal {

// Learned form (0000, carrier word, all bursts in the once sequence), ending in a newline.
// Returns nullopt and sets *error when a duration exceeds 65535 carrier cycles.
std::optional<std::string> writePronto(const ExchangeSignal &signal, std::string *error);

// A learned code (0000, or 0100 for a demodulated one): the once sequence, then the repeat
// sequence once, as a short press sends them. nullopt with *error naming the fault.
std::optional<std::vector<ExchangeSignal>> readPronto(std::string_view text, std::string *error);

} // namespace brelo::signal
