// A signal as the IR code files of other tools carry it: marks and spaces in microseconds
// with the carrier, a name, and the remote that groups it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brelo::signal {

// Carrier used where a signal was demodulated and the format needs one (Pronto, LIRC, Flipper).
inline constexpr double kDefaultCarrierHz = 38000.0;
inline constexpr double kDefaultDutyCycle = 0.33;
// Silence written before and after a signal where the format keeps it (LIRC's gap, mode2).
inline constexpr std::uint32_t kDefaultGapUs = 100000;

// One signal as the formats carry it.
struct ExchangeSignal
{
    std::string remote;                     // LIRC remote name; empty elsewhere
    std::string name;                       // button name; empty where the format has none
    double carrierHz = 0.0;                 // 0: demodulated, not known
    double dutyCycle = 0.0;                 // 0: not known
    std::uint32_t gapUs = 0;                // silence after the signal; 0: not known
    std::vector<std::uint32_t> durationsUs; // mark, space, ..., mark; never empty on export
    // Set by readers for a signal the file holds but that cannot be turned into durations
    // (a protocol without an encoder here); durationsUs is then empty.
    std::string unreadable;
};

// A remote as LIRC groups it.
struct ExchangeRemote
{
    std::string name;
    std::vector<ExchangeSignal> signals;
};

// text as one word that LIRC and Flipper accept as a name and that is safe as a file name:
// letters, digits, '_', '-', '+', '.' and non-ASCII UTF-8 are kept, other runs become one '_',
// leading dots are dropped; fallback when nothing is left.
std::string safeName(std::string_view text, std::string_view fallback);

} // namespace brelo::signal
