#include "pulse_distance.h"

#include "protocol_descriptor.h"
#include "protocol_timing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace brelo::signal {
namespace {

std::uint32_t byteOf(std::uint32_t value, int index)
{
    return (value >> (8 * index)) & 0xFFU;
}

// NEC-style 32 bits after a header: mark, then a short or long space per bit, LSB first.
// Remotes differ from the nominal timings (iMON's zero space is 375 us, not 560) and
// receivers stretch marks at the cost of spaces, so the frame is judged by its own scale:
// its spaces part into two classes at their widest gap, and what must match the protocol
// is the length of a whole bit (mark and space, which a receiver's skew leaves alone) and
// the header measured against it.
// The bits are read by the frame's own classes, whatever the protocol: NEC and Samsung32
// share one reading of a frame and differ in the timings they ask of it.
struct PulseDistance32
{
    std::uint32_t value;
    double markUs, zeroUs, oneUs; // the frame's means
};

std::optional<PulseDistance32> pulseDistance32(std::span<const std::uint32_t> us)
{
    constexpr double kMarkSpread = 1.5;  // each mark against the frame's mean mark
    constexpr double kMinClassGap = 1.4; // a one's space against a zero's, at the least
    constexpr std::size_t kBits = 32;
    if (us.size() != 2 * kBits + 3)
        return std::nullopt;
    double markSum = 0;
    for (std::size_t i = 2; i < us.size(); i += 2)
        markSum += us[i];
    const double markUs = markSum / 33.0;
    std::array<std::uint32_t, kBits> spaces{};
    for (std::size_t i = 2; i < us.size(); i += 2) {
        if (!withinRatio(us[i], markUs, kMarkSpread))
            return std::nullopt;
        if (i + 1 < us.size())
            spaces[(i - 2) / 2] = us[i + 1];
    }
    std::array<std::uint32_t, kBits> sorted = spaces;
    std::sort(sorted.begin(), sorted.end());
    std::size_t split = 0;
    double widest = 0;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const double gap = static_cast<double>(sorted[i]) / std::max<std::uint32_t>(1, sorted[i - 1]);
        if (gap > widest) {
            widest = gap;
            split = i;
        }
    }
    // Both classes are present in every valid frame: the command goes with its inverse.
    if (widest < kMinClassGap || split == 0)
        return std::nullopt;
    const double threshold = std::sqrt(static_cast<double>(sorted[split]) * sorted[split - 1]);
    const double zeroUs = std::accumulate(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(split), 0.0)
                          / static_cast<double>(split);
    const double oneUs = std::accumulate(sorted.begin() + static_cast<std::ptrdiff_t>(split), sorted.end(), 0.0)
                         / static_cast<double>(sorted.size() - split);
    std::uint32_t value = 0;
    for (std::size_t bit = 0; bit < kBits; ++bit) {
        const std::uint32_t space = spaces[bit];
        const bool one = space >= threshold;
        if (!withinRatio(space, one ? oneUs : zeroUs, kMarkSpread))
            return std::nullopt;
        value |= static_cast<std::uint32_t>(one) << bit;
    }
    return PulseDistance32{value, markUs, zeroUs, oneUs};
}

// How far the frame's header is from the protocol's, as a log ratio; nullopt when its bits or
// its header do not fit the protocol's timings.
std::optional<double> headerMisfit(const PulseDistance32 &frame, std::span<const std::uint32_t> us,
                                   const PulseDistanceTiming &t)
{
    constexpr double kPeriodRatio = 1.35, kHeaderRatio = 1.4, kHeaderSkew = 1.5;
    const double zeroPeriod = t.bitMarkUs + t.zeroSpaceUs, onePeriod = t.bitMarkUs + t.oneSpaceUs;
    if (!withinRatio(frame.markUs + frame.zeroUs, zeroPeriod, kPeriodRatio)
        || !withinRatio(frame.markUs + frame.oneUs, onePeriod, kPeriodRatio))
        return std::nullopt;
    const double scale = (frame.markUs * 2 + frame.zeroUs + frame.oneUs) / (zeroPeriod + onePeriod);
    // The header as a whole keeps the frame's scale; its mark and space may trade length.
    if (!withinRatio(us[0] + us[1], (t.headerMarkUs + t.headerSpaceUs) * scale, kHeaderRatio)
        || !withinRatio(us[0], t.headerMarkUs * scale, kHeaderSkew)
        || !withinRatio(us[1], t.headerSpaceUs * scale, kHeaderSkew))
        return std::nullopt;
    // As a whole, which a receiver's skew leaves alone.
    return std::fabs(std::log((us[0] + us[1]) / ((t.headerMarkUs + t.headerSpaceUs) * scale)));
}

// Samsung32 differs from NEC in the header alone, and its address bytes are equal where NEC's
// are each other's inverse: a frame that could be either is the one whose header it fits best.
std::optional<double> samsungMisfit(const PulseDistance32 &frame, std::span<const std::uint32_t> us)
{
    if (byteOf(frame.value, 0) != byteOf(frame.value, 1) || (byteOf(frame.value, 2) ^ byteOf(frame.value, 3)) != 0xFF)
        return std::nullopt;
    return headerMisfit(frame, us, kSamsungTiming);
}

void appendPulseDistance(std::vector<std::uint32_t> *out, std::uint64_t value, int bits, std::uint32_t markUs,
                         std::uint32_t zeroUs, std::uint32_t oneUs, bool lastSpace)
{
    for (int i = 0; i < bits; ++i) {
        out->push_back(markUs);
        if (i + 1 < bits || lastSpace)
            out->push_back(((value >> i) & 1U) ? oneUs : zeroUs);
    }
}

// Header, 32 bits LSB first, closing mark: the frame pulseDistance32() reads.
std::vector<std::uint32_t> pulseDistance32Frame(std::uint32_t value, const PulseDistanceTiming &t)
{
    std::vector<std::uint32_t> out{t.headerMarkUs, t.headerSpaceUs};
    appendPulseDistance(&out, value, 32, t.bitMarkUs, t.zeroSpaceUs, t.oneSpaceUs, true);
    out.push_back(t.bitMarkUs);
    return out;
}

std::optional<DecodeResult> necRepeat(std::span<const std::uint32_t> us)
{
    if (us.size() != 3 || !near(us[0], kNecTiming.headerMarkUs) || !near(us[1], kNecTiming.repeatSpaceUs)
        || !near(us[2], kNecTiming.bitMarkUs))
        return std::nullopt;
    DecodeResult result;
    result.protocol = Protocol::NecRepeat;
    return result;
}

std::optional<DecodeResult> necFrame(const PulseDistance32 &frame, std::span<const std::uint32_t> us)
{
    const auto misfit = headerMisfit(frame, us, kNecTiming);
    if (!misfit)
        return std::nullopt;
    if (const auto samsung = samsungMisfit(frame, us); samsung && *samsung < *misfit)
        return std::nullopt;
    const std::uint32_t a = byteOf(frame.value, 0), na = byteOf(frame.value, 1);
    const std::uint32_t c = byteOf(frame.value, 2), nc = byteOf(frame.value, 3);
    if ((c ^ nc) != 0xFF)
        return std::nullopt;
    DecodeResult result;
    if ((a ^ na) == 0xFF) {
        result.protocol = Protocol::Nec;
        result.address = a;
    } else {
        result.protocol = Protocol::NecExtended;
        result.address = a | (na << 8);
    }
    result.command = c;
    return result;
}

std::optional<DecodeResult> samsungFrame(const PulseDistance32 &frame, std::span<const std::uint32_t> us)
{
    const auto misfit = samsungMisfit(frame, us);
    if (!misfit)
        return std::nullopt;
    if (const auto nec = headerMisfit(frame, us, kNecTiming); nec && *nec <= *misfit)
        return std::nullopt;
    const std::uint32_t a = byteOf(frame.value, 0), a2 = byteOf(frame.value, 1);
    const std::uint32_t c = byteOf(frame.value, 2), nc = byteOf(frame.value, 3);
    if (a != a2 || (c ^ nc) != 0xFF)
        return std::nullopt;
    DecodeResult result;
    result.protocol = Protocol::Samsung;
    result.address = a;
    result.command = c;
    return result;
}

// Address bits as each protocol sends them, then the command and its inverse.
std::vector<std::uint32_t> encode32(std::uint32_t addressBits, std::uint32_t command, const PulseDistanceTiming &t)
{
    const std::uint32_t c = command & 0xFFU;
    return pulseDistance32Frame(addressBits | (c << 16) | ((c ^ 0xFFU) << 24), t);
}

} // namespace

std::optional<DecodeResult> decodeNec(std::span<const std::uint32_t> us)
{
    if (auto repeat = necRepeat(us))
        return repeat;
    const auto frame = pulseDistance32(us);
    return frame ? necFrame(*frame, us) : std::nullopt;
}

std::optional<DecodeResult> decodeSamsung(std::span<const std::uint32_t> us)
{
    const auto frame = pulseDistance32(us);
    return frame ? samsungFrame(*frame, us) : std::nullopt;
}

bool isFrameTail(const DecodeResult &frame, Protocol protocol)
{
    const auto *t = std::get_if<PulseDistanceTiming>(&protocolDescriptor(protocol).timing);
    if (t == nullptr || frame.protocol != Protocol::PulseDistance)
        return false;
    const GenericTiming &g = frame.timing;
    const bool bitsFit = near(g.zeroMarkUs, t->bitMarkUs) && near(g.oneMarkUs, t->bitMarkUs)
                         && near(g.zeroSpaceUs, t->zeroSpaceUs) && near(g.oneSpaceUs, t->oneSpaceUs);
    const bool leaderCut
        = g.headerMarkUs == 0 || (g.headerMarkUs < t->headerMarkUs && !near(g.headerMarkUs, t->headerMarkUs));
    return bitsFit && leaderCut && frame.bitCount <= 32;
}

bool decodePulseDistance32(std::span<const std::uint32_t> us, DecodeResult *result)
{
    if (const auto repeat = necRepeat(us)) {
        *result = *repeat;
        return true;
    }
    // NEC and Samsung32 ask their timings of one reading of the frame.
    const auto frame = pulseDistance32(us);
    if (!frame)
        return false;
    if (const auto nec = necFrame(*frame, us)) {
        *result = *nec;
        return true;
    }
    if (const auto samsung = samsungFrame(*frame, us)) {
        *result = *samsung;
        return true;
    }
    return false;
}

std::vector<std::uint32_t> encodeNec(std::uint32_t address, std::uint32_t command, bool)
{
    const std::uint32_t a = address & 0xFFU;
    return encode32(a | ((a ^ 0xFFU) << 8), command, kNecTiming);
}

std::vector<std::uint32_t> encodeNecExtended(std::uint32_t address, std::uint32_t command, bool)
{
    return encode32(address & 0xFFFFU, command, kNecTiming);
}

std::vector<std::uint32_t> encodeNecRepeat(std::uint32_t, std::uint32_t, bool)
{
    return {kNecTiming.headerMarkUs, kNecTiming.repeatSpaceUs, kNecTiming.bitMarkUs};
}

std::vector<std::uint32_t> encodeSamsung(std::uint32_t address, std::uint32_t command, bool)
{
    const std::uint32_t a = address & 0xFFU;
    return encode32(a | (a << 8), command, kSamsungTiming);
}

std::vector<std::uint32_t> encodeNecBits(std::uint32_t bits)
{
    return pulseDistance32Frame(bits, kNecTiming);
}

} // namespace brelo::signal
