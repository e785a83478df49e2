// The line brelod broadcasts for a named press, and its code field's rule as
// brelod(1) documents it.

#include <gtest/gtest.h>

#include "lirc_code.h"

namespace brelo::daemon {
namespace {

signal::DecodeResult decoded(signal::Protocol protocol, std::uint32_t address, std::uint32_t command,
                             bool toggle = false)
{
    signal::DecodeResult code;
    code.protocol = protocol;
    code.address = address;
    code.command = command;
    code.toggle = toggle;
    return code;
}

TEST(LircCodeTest, ProtocolAddressAndCommandMakeTheCode)
{
    using signal::Protocol;
    signal::DecodeResult fortyBits;
    fortyBits.protocol = Protocol::PulseDistance;
    fortyBits.bitCount = 40;
    fortyBits.bits = {0xff, 0x12, 0x34, 0x56, 0x78};
    struct Case
    {
        signal::DecodeResult code;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {decoded(Protocol::Nec, 0x04, 0x08), 0x0100000400000008},
        {decoded(Protocol::NecExtended, 0x1234, 0x56), 0x0200123400000056},
        {decoded(Protocol::Rc5, 0x05, 0x10, true), 0x0700000500000010}, // the toggle is not part of it
        {decoded(Protocol::Rc5, 0x05, 0x10, false), 0x0700000500000010},
        {decoded(Protocol::Sirc20, 0x1abc, 0x15), 0x06001abc00000015},
        {decoded(Protocol::Raw, 0, 0), 0x000000020000000b}, // remote 2, button 11
        {fortyBits, 0x0d00002812345678},                    // 40 bits, the last 32 of them
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lircCode(c.code, 2, 11), c.expected) << signal::protocolName(c.code.protocol);
    }
}

TEST(LircCodeTest, LinesAreAsLircdPrintsThem)
{
    EXPECT_EQ(broadcastLine(0x0100000400000008, 0, "Power", "TV"), "0100000400000008 00 Power TV\n");
    EXPECT_EQ(broadcastLine(0x0700000500000010, 0x1f, "Vol_+", "Living_room_TV"),
              "0700000500000010 1f Vol_+ Living_room_TV\n");
    EXPECT_EQ(broadcastLine(1, 0x1ff, "B1", "R1"), "0000000000000001 1ff B1 R1\n");
}

} // namespace
} // namespace brelo::daemon
