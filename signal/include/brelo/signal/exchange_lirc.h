// lircd.conf files with raw_codes: every button as its marks and spaces.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brelo/signal/exchange_signal.h"

namespace brelo::signal {

// One "begin remote" block per remote, with tolerances and a gap that keep LIRC from taking
// one code for another or splitting a code. header is written as comment lines; the text is
// complete and ends in a newline.
std::string writeLirc(const std::vector<ExchangeRemote> &remotes, std::string_view header);

// Every raw code of every remote, durations in microseconds, mark first, mark last; or
// nullopt with *error naming the line and the fault. A remote described by protocol
// parameters only is refused (lirc_remote.h reads those).
std::optional<std::vector<ExchangeSignal>> readLirc(std::string_view text, std::string *error);

} // namespace brelo::signal
