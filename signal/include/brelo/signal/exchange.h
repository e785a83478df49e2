// Reading and writing the IR code files of other tools: lircd.conf (raw_codes),
// mode2 pulse/space text, Pronto hex and Flipper Zero .ir files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brelo::signal {

enum class ExchangeFormat { Lirc, Mode2, Pronto, Flipper };

std::string formatName(ExchangeFormat format); // "lirc", "mode2", "pronto", "flipper"
std::optional<ExchangeFormat> parseFormatName(std::string_view name);
std::string formatFileExtension(ExchangeFormat format); // ".lircd.conf", ".mode2", ".pronto", ".ir"
// Recognises a file by its content; nullopt when it looks like none of them.
std::optional<ExchangeFormat> detectFormat(std::string_view text);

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

// Writers. The text is complete and ends in a newline. header is written as comment lines.
std::string writeLirc(const std::vector<ExchangeRemote> &remotes, std::string_view header);
std::string writeMode2(const ExchangeSignal &signal, std::string_view header);
// Pronto hex, learned form (0000, carrier word, all bursts in the once sequence).
// Returns nullopt and sets *error when a duration exceeds 65535 carrier cycles.
std::optional<std::string> writePronto(const ExchangeSignal &signal, std::string *error);
std::string writeFlipper(const std::vector<ExchangeSignal> &signals, std::string_view header);

// Readers. Each returns every signal the text holds, durations in microseconds, mark first,
// mark last; or nullopt with *error naming the line and the fault.
std::optional<std::vector<ExchangeSignal>> readLirc(std::string_view text, std::string *error);
std::optional<std::vector<ExchangeSignal>> readMode2(std::string_view text, std::string *error);
std::optional<std::vector<ExchangeSignal>> readPronto(std::string_view text, std::string *error);
std::optional<std::vector<ExchangeSignal>> readFlipper(std::string_view text, std::string *error);
std::optional<std::vector<ExchangeSignal>> readExchange(ExchangeFormat format, std::string_view text,
                                                        std::string *error);

} // namespace brelo::signal
