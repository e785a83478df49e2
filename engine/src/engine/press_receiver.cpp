#include "engine/press_receiver.h"

#include "brelo/formats/port_setting.h"
#include "engine/backend.h"
#include "engine/sim_receiver.h"

namespace brelo {

std::unique_ptr<PressReceiver> openPressReceiver(std::string_view portChoice, int selector, std::string &error)
{
    (void)selector;
    const formats::PortSetting setting = formats::parsePortSetting(portChoice);
    switch (setting.driver) {
    case formats::PortDriver::Sim:
        return SimReceiver::open(std::filesystem::path(setting.argument), error);
    case formats::PortDriver::Lirc:
        error = "listening is not available on kernel IR devices yet";
        return nullptr;
    case formats::PortDriver::Auto:
    case formats::PortDriver::Ppdev:
    case formats::PortDriver::Direct:
        error = "listening is not available on the parallel port yet";
        return nullptr;
    case formats::PortDriver::Invalid:
        break;
    }
    error = unknownPortSettingError(portChoice);
    return nullptr;
}

} // namespace brelo
