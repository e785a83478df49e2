#include "engine/direct_port.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace brelo {

namespace {

std::string hex(std::uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return text;
}

} // namespace

std::optional<DirectAccess> DirectAccess::acquire(std::uint16_t dataRegister, std::string &error)
{
#if BRELO_HAS_DIRECT_IO
    if (ioperm(dataRegister, 2, 1) != 0) {
        const int cause = errno;
        error = "direct I/O at " + hex(dataRegister) + " refused: ";
        if (cause == EPERM) {
            error += "it needs CAP_SYS_RAWIO (run as root), or kernel lockdown is on; "
                     "unset BRELO_PORT to use the ppdev driver instead";
        } else {
            error += std::strerror(cause);
        }
        return std::nullopt;
    }
    return DirectAccess(dataRegister);
#else
    error
        = "direct I/O at " + hex(dataRegister) + " is only available on x86; unset BRELO_PORT to use the ppdev driver";
    return std::nullopt;
#endif
}

DirectAccess::DirectAccess(DirectAccess &&other) noexcept : dataRegister_(other.dataRegister_)
{
    other.dataRegister_ = 0;
}

DirectAccess::~DirectAccess()
{
#if BRELO_HAS_DIRECT_IO
    if (dataRegister_ != 0) {
        ioperm(dataRegister_, 2, 0);
    }
#endif
}

} // namespace brelo
