#pragma once

#include <concepts>
#include <cstdint>

namespace brelo {

// A parallel port as the sampling loops see it: the status register is only
// read, the data register only written. Implementations keep both calls
// inline so that a loop instantiated for a port costs one access per sample.
template<class P>
concept Port = requires(P &port, std::uint8_t value)
{
    {
        port.readStatus()
        } -> std::same_as<std::uint8_t>;
    {
        port.writeData(value)
        } -> std::same_as<void>;
};

// 1 = first parallel port, 2 = second.
using PortSelector = std::int16_t;

inline constexpr std::uint16_t kPort1DataRegister = 0x378;
inline constexpr std::uint16_t kPort2DataRegister = 0x278;

// The status register sits right after the data register.
constexpr std::uint16_t dataRegisterOf(PortSelector selector)
{
    return selector == 2 ? kPort2DataRegister : kPort1DataRegister;
}

// Receiver input, pin 13 (Select): reads 0 while IR reaches the receiver.
inline constexpr std::uint8_t kReceiverMask = 0x10;

// The only values ever written to the data register.
inline constexpr std::uint8_t kAllOff = 0;       // emitter off, record line off
inline constexpr std::uint8_t kEmitterOn = 1;    // pin 2
inline constexpr std::uint8_t kRecordLineOn = 2; // pin 3, while a recording runs

} // namespace brelo
