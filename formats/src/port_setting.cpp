#include "brelo/formats/port_setting.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace brelo::formats {

PortSetting parsePortSetting(std::string_view value)
{
    if (value.empty())
        return {PortDriver::Auto, {}};
    if (value == "ppdev")
        return {PortDriver::Ppdev, {}};
    if (value == "direct")
        return {PortDriver::Direct, {}};
    if (value == "lirc")
        return {PortDriver::Lirc, {}};
    if (value.starts_with("lirc:") && value.size() > 5)
        return {PortDriver::Lirc, std::string(value.substr(5))};
    if (value.starts_with("sim:") && value.size() > 4)
        return {PortDriver::Sim, std::string(value.substr(4))};
    return {PortDriver::Invalid, {}};
}

std::string parallelPortDevicePath(unsigned long dataRegister, const std::string &procRoot, const std::string &devRoot)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("parport", 0) != 0 || name.size() == 7)
            continue;
        // base-addr holds decimal numbers: the base, then the ECP base.
        std::ifstream in(it->path() / "base-addr");
        unsigned long base = 0;
        if (in >> base && base == dataRegister)
            return devRoot + "/" + name;
    }
    return devRoot + (dataRegister == kSecondPortDataRegister ? "/parport1" : "/parport0");
}

bool deviceFilePresent(const std::string &path)
{
    struct stat info
    {};
    return ::stat(path.c_str(), &info) == 0 || errno != ENOENT;
}

AutoDeviceChoice chooseAutoDevice(unsigned long dataRegister, const std::string &procRoot, const std::string &devRoot)
{
    AutoDeviceChoice choice;
    choice.parallelPortPath = parallelPortDevicePath(dataRegister, procRoot, devRoot);
    choice.parallelPort = deviceFilePresent(choice.parallelPortPath);
    return choice;
}

} // namespace brelo::formats
