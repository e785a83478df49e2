#include "lirc_code.h"

#include <cstdio>

namespace brelo::daemon {

namespace {

std::uint64_t protocolNumber(signal::Protocol protocol)
{
    using signal::Protocol;
    switch (protocol) {
    case Protocol::Nec:
    case Protocol::NecRepeat: // never a press's code; kept beside its frame
        return 0x01;
    case Protocol::NecExtended:
        return 0x02;
    case Protocol::Samsung:
        return 0x03;
    case Protocol::Sirc12:
        return 0x04;
    case Protocol::Sirc15:
        return 0x05;
    case Protocol::Sirc20:
        return 0x06;
    case Protocol::Rc5:
        return 0x07;
    case Protocol::Rc6:
        return 0x08;
    case Protocol::Rc6Mce:
        return 0x09;
    case Protocol::PulseDistance:
        return 0x0d;
    case Protocol::PulseWidth:
        return 0x0e;
    case Protocol::MultiLevel:
        return 0x0f;
    case Protocol::Rc5Sz:
        return 0x10;
    case Protocol::Raw:
        break;
    }
    return 0x00;
}

// The last 32 bits of an unknown code, in the order sent.
std::uint64_t lastBits(const signal::DecodeResult &code)
{
    std::uint64_t value = 0;
    const std::size_t count = code.bitCount < signal::kMaxGenericBits ? code.bitCount : signal::kMaxGenericBits;
    const std::size_t first = count > 32 ? count - 32 : 0;
    for (std::size_t i = first; i < count; ++i) {
        value = (value << 1) | ((code.bits[i / 8] >> (7 - i % 8)) & 1u);
    }
    return value;
}

} // namespace

std::uint64_t lircCode(const signal::DecodeResult &code, int remote, int button)
{
    const std::uint64_t protocol = protocolNumber(code.protocol) << 56;
    constexpr std::uint64_t kAddressMask = 0xffffff;
    switch (code.protocol) {
    case signal::Protocol::Raw:
        return protocol | (static_cast<std::uint64_t>(remote) & kAddressMask) << 32
               | static_cast<std::uint32_t>(button);
    case signal::Protocol::PulseDistance:
    case signal::Protocol::PulseWidth:
    case signal::Protocol::MultiLevel:
        return protocol | (static_cast<std::uint64_t>(code.bitCount) & kAddressMask) << 32 | lastBits(code);
    default:
        return protocol | (static_cast<std::uint64_t>(code.address) & kAddressMask) << 32 | code.command;
    }
}

std::string broadcastLine(std::uint64_t code, unsigned repeat, const std::string &button, const std::string &remote)
{
    char head[40];
    std::snprintf(head, sizeof head, "%016llx %02x ", static_cast<unsigned long long>(code), repeat);
    return head + button + " " + remote + "\n";
}

} // namespace brelo::daemon
