// Reading and writing the IR code files of other tools: lircd.conf (raw_codes),
// mode2 pulse/space text, Pronto hex and Flipper Zero .ir files. Each format lives in its own
// header (exchange_lirc.h, exchange_mode2.h, exchange_pronto.h, exchange_flipper.h); this one
// names the formats, tells them apart and reads any of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brelo/signal/exchange_flipper.h"
#include "brelo/signal/exchange_lirc.h"
#include "brelo/signal/exchange_mode2.h"
#include "brelo/signal/exchange_pronto.h"
#include "brelo/signal/exchange_signal.h"

namespace brelo::signal {

enum class ExchangeFormat { Lirc, Mode2, Pronto, Flipper };

std::string formatName(ExchangeFormat format); // "lirc", "mode2", "pronto", "flipper"
std::optional<ExchangeFormat> parseFormatName(std::string_view name);
std::string formatFileExtension(ExchangeFormat format); // ".lircd.conf", ".mode2", ".pronto", ".ir"
// Recognises a file by its content; nullopt when it looks like none of them.
std::optional<ExchangeFormat> detectFormat(std::string_view text);

// The reader of format. Each returns every signal the text holds, durations in microseconds,
// mark first, mark last; or nullopt with *error naming the line and the fault.
std::optional<std::vector<ExchangeSignal>> readExchange(ExchangeFormat format, std::string_view text,
                                                        std::string *error);

} // namespace brelo::signal
