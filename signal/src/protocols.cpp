#include "brelo/signal/protocols.h"

#include "biphase.h"
#include "protocol_descriptor.h"
#include "pulse_distance.h"

#include <algorithm>
#include <string_view>
#include <utility>

// What every protocol shares: names, the choice of decoder, the repeat rule and encoding by
// the descriptors. The decoders themselves live by family: pulse_distance.cpp (NEC, NEC
// extended, Samsung32), sirc.cpp, biphase.cpp (RC5, RC6, RC6 MCE) and pulse_coding.cpp
// (codes of no known protocol).
namespace brelo::signal {

std::string protocolName(Protocol protocol)
{
    const std::string_view name = protocolDescriptor(protocol).name;
    return std::string(name);
}

bool hasToggleBit(Protocol protocol)
{
    return protocolDescriptor(protocol).toggle != nullptr;
}

bool DecodeResult::sameCode(const DecodeResult &other) const
{
    if (protocol != other.protocol || address != other.address || command != other.command || toggle != other.toggle
        || bitCount != other.bitCount)
        return false;
    return bits == other.bits;
}

DecodeResult decodeFrame(std::span<const std::uint32_t> us)
{
    DecodeResult result;
    // NEC, NEC extended and Samsung32 arbitrate between themselves on one reading of the frame.
    if (decodePulseDistance32(us, &result))
        return result;
    for (auto decoder : {decodeSirc, decodeRc5AtNominalUnits, decodeRc6, decodeRc6Mce, decodeRc5AtMeasuredUnits,
                         decodeRc5Sz, decodePulseCoding}) {
        if (const auto decoded = decoder(us)) {
            result = *decoded;
            return result;
        }
    }
    return result;
}

bool repeatsFrame(const DecodeResult &frame, const DecodeResult &previous)
{
    if (!frame.isDecoded() || !previous.isDecoded())
        return false;
    if (frame.protocol == Protocol::NecRepeat)
        return previous.protocol == Protocol::NecRepeat || previous.protocol == Protocol::Nec
               || previous.protocol == Protocol::NecExtended;
    return frame.sameCode(previous);
}

std::size_t codeFrameIndex(std::span<const DecodeResult> frames)
{
    std::size_t firstUnknown = frames.size();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Protocol p = frames[i].protocol;
        if (p == Protocol::Raw || p == Protocol::NecRepeat)
            continue;
        // Codes of no known protocol have no timing table.
        if (!std::holds_alternative<std::monostate>(protocolDescriptor(p).timing))
            return i;
        firstUnknown = std::min(firstUnknown, i);
    }
    return firstUnknown;
}

SignalDecode summarizeFrames(std::vector<DecodeResult> frames)
{
    SignalDecode decode;
    decode.frames = std::move(frames);
    decode.codeFrame = codeFrameIndex(decode.frames);
    if (!decode.hasCode()) {
        if (!decode.frames.empty())
            decode.code = decode.frames.front();
        decode.others = decode.frames.empty() ? 0 : decode.frames.size() - 1;
        return decode;
    }
    decode.code = decode.frames[decode.codeFrame];
    for (std::size_t i = 0; i < decode.frames.size(); ++i) {
        if (i == decode.codeFrame)
            continue;
        const bool repeat = i > decode.codeFrame && repeatsFrame(decode.frames[i], decode.code);
        ++(repeat ? decode.repeats : decode.others);
    }
    return decode;
}

std::vector<std::uint32_t> encodeFrame(Protocol protocol, std::uint32_t address, std::uint32_t command, bool toggle)
{
    const ProtocolDescriptor &descriptor = protocolDescriptor(protocol);
    if ((toggle && descriptor.toggle == nullptr) || descriptor.encode == nullptr)
        return {};
    return descriptor.encode(address, command, toggle);
}

std::uint32_t nominalFramePeriodUs(Protocol protocol)
{
    return protocolDescriptor(protocol).framePeriodUs();
}

double nominalCarrierHz(Protocol protocol)
{
    return protocolDescriptor(protocol).carrierHz();
}

} // namespace brelo::signal
