// One descriptor per protocol: every fact the library keeps about it, read by decoding,
// encoding, naming, press analysis and toggling alike.
#pragma once

#include "brelo/signal/protocols.h"
#include "biphase.h"
#include "protocol_timing.h"
#include "pulse_distance.h"
#include "sirc.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace brelo::signal {

// Where a protocol's toggle sits among its half-bits. Half-bits are counted from the end of
// the leader; RC5's first half-bit is the silent half of its first start bit.
struct ToggleLayout
{
    Protocol protocol;
    const char *name;         // the protocol as a timing file's toggle mark names it
    unsigned bit;             // the toggle, counted in the order sent
    std::size_t leaderRuns;   // mark and space before the first half-bit
    std::size_t unseenHalves; // silent half-bits before the first mark
    std::size_t halves;       // in a whole frame, a final silent half-bit included
    bool oneStartsWithMark;   // RC6: 1 = IR then silence; RC5 the reverse
};

// The nominal timings of a known protocol's family; none for raw and unknown codes.
using ProtocolTiming = std::variant<std::monostate, PulseDistanceTiming, SircTiming, BiphaseTiming>;

using FrameDecoder = std::optional<DecodeResult> (*)(std::span<const std::uint32_t> us);
using FrameEncoder = std::vector<std::uint32_t> (*)(std::uint32_t address, std::uint32_t command, bool toggle);

struct ProtocolDescriptor
{
    Protocol protocol;
    std::string_view name; // as protocolName() gives it
    ProtocolTiming timing;
    const ToggleLayout *toggle;     // nullptr for protocols without a toggle bit
    std::size_t minimumPressFrames; // a press is never shorter (SIRC: three frames)
    // Reads one frame (microseconds, mark first and last); it may name a sibling of the
    // protocol (NEC's decoder reads NEC extended and NEC's repeat frame too). nullptr for raw.
    FrameDecoder decode;
    // Builds one frame from a code; nullptr where no code says what to send (raw, unknown codes).
    FrameEncoder encode;

    // In Hz; 0 without a timing table.
    std::uint32_t carrierHz() const;
    // Start to start of frames while a key is held, in microseconds; 0 without a timing table.
    std::uint32_t framePeriodUs() const;
};

inline constexpr ToggleLayout kRc5Toggle{Protocol::Rc5, "rc5", 2, 0, 1, 28, false};
inline constexpr ToggleLayout kRc5SzToggle{Protocol::Rc5Sz, "rc5-sz", 2, 0, 1, 30, false};
inline constexpr ToggleLayout kRc6Toggle{Protocol::Rc6, "rc6", 4, 2, 0, 44, true};
inline constexpr ToggleLayout kRc6MceToggle{Protocol::Rc6Mce, "rc6-mce", 5 + 16, 2, 0, 76, true};

inline constexpr std::monostate kNoTiming{};

// In the order of the enumeration, so that a protocol's value is its index.
inline constexpr std::array<ProtocolDescriptor, 15> kProtocolSpecs{{
    {Protocol::Raw, "raw", kNoTiming, nullptr, 1, nullptr, nullptr},
    {Protocol::Nec, "NEC", kNecTiming, nullptr, 1, decodeNec, encodeNec},
    {Protocol::NecExtended, "NEC extended", kNecTiming, nullptr, 1, decodeNec, encodeNecExtended},
    {Protocol::NecRepeat, "NEC repeat", kNecTiming, nullptr, 1, decodeNec, encodeNecRepeat},
    {Protocol::Samsung, "Samsung32", kSamsungTiming, nullptr, 1, decodeSamsung, encodeSamsung},
    {Protocol::Sirc12, "SIRC12", kSircTiming, nullptr, 3, decodeSirc, encodeSirc12},
    {Protocol::Sirc15, "SIRC15", kSircTiming, nullptr, 3, decodeSirc, encodeSirc15},
    {Protocol::Sirc20, "SIRC20", kSircTiming, nullptr, 3, decodeSirc, encodeSirc20},
    {Protocol::Rc5, "RC5", kRc5Timing, &kRc5Toggle, 1, decodeRc5, encodeRc5},
    {Protocol::Rc6, "RC6", kRc6Timing, &kRc6Toggle, 1, decodeRc6, encodeRc6},
    {Protocol::Rc6Mce, "RC6 MCE", kRc6Timing, &kRc6MceToggle, 1, decodeRc6Mce, encodeRc6Mce},
    {Protocol::PulseDistance, "pulse distance", kNoTiming, nullptr, 1, decodePulseCoding, nullptr},
    {Protocol::PulseWidth, "pulse width", kNoTiming, nullptr, 1, decodePulseCoding, nullptr},
    {Protocol::MultiLevel, "multi-level", kNoTiming, nullptr, 1, decodePulseCoding, nullptr},
    {Protocol::Rc5Sz, "RC5-SZ", kRc5Timing, &kRc5SzToggle, 1, decodeRc5Sz, encodeRc5Sz},
}};

constexpr bool descriptorsInEnumOrder()
{
    for (std::size_t i = 0; i < kProtocolSpecs.size(); ++i) {
        if (static_cast<std::size_t>(kProtocolSpecs[i].protocol) != i)
            return false;
    }
    return true;
}
static_assert(descriptorsInEnumOrder());

// Defined here, so that the lookups of decoding and naming cost no call.
inline const ProtocolDescriptor &protocolDescriptor(Protocol protocol)
{
    const auto index = static_cast<std::size_t>(protocol);
    return index < kProtocolSpecs.size() ? kProtocolSpecs[index] : kProtocolSpecs.front();
}

// Every protocol's, in the order of the Protocol enumeration.
inline std::span<const ProtocolDescriptor> protocolDescriptors()
{
    return kProtocolSpecs;
}

} // namespace brelo::signal
