#include "brelo/formats/port_setting.h"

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

} // namespace brelo::formats
