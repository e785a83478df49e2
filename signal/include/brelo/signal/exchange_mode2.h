// mode2 text: "pulse N" and "space N" lines in microseconds, as LIRC's mode2 prints them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brelo/signal/exchange_signal.h"

namespace brelo::signal {

// The signal between two spaces that set it apart. header is written as comment lines; the
// text is complete and ends in a newline.
std::string writeMode2(const ExchangeSignal &signal, std::string_view header);

// The one signal of the text, mark first, mark last: leading silence is dropped, pulses or
// spaces in a row are joined. nullopt with *error naming the line and the fault.
std::optional<std::vector<ExchangeSignal>> readMode2(std::string_view text, std::string *error);

} // namespace brelo::signal
