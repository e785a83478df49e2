#include "engine/ppdev_port.h"

#include "brelo/formats/port_setting.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace brelo {

namespace {

constexpr const char *kBusyRemedy = "the port is busy; another program holds it (close that program, or unload the "
                                    "printer driver: sudo modprobe -r lp)";

std::string describe(const std::string &what, const std::string &device, int error)
{
    std::string text = "cannot " + what + " " + device + ": ";
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return text + "no such device; load the parport_pc and ppdev modules (sudo modprobe -a parport_pc ppdev)";
    case EACCES:
    case EPERM:
        return text + "permission denied; add the user to group lp (sudo usermod -aG lp $USER, then log in again)";
    case EBUSY:
        return text + kBusyRemedy;
    default:
        return text + std::strerror(error);
    }
}

} // namespace

std::optional<PpdevPort> PpdevPort::open(PortSelector selector, std::string &error)
{
    const std::string device = ppdevDevicePath(selector);
    const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = describe("open", device, errno);
        return std::nullopt;
    }
    // Exclusive, so that no printer driver toggles the lines while we sample.
    if (::ioctl(fd, PPEXCL) != 0 || ::ioctl(fd, PPCLAIM) != 0) {
        // The node is open, so the port exists: ppdev answers an exclusive claim
        // that another driver or program stands in the way of with ENXIO.
        const int cause = errno;
        error = cause == ENXIO ? "cannot claim " + device + ": " + kBusyRemedy : describe("claim", device, cause);
        ::close(fd);
        return std::nullopt;
    }
    return PpdevPort(fd);
}

PpdevPort::PpdevPort(PpdevPort &&other) noexcept : fd_(other.fd_)
{
    other.fd_ = -1;
}

PpdevPort::~PpdevPort()
{
    if (fd_ >= 0) {
        ::ioctl(fd_, PPRELEASE);
        ::close(fd_);
    }
}

std::string ppdevDevicePath(PortSelector selector, const std::filesystem::path &procRoot)
{
    return formats::parallelPortDevicePath(dataRegisterOf(selector), procRoot.string());
}

} // namespace brelo
