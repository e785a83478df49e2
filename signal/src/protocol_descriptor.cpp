#include "protocol_descriptor.h"

#include <type_traits>

namespace brelo::signal {
namespace {

template<typename Field>
std::uint32_t fromTiming(const ProtocolTiming &timing, Field field)
{
    return std::visit(
        [&](const auto &t) -> std::uint32_t {
            if constexpr (std::is_same_v<std::decay_t<decltype(t)>, std::monostate>)
                return 0;
            else
                return field(t);
        },
        timing);
}

} // namespace

std::uint32_t ProtocolDescriptor::carrierHz() const
{
    return fromTiming(timing, [](const auto &t) { return t.carrierHz; });
}

std::uint32_t ProtocolDescriptor::framePeriodUs() const
{
    return fromTiming(timing, [](const auto &t) { return t.framePeriodUs; });
}

} // namespace brelo::signal
