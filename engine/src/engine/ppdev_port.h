#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include "engine/port.h"

namespace brelo {

// A parallel port claimed exclusively through the ppdev driver; each register
// access is one ioctl. Released and closed when the handle goes.
class PpdevPort
{
public:
    static std::optional<PpdevPort> open(PortSelector selector, std::string &error);

    PpdevPort(PpdevPort &&other) noexcept;
    PpdevPort &operator=(PpdevPort &&) = delete;
    ~PpdevPort();

    std::uint8_t readStatus()
    {
        unsigned char status = 0;
        ::ioctl(fd_, PPRSTATUS, &status);
        return status;
    }
    void writeData(std::uint8_t value)
    {
        unsigned char data = value;
        ::ioctl(fd_, PPWDATA, &data);
    }

private:
    explicit PpdevPort(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The ppdev device of a port: the parportN whose base address (as the kernel
// lists it under procRoot) is 0x378 for port 1 or 0x278 for port 2, else
// /dev/parport0 or /dev/parport1.
std::string ppdevDevicePath(PortSelector selector, const std::filesystem::path &procRoot = "/proc/sys/dev/parport");

} // namespace brelo
