#include "brelo/signal/exchange_flipper.h"

#include <cmath>
#include <cstdint>

#include "brelo/signal/protocols.h"

#include "exchange_text.h"
#include "text_lines.h"

namespace brelo::signal {
namespace {

std::optional<std::uint32_t> parseFlipperBytes(std::string_view text)
{
    // Four hex bytes, least significant first: "07 00 00 00".
    const auto words = splitWords(text);
    if (words.empty() || words.size() > 4)
        return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::uint32_t byte = 0;
        if (!parseNumber(words[i], &byte, 16) || byte > 0xFF)
            return std::nullopt;
        value |= byte << (8 * i);
    }
    return value;
}

// The protocols of parsed signals as the Flipper names them. The durations come from the
// protocol's own encoder, so they follow the timings the decoders expect.
struct FlipperProtocol
{
    std::string_view name;
    Protocol protocol;
    int frames; // sent for one press
};
constexpr FlipperProtocol kFlipperProtocols[] = {
    {"NEC", Protocol::Nec, 1},
    {"NECext", Protocol::NecExtended, 1},
    {"Samsung32", Protocol::Samsung, 1},
    // Sony receivers act only on a code seen more than once; send it as a remote does.
    {"SIRC", Protocol::Sirc12, 3},
    {"SIRC15", Protocol::Sirc15, 3},
    {"SIRC20", Protocol::Sirc20, 3},
    {"RC5", Protocol::Rc5, 1},
    {"RC5X", Protocol::Rc5, 1},
    {"RC6", Protocol::Rc6, 1},
};

const FlipperProtocol *findFlipperProtocol(std::string_view name)
{
    for (const FlipperProtocol &p : kFlipperProtocols) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

std::vector<std::uint32_t> encodeFlipperFrame(const FlipperProtocol &p, std::uint32_t address, std::uint32_t command)
{
    if (p.name == "NECext") {
        // A 16-bit address, and a command byte sent with its inverse unless the file gives a
        // full 16-bit command.
        const std::uint32_t c = command <= 0xFF ? (command | ((command ^ 0xFFU) << 8)) : command;
        return encodeNecBits((address & 0xFFFFU) | ((c & 0xFFFFU) << 16));
    }
    if (p.name == "RC5")
        return encodeFrame(p.protocol, address, command & 0x3FU);
    if (p.name == "RC5X")
        return encodeFrame(p.protocol, address, (command & 0x3FU) | 0x40U);
    return encodeFrame(p.protocol, address, command);
}

// Durations of a parsed Flipper signal, frames spaced at the protocol's period.
std::vector<std::uint32_t> encodeFlipperParsed(const FlipperProtocol &p, std::uint32_t address, std::uint32_t command)
{
    const std::vector<std::uint32_t> frame = encodeFlipperFrame(p, address, command);
    std::uint32_t length = 0;
    for (const auto d : frame)
        length += d;
    std::vector<std::uint32_t> out = frame;
    for (int i = 1; i < p.frames; ++i) {
        out.push_back(nominalFramePeriodUs(p.protocol) - length);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

} // namespace

std::string writeFlipper(const std::vector<ExchangeSignal> &signals, std::string_view header)
{
    std::string out = "Filetype: IR signals file\nVersion: 1\n";
    appendCommentLines(&out, header);
    std::size_t index = 0;
    for (const ExchangeSignal &s : signals) {
        ++index;
        const double carrier = s.carrierHz > 0 ? s.carrierHz : kDefaultCarrierHz;
        const double duty = s.dutyCycle > 0 ? s.dutyCycle : kDefaultDutyCycle;
        out += "# \n";
        out += "name: " + safeName(s.name, "Signal_" + std::to_string(index)) + "\n";
        out += "type: raw\n";
        out += "frequency: " + std::to_string(std::lround(carrier)) + "\n";
        out += "duty_cycle: " + formatDecimal(duty, 6) + "\n";
        out += "data:";
        for (const std::uint32_t d : s.durationsUs)
            out += " " + std::to_string(d);
        out += "\n";
    }
    return out;
}

std::optional<std::vector<ExchangeSignal>> readFlipper(std::string_view text, std::string *error)
{
    const auto lines = splitLines(text);
    std::vector<ExchangeSignal> signals;
    bool sawFiletype = false;
    std::string type, protocol;
    std::optional<std::uint32_t> address, command;
    std::size_t recordLine = 0;
    auto finishRecord = [&]() {
        if (signals.empty())
            return true;
        ExchangeSignal &s = signals.back();
        if (type == "raw") {
            if (s.durationsUs.empty()) {
                *error = lineError(recordLine, "raw signal " + s.name + " has no data");
                return false;
            }
            return finishDurations(&s, error, lineError(recordLine, "signal " + s.name + " "));
        }
        if (type == "parsed") {
            if (protocol.empty() || !address || !command) {
                *error = lineError(recordLine, "parsed signal " + s.name + " needs protocol, address and command");
                return false;
            }
            s.dutyCycle = kDefaultDutyCycle;
            const FlipperProtocol *p = findFlipperProtocol(protocol);
            if (!p) {
                s.carrierHz = kDefaultCarrierHz;
                s.unreadable = "protocol " + protocol + " cannot be converted; export it from the Flipper as raw";
                return true;
            }
            s.durationsUs = encodeFlipperParsed(*p, *address, *command);
            s.carrierHz = nominalCarrierHz(p->protocol);
            return true;
        }
        *error = lineError(recordLine, "signal " + s.name + " has no type (raw or parsed)");
        return false;
    };
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string_view line = trim(lines[n]);
        if (line.empty() || line.front() == '#')
            continue;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            *error = lineError(n, "expected \"key: value\", found " + quoted(line));
            return std::nullopt;
        }
        const std::string_view key = trim(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        if (key == "Filetype") {
            if (value != "IR signals file" && value != "IR library file") {
                *error = lineError(n, "not a Flipper IR file (" + quoted(value) + ")");
                return std::nullopt;
            }
            sawFiletype = true;
            continue;
        }
        if (key == "Version")
            continue;
        if (!sawFiletype) {
            *error = "not a Flipper IR file: the first line must be \"Filetype: IR signals file\"";
            return std::nullopt;
        }
        if (key == "name") {
            if (!finishRecord())
                return std::nullopt;
            ExchangeSignal s;
            s.name = std::string(value);
            signals.push_back(s);
            type.clear();
            protocol.clear();
            address.reset();
            command.reset();
            recordLine = n;
            continue;
        }
        if (signals.empty()) {
            *error = lineError(n, quoted(key) + " before the first \"name:\"");
            return std::nullopt;
        }
        ExchangeSignal &s = signals.back();
        if (key == "type") {
            type = std::string(value);
        } else if (key == "frequency") {
            std::uint32_t hz = 0;
            if (!parseNumber(value, &hz)) {
                *error = lineError(n, "frequency " + quoted(value) + " is not a whole number of Hz");
                return std::nullopt;
            }
            s.carrierHz = hz;
        } else if (key == "duty_cycle") {
            double duty = 0;
            if (!parseNumber(value, &duty) || duty < 0 || duty > 1) {
                *error = lineError(n, "duty_cycle " + quoted(value) + " is not a fraction from 0 to 1");
                return std::nullopt;
            }
            s.dutyCycle = duty;
        } else if (key == "data") {
            for (const auto word : splitWords(value)) {
                std::uint32_t d = 0;
                if (!parseDuration(word, &d)) {
                    *error = lineError(n, quoted(word) + " is not a duration in microseconds");
                    return std::nullopt;
                }
                s.durationsUs.push_back(d);
            }
        } else if (key == "protocol") {
            protocol = std::string(value);
        } else if (key == "address" || key == "command") {
            const auto parsed = parseFlipperBytes(value);
            if (!parsed) {
                *error = lineError(n, std::string(key) + " " + quoted(value) + " is not four hex bytes");
                return std::nullopt;
            }
            (key == "address" ? address : command) = parsed;
        }
    }
    if (!sawFiletype) {
        *error = "not a Flipper IR file: the first line must be \"Filetype: IR signals file\"";
        return std::nullopt;
    }
    if (!finishRecord())
        return std::nullopt;
    if (signals.empty()) {
        *error = "the file holds no signals";
        return std::nullopt;
    }
    return signals;
}

} // namespace brelo::signal
