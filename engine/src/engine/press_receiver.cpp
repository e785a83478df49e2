#include "engine/press_receiver.h"

#include "brelo/formats/port_setting.h"
#include "engine/backend.h"
#include "engine/lirc_press_receiver.h"
#include "engine/port_press_receiver.h"
#include "engine/sim_receiver.h"

namespace brelo {

namespace {

// No BRELO_PORT: the device RxBeam would record on, chosen as it chooses.
std::unique_ptr<PressReceiver> openAutoPressReceiver(int selector, std::string &error)
{
    const formats::AutoDeviceChoice choice
        = formats::chooseAutoDevice(dataRegisterOf(static_cast<PortSelector>(selector)));
    if (choice.parallelPort) {
        return openPpdevPressReceiver(static_cast<PortSelector>(selector), error);
    }
    std::string lircProblem;
    std::optional<LircDevice> device = LircDevice::find(LircJob::Receive, lircProblem);
    if (!device) {
        error = noDeviceError(choice.parallelPortPath, lircProblem);
        return nullptr;
    }
    return LircPressReceiver::start(std::move(*device), error);
}

} // namespace

std::unique_ptr<PressReceiver> openPressReceiver(std::string_view portChoice, int selector, std::string &error)
{
    const formats::PortSetting setting = formats::parsePortSetting(portChoice);
    switch (setting.driver) {
    case formats::PortDriver::Sim:
        return SimReceiver::open(std::filesystem::path(setting.argument), error);
    case formats::PortDriver::Lirc:
        return openLircPressReceiver(setting.argument, error);
    case formats::PortDriver::Auto:
        return openAutoPressReceiver(selector, error);
    case formats::PortDriver::Ppdev:
        return openPpdevPressReceiver(static_cast<PortSelector>(selector), error);
    case formats::PortDriver::Direct:
        return openDirectPressReceiver(static_cast<PortSelector>(selector), error);
    case formats::PortDriver::Invalid:
        break;
    }
    error = unknownPortSettingError(portChoice);
    return nullptr;
}

} // namespace brelo
