#pragma once

#include <cstdint>
#include <optional>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define BRELO_HAS_DIRECT_IO 1
#else
#define BRELO_HAS_DIRECT_IO 0
#endif

#include "engine/port.h"

namespace brelo {

#if BRELO_HAS_DIRECT_IO
// The port's registers through plain in/out instructions; the addresses are
// constants, so each port gets its own copy of the loops.
template<std::uint16_t kDataRegister>
struct DirectPort
{
    std::uint8_t readStatus() { return inb(kDataRegister + 1); }
    void writeData(std::uint8_t value) { outb(value, kDataRegister); }
};
#endif

// Permission for in/out on one port's data and status registers (ioperm),
// given back when the handle goes.
class DirectAccess
{
public:
    static std::optional<DirectAccess> acquire(std::uint16_t dataRegister, std::string &error);

    DirectAccess(DirectAccess &&other) noexcept;
    DirectAccess &operator=(DirectAccess &&) = delete;
    ~DirectAccess();

private:
    explicit DirectAccess(std::uint16_t dataRegister) : dataRegister_(dataRegister) {}
    std::uint16_t dataRegister_ = 0;
};

} // namespace brelo
