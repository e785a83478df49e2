#include "engine/port_press_receiver.h"

#include "engine/direct_port.h"
#include "engine/ppdev_port.h"

namespace brelo {

namespace {

#if BRELO_HAS_DIRECT_IO
// The port's registers with the permission to reach them, held together for
// as long as the receiver listens.
template<std::uint16_t kDataRegister>
struct DirectListeningPort
{
    DirectAccess access;
    DirectPort<kDataRegister> port;

    std::uint8_t readStatus() { return port.readStatus(); }
    void writeData(std::uint8_t value) { port.writeData(value); }
};
#endif

} // namespace

std::unique_ptr<PressReceiver> openPpdevPressReceiver(PortSelector selector, std::string &error)
{
    std::optional<PpdevPort> port = PpdevPort::open(selector, error);
    if (!port) {
        return nullptr;
    }
    return std::make_unique<PortPressReceiver<PpdevPort>>(std::move(*port), kIdlePollInterval, true);
}

std::unique_ptr<PressReceiver> openDirectPressReceiver(PortSelector selector, std::string &error)
{
    std::optional<DirectAccess> access = DirectAccess::acquire(dataRegisterOf(selector), error);
    if (!access) {
        return nullptr;
    }
#if BRELO_HAS_DIRECT_IO
    if (selector == 2) {
        using Listening = DirectListeningPort<kPort2DataRegister>;
        return std::make_unique<PortPressReceiver<Listening>>(Listening{std::move(*access), {}}, kIdlePollInterval,
                                                              true);
    }
    using Listening = DirectListeningPort<kPort1DataRegister>;
    return std::make_unique<PortPressReceiver<Listening>>(Listening{std::move(*access), {}}, kIdlePollInterval, true);
#else
    return nullptr; // acquire() has refused already
#endif
}

} // namespace brelo
