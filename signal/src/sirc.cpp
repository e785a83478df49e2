#include "sirc.h"

#include "brelo/signal/protocols.h"
#include "protocol_timing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

namespace brelo::signal {
namespace {

std::vector<std::uint32_t> encodeSirc(int addressBits, std::uint32_t address, std::uint32_t command)
{
    const std::uint64_t value = (command & 0x7FU) | (std::uint64_t{address & ((1U << addressBits) - 1)} << 7);
    const std::uint32_t unit = kSircTiming.unitUs;
    std::vector<std::uint32_t> out{kSircTiming.headerUnits * unit, unit};
    for (int i = 0; i < 7 + addressBits; ++i) {
        out.push_back(((value >> i) & 1U) ? 2 * unit : unit);
        if (i + 1 < 7 + addressBits)
            out.push_back(unit);
    }
    return out;
}

// Every space is one unit. A receiver's skew takes the same length off every space and adds
// it to every mark, and a fast clock shortens all: a remote whose spaces already run short
// (irrecord measured 450 us on many Sony remotes) then has spaces beyond the nominal
// tolerance. Such a frame is still SIRC when its whole bits, which skew leaves alone, are
// two units (zero) and three (one) of a unit near the nominal one, and its spaces, the
// header's too, are each near their mean: a header space unlike the data's is another
// protocol (a generic pulse-width code of twelve bits). The header and the marks are then
// judged against that unit, not against the shortened spaces.
// Returns the frame's unit: its mean space when every space is near the nominal unit, else
// what its whole bits make of it; nullopt for a frame that is no SIRC.
std::optional<double> frameUnitUs(std::span<const std::uint32_t> us, std::span<const std::uint32_t> spaces,
                                  std::span<const std::uint32_t> marks)
{
    constexpr double kUnitUs = kSircTiming.unitUs;
    constexpr double kSpaceSpread = 1.35; // each space against the mean
    constexpr double kMinSpaceOfUnit = 0.45, kMaxSpaceOfUnit = 1.5;
    const double meanSpaceUs = std::accumulate(spaces.begin(), spaces.end(), 0.0) / static_cast<double>(spaces.size());
    bool nominal = true;
    for (const std::uint32_t s : spaces)
        nominal = nominal && near(s, kUnitUs);
    if (nominal)
        return meanSpaceUs;
    for (const std::uint32_t s : spaces) {
        if (!withinRatio(s, meanSpaceUs, kSpaceSpread))
            return std::nullopt;
    }
    // Whole bits: a mark and the space after it; the last mark has none.
    std::vector<double> periods;
    for (std::size_t bit = 0; bit + 1 < marks.size(); ++bit)
        periods.push_back(static_cast<double>(marks[bit]) + us[2 * bit + 3]);
    if (periods.empty())
        return std::nullopt;
    // Zeros are two units, ones three: the bits part at the widest step between their
    // lengths, or, where jitter leaves no clear step, halfway between the nominal ones.
    constexpr double kMinClassStep = 1.2, kPeriodSpread = 1.3;
    std::vector<double> sorted = periods;
    std::sort(sorted.begin(), sorted.end());
    double threshold = 2.5 * kUnitUs, widest = 0;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i] / sorted[i - 1] > widest) {
            widest = sorted[i] / sorted[i - 1];
            threshold = std::sqrt(sorted[i] * sorted[i - 1]);
        }
    }
    if (widest < kMinClassStep)
        threshold = 2.5 * kUnitUs;
    double units = 0;
    for (const double p : periods)
        units += p >= threshold ? 3 : 2;
    const double unitUs = std::accumulate(periods.begin(), periods.end(), 0.0) / units;
    if (!near(static_cast<std::uint32_t>(std::lround(unitUs)), kUnitUs))
        return std::nullopt;
    for (const double p : periods) {
        if (!withinRatio(p, (p >= threshold ? 3 : 2) * unitUs, kPeriodSpread))
            return std::nullopt;
    }
    if (meanSpaceUs < kMinSpaceOfUnit * unitUs || meanSpaceUs > kMaxSpaceOfUnit * unitUs)
        return std::nullopt;
    return unitUs;
}

} // namespace

std::optional<DecodeResult> decodeSirc(std::span<const std::uint32_t> us)
{
    constexpr double kUnitUs = kSircTiming.unitUs, kHeaderUs = kSircTiming.unitUs * kSircTiming.headerUnits;
    // SIRC's spaces are all one unit long; RC6's mix one and two, so an RC6 frame from a
    // fast remote, whose spaces also fit SIRC's, is no SIRC frame.
    constexpr double kSpaceSpreadMax = 1.8;
    if (us.size() % 2 == 0 || us.size() < 3)
        return std::nullopt;
    const std::size_t bits = (us.size() - 1) / 2;
    Protocol protocol;
    switch (bits) {
    case 12:
        protocol = Protocol::Sirc12;
        break;
    case 15:
        protocol = Protocol::Sirc15;
        break;
    case 20:
        protocol = Protocol::Sirc20;
        break;
    default:
        return std::nullopt;
    }
    // Bit i's mark and the space before it; at most 20 bits.
    std::array<std::uint32_t, 20> markStore{}, spaceStore{};
    for (std::size_t bit = 0; bit < bits; ++bit) {
        spaceStore[bit] = us[2 * bit + 1];
        markStore[bit] = us[2 * bit + 2];
    }
    const std::span<const std::uint32_t> marks(markStore.data(), bits), spaces(spaceStore.data(), bits);
    const auto [shortSpace, longSpace] = std::minmax_element(spaces.begin(), spaces.end());
    if (*longSpace > *shortSpace * kSpaceSpreadMax)
        return std::nullopt;
    // Each bit is told by the frame's own mark lengths, as LIRC tells it by the remote's own
    // timings: a remote whose marks run long has zeros beyond the nominal tolerance.
    const auto frameUnit = frameUnitUs(us, spaces, marks);
    if (!frameUnit)
        return std::nullopt;
    const double unitUs = *frameUnit;
    // The header is four units; a remote whose marks run long stretches it with them.
    const double headerUnits = us[0] / unitUs;
    if (us[0] < kHeaderUs / 1.6 || us[0] > kHeaderUs * 1.6 || headerUnits < 2.0 || headerUnits > 8.0)
        return std::nullopt;
    for (const std::uint32_t m : marks) {
        if (m < 0.4 * unitUs || m > 4.0 * unitUs)
            return std::nullopt;
    }
    // Zeros and ones are one and two units, but the units of a remote's marks run long or
    // short: find the scale of this frame's marks that fits them best to 1:2, and tell each
    // bit against the scaled lengths, as LIRC tells it against a remote's own timings.
    // In logarithms a scale only shifts every mark: each mark's logarithm is taken once,
    // not once per scale tried, and the scales' own once for all frames.
    struct Scale
    {
        double scale, log;
    };
    static const std::vector<Scale> kScales = [] {
        constexpr double kMinScale = 0.75, kMaxScale = 1.35, kScaleStep = 0.01;
        std::vector<Scale> scales;
        for (double scale = kMinScale; scale <= kMaxScale + 1e-9; scale += kScaleStep)
            scales.push_back(Scale{scale, std::log(scale)});
        return scales;
    }();
    std::array<double, 20> logMarks{};
    for (std::size_t bit = 0; bit < bits; ++bit)
        logMarks[bit] = std::log(marks[bit] / kUnitUs);
    double bestScale = 1.0, bestCost = std::numeric_limits<double>::infinity();
    for (const auto &[scale, logScale] : kScales) {
        double cost = 0;
        // Every mark adds to the cost: a scale that reaches the best one's part way is out.
        for (std::size_t bit = 0; bit < bits && cost < bestCost; ++bit) {
            const double logMark = logMarks[bit];
            const double misfit
                = std::min(std::fabs(logMark - logScale), std::fabs(logMark - logScale - std::numbers::ln2));
            cost += misfit * misfit;
        }
        if (cost < bestCost) {
            bestCost = cost;
            bestScale = scale;
        }
    }
    const double threshold = kUnitUs * bestScale * std::sqrt(2.0);
    std::uint32_t value = 0;
    for (std::size_t bit = 0; bit < bits; ++bit) {
        if (marks[bit] >= threshold)
            value |= 1U << bit;
    }
    DecodeResult result;
    result.protocol = protocol;
    result.command = value & 0x7FU;
    result.address = value >> 7;
    return result;
}

std::vector<std::uint32_t> encodeSirc12(std::uint32_t address, std::uint32_t command, bool)
{
    return encodeSirc(5, address, command);
}

std::vector<std::uint32_t> encodeSirc15(std::uint32_t address, std::uint32_t command, bool)
{
    return encodeSirc(8, address, command);
}

std::vector<std::uint32_t> encodeSirc20(std::uint32_t address, std::uint32_t command, bool)
{
    return encodeSirc(13, address, command);
}

} // namespace brelo::signal
