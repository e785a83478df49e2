#include "biphase.h"

#include "brelo/signal/protocols.h"
#include "protocol_timing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <utility>

namespace brelo::signal {
namespace {

// Whole multiples of a biphase half-bit: 1..maxUnits, or 0 when the duration is none. Runs of
// n and n+1 units part at their geometric mean, which leaves each the same relative margin.
int units(double us, double unitUs, int maxUnits)
{
    const double ratio = us / unitUs;
    if (ratio < 0.6 || ratio > maxUnits * 1.35)
        return 0;
    int n = 1;
    while (n < maxUnits && ratio >= std::sqrt(n * (n + 1.0)))
        ++n;
    return n;
}

// Half-bit levels of a biphase frame, true = IR on: at most the N of a whole frame, kept in
// place, since every frame that reaches a biphase decoder is expanded.
template<std::size_t N>
struct Halves
{
    std::array<bool, N> level{};
    std::size_t size = 0;

    // False when the levels do not fit: the frame is longer than the protocol's.
    bool append(std::size_t count, bool value)
    {
        if (count > N - size)
            return false;
        std::fill_n(level.begin() + static_cast<std::ptrdiff_t>(size), count, value);
        size += count;
        return true;
    }
};

// Expands durations into half-bit levels, with the length of one half-bit as measured on
// marks and on spaces (receivers stretch one at the cost of the other). False when a
// duration is no whole number of units or the levels outgrow the frame.
template<std::size_t N>
bool expandUnits(std::span<const std::uint32_t> us, std::size_t firstIndex, double markUnitUs, double spaceUnitUs,
                 int maxUnits, Halves<N> *levels)
{
    for (std::size_t i = firstIndex; i < us.size(); ++i) {
        const bool mark = i % 2 == 0;
        const int n = units(us[i], mark ? markUnitUs : spaceUnitUs, maxUnits);
        if (n == 0 || !levels->append(static_cast<std::size_t>(n), mark))
            return false;
    }
    return true;
}

void appendHalves(std::vector<bool> *halves, bool first, bool second, int unitsEach = 1)
{
    halves->insert(halves->end(), static_cast<std::size_t>(unitsEach), first);
    halves->insert(halves->end(), static_cast<std::size_t>(unitsEach), second);
}

// Durations of a half-bit level sequence that starts with IR on; trailing silence is dropped.
std::vector<std::uint32_t> halvesToDurations(const std::vector<bool> &halves, std::uint32_t unitUs)
{
    std::vector<std::uint32_t> out;
    bool level = true;
    std::uint32_t length = 0;
    for (const bool h : halves) {
        if (h == level) {
            length += unitUs;
        } else {
            out.push_back(length);
            level = h;
            length = unitUs;
        }
    }
    if (level)
        out.push_back(length);
    return out;
}

// An RC6 frame: its leader, the half-bits given (start, mode and trailer bits), then the
// `bitCount` low bits of `bits`, most significant first.
std::vector<std::uint32_t> rc6Frame(std::vector<bool> halves, std::uint32_t bits, int bitCount)
{
    for (int i = bitCount - 1; i >= 0; --i) {
        const bool one = (bits >> i) & 1U;
        appendHalves(&halves, one, !one);
    }
    std::vector<std::uint32_t> out{kRc6Timing.leaderMarkUnits * kRc6Timing.unitUs,
                                   kRc6Timing.leaderSpaceUnits * kRc6Timing.unitUs};
    const auto data = halvesToDurations(halves, kRc6Timing.unitUs);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The bits of an RC5-style frame of kBits bits (first start bit included), read with
// half-bits of the given lengths on marks and on spaces; nullopt where they do not fit.
template<std::size_t kBits>
std::optional<std::uint32_t> rc5Bits(std::span<const std::uint32_t> us, double markUnitUs, double spaceUnitUs)
{
    // The first start bit is 1, sent as silence then IR: its silent half is not seen.
    constexpr std::size_t kHalves = 2 * kBits;
    Halves<kHalves> halves;
    halves.append(1, false);
    if (!expandUnits(us, 0, markUnitUs, spaceUnitUs, 2, &halves))
        return std::nullopt;
    if (halves.size == kHalves - 1)
        halves.append(1, false); // a final 0 ends in silence
    if (halves.size != kHalves)
        return std::nullopt;
    const auto &level = halves.level;
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < kHalves; i += 2) {
        if (level[i] == level[i + 1])
            return std::nullopt;
        bits = (bits << 1) | (level[i + 1] ? 1U : 0U);
    }
    return bits;
}

// An RC5 frame read with half-bits of the given lengths on marks and on spaces.
std::optional<DecodeResult> rc5AtUnits(std::span<const std::uint32_t> us, double markUnitUs, double spaceUnitUs)
{
    const auto read = rc5Bits<14>(us, markUnitUs, spaceUnitUs);
    if (!read)
        return std::nullopt;
    const std::uint32_t bits = *read;
    DecodeResult result;
    result.protocol = Protocol::Rc5;
    const bool field = (bits >> 12) & 1U; // second start bit, inverted command bit 6 in RC5X
    result.toggle = (bits >> 11) & 1U;
    result.address = (bits >> 6) & 0x1FU;
    result.command = (bits & 0x3FU) | (field ? 0U : 0x40U);
    return result;
}

// The half-bit of a biphase frame's marks (first 0) or spaces (first 1) as the frame shows
// it: its runs of one and two half-bits part at their widest gap, and the unit is their
// mean in half-bits. nullopt when the runs part into lengths that are no one and two units,
// or the unit is not the protocol's (nominalUs) within the decoders' tolerance.
std::optional<double> measuredUnit(std::span<const std::uint32_t> us, std::size_t first, double nominalUs)
{
    constexpr double kMinClassGap = 1.2;                 // between one and two units, jittered
    constexpr double kMinDouble = 1.5, kMaxDouble = 2.6; // two units against one
    std::array<std::uint32_t, 32> sorted{};
    std::size_t n = 0;
    for (std::size_t i = first; i < us.size(); i += 2) {
        if (n == sorted.size())
            return std::nullopt;
        sorted[n++] = us[i];
    }
    if (n == 0)
        return std::nullopt;
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n));
    std::size_t split = 0;
    double widest = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const double gap = static_cast<double>(sorted[i]) / std::max<std::uint32_t>(1, sorted[i - 1]);
        if (gap > widest) {
            widest = gap;
            split = i;
        }
    }
    const double total = std::accumulate(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n), 0.0);
    double unitUs = 0;
    if (widest >= kMinClassGap) {
        const double shortSum
            = std::accumulate(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(split), 0.0);
        const double shortMean = shortSum / static_cast<double>(split);
        const double longMean = (total - shortSum) / static_cast<double>(n - split);
        if (longMean < kMinDouble * shortMean || longMean > kMaxDouble * shortMean)
            return std::nullopt;
        unitUs = (shortSum + (total - shortSum) / 2) / static_cast<double>(n);
    } else {
        // All one length: one unit each, or two, whichever is nearer the protocol's.
        const double mean = total / static_cast<double>(n);
        unitUs = mean / nominalUs < std::sqrt(2.0) ? mean : mean / 2;
    }
    if (!near(static_cast<std::uint32_t>(unitUs), nominalUs))
        return std::nullopt;
    // Every run one or two of them, as jitter bends a run: lengths between (a pulse-width
    // code's two marks and its header, say) are no biphase frame.
    constexpr double kRunMisfit = 1.4;
    for (std::size_t i = 0; i < n; ++i) {
        const double ratio = sorted[i] / unitUs;
        const double misfit = ratio / (ratio < std::sqrt(2.0) ? 1.0 : 2.0);
        if (misfit > kRunMisfit || misfit < 1 / kRunMisfit)
            return std::nullopt;
    }
    return unitUs;
}

} // namespace

std::optional<DecodeResult> decodeRc5AtNominalUnits(std::span<const std::uint32_t> us)
{
    return rc5AtUnits(us, kRc5Timing.unitUs, kRc5Timing.unitUs);
}

std::optional<DecodeResult> decodeRc5AtMeasuredUnits(std::span<const std::uint32_t> us)
{
    const auto markUnitUs = measuredUnit(us, 0, kRc5Timing.unitUs);
    if (!markUnitUs)
        return std::nullopt;
    const auto spaceUnitUs = measuredUnit(us, 1, kRc5Timing.unitUs);
    if (!spaceUnitUs)
        return std::nullopt;
    return rc5AtUnits(us, *markUnitUs, *spaceUnitUs);
}

std::optional<DecodeResult> decodeRc5Sz(std::span<const std::uint32_t> us)
{
    // Start bits 1 and 1, the toggle, six address bits, six command bits.
    constexpr std::size_t kBits = 15;
    auto read = rc5Bits<kBits>(us, kRc5Timing.unitUs, kRc5Timing.unitUs);
    if (!read) {
        const auto markUnitUs = measuredUnit(us, 0, kRc5Timing.unitUs);
        const auto spaceUnitUs = markUnitUs ? measuredUnit(us, 1, kRc5Timing.unitUs) : std::nullopt;
        if (spaceUnitUs)
            read = rc5Bits<kBits>(us, *markUnitUs, *spaceUnitUs);
    }
    if (!read || ((*read >> 13) & 1U) == 0)
        return std::nullopt;
    DecodeResult result;
    result.protocol = Protocol::Rc5Sz;
    result.toggle = (*read >> 12) & 1U;
    result.address = (*read >> 6) & 0x3FU;
    result.command = *read & 0x3FU;
    return result;
}

std::optional<DecodeResult> decodeRc5(std::span<const std::uint32_t> us)
{
    if (auto nominal = decodeRc5AtNominalUnits(us))
        return nominal;
    return decodeRc5AtMeasuredUnits(us);
}

namespace {

// An RC6 mode 0 frame after the header: start bit, three mode bits, the double-length
// toggle bit and 16 bits, two halves each.
constexpr std::size_t kRc6Halves = 44;

// Whether half `at` of an RC6 mode 0 frame can follow the halves before it: the start
// bit 1 (IR first), mode 000, the toggle bit's two equal halves, then a change in the
// middle of every bit.
bool rc6HalfFits(const std::array<bool, kRc6Halves> &halves, std::size_t at)
{
    const bool half = halves[at];
    switch (at) {
    case 0:
        return half;
    case 1:
    case 2:
    case 4:
    case 6:
        return !half;
    case 3:
    case 5:
    case 7:
        return half;
    case 8:
        return true;
    case 9:
        return half == halves[8];
    case 10:
        return half != halves[8];
    case 11:
        return half == halves[10];
    default:
        return at % 2 == 0 || half != halves[at - 1];
    }
}

// Reads an RC6 mode 0 frame from its half-bit levels after the header.
// `size` halves are read, which must be all of them but perhaps the last.
std::optional<DecodeResult> rc6FromHalves(std::array<bool, kRc6Halves> halves, std::size_t size)
{
    if (size == kRc6Halves - 1)
        halves[size++] = false; // a final 1 ends in silence
    if (size != kRc6Halves)
        return std::nullopt;
    // Start bit 1 (IR first), mode 000, then the double-length toggle bit.
    if (!halves[0] || halves[1])
        return std::nullopt;
    for (std::size_t i = 2; i < 8; i += 2) {
        if (halves[i] || !halves[i + 1])
            return std::nullopt;
    }
    if (halves[8] != halves[9] || halves[10] != halves[11] || halves[8] == halves[10])
        return std::nullopt;
    std::uint32_t bits = 0;
    for (std::size_t i = 12; i < 44; i += 2) {
        if (halves[i] == halves[i + 1])
            return std::nullopt;
        bits = (bits << 1) | (halves[i] ? 1U : 0U);
    }
    DecodeResult result;
    result.protocol = Protocol::Rc6;
    result.toggle = halves[8];
    result.address = bits >> 8;
    result.command = bits & 0xFFU;
    return result;
}

} // namespace

std::optional<DecodeResult> decodeRc6(std::span<const std::uint32_t> us)
{
    constexpr double kUnitUs = kRc6Timing.unitUs;
    constexpr std::size_t kMaxAmbiguousRuns = 16;
    if (us.size() < 9 || !near(us[0], kRc6Timing.leaderMarkUnits * kUnitUs)
        || !near(us[1], kRc6Timing.leaderSpaceUnits * kUnitUs))
        return std::nullopt;
    // The start bit and the mode bits are single units whatever the code: measure the unit on
    // them, for marks and spaces apart, since receivers stretch one at the cost of the other.
    const double markUnitUs = (us[2] + us[4] + us[6]) / 3.0;
    const double spaceUnitUs = (us[3] / 2.0 + us[5] + us[7]) / 3.0;
    if (!near(static_cast<std::uint32_t>(markUnitUs), kUnitUs)
        || !near(static_cast<std::uint32_t>(spaceUnitUs), kUnitUs))
        return std::nullopt;
    // Runs of 2 and 3 units sit side by side around the toggle bit, and timing errors of 20 %
    // make them alike. Where a run could be either, the frame's structure decides: try each
    // reading and keep the valid frame that fits the timings best.
    struct RunChoice
    {
        bool mark;
        std::size_t count = 0;                           // of options
        std::array<std::pair<int, double>, 3> options{}; // units, misfit
    };
    std::vector<RunChoice> runs;
    runs.reserve(us.size());
    // The logarithms of 1, 2 and 3 units, taken once rather than for every run.
    static const std::array<double, 3> kLogUnits{std::log(1.0), std::log(2.0), std::log(3.0)};
    std::size_t ambiguous = 0;
    for (std::size_t i = 2; i < us.size(); ++i) {
        const bool mark = i % 2 == 0;
        const double logRatio = std::log(us[i] / (mark ? markUnitUs : spaceUnitUs));
        RunChoice choice{mark};
        for (int n = 1; n <= 3; ++n) {
            // Squared, so that one large error costs more than several small ones.
            const double misfit = std::fabs(logRatio - kLogUnits[static_cast<std::size_t>(n - 1)]);
            if (misfit <= std::log(1.6))
                choice.options[choice.count++] = {n, misfit * misfit};
        }
        if (choice.count == 0)
            return std::nullopt;
        if (choice.count > 1 && ++ambiguous > kMaxAmbiguousRuns)
            return std::nullopt;
        runs.push_back(choice);
    }
    // The readings are built run by run, and one whose halves already break the frame's
    // structure is dropped there with every reading that would follow from it, so that a
    // frame of many ambiguous runs does not cost every combination of them.
    std::optional<DecodeResult> best;
    double bestMisfit = 0;
    std::array<bool, kRc6Halves> halves{};
    const auto search = [&](const auto &self, std::size_t r, std::size_t size, double misfit) -> void {
        if (r == runs.size()) {
            auto result = rc6FromHalves(halves, size);
            if (result && (!best || misfit < bestMisfit)) {
                best = result;
                bestMisfit = misfit;
            }
            return;
        }
        for (std::size_t o = 0; o < runs[r].count; ++o) {
            const auto &[n, m] = runs[r].options[o];
            bool fits = size + static_cast<std::size_t>(n) <= kRc6Halves;
            for (std::size_t k = size; fits && k < size + static_cast<std::size_t>(n); ++k) {
                halves[k] = runs[r].mark;
                fits = rc6HalfFits(halves, k);
            }
            if (fits)
                self(self, r + 1, size + static_cast<std::size_t>(n), misfit + m);
        }
    };
    search(search, 0, 0, 0.0);
    return best;
}

std::optional<DecodeResult> decodeRc6Mce(std::span<const std::uint32_t> us)
{
    // Leader, start bit 1, mode 110, a double-length trailer bit 0, then 32 bits: customer
    // 0x800F, the toggle, a 7-bit address and an 8-bit command. The start and the first two
    // mode bits are single units of IR and silence: the unit is measured on them, and every
    // run then reads as its nearest whole number of units.
    constexpr double kUnitUs = kRc6Timing.unitUs;
    if (us.size() < 9 || !near(us[0], kRc6Timing.leaderMarkUnits * kUnitUs)
        || !near(us[1], kRc6Timing.leaderSpaceUnits * kUnitUs))
        return std::nullopt;
    const double markUnitUs = (us[2] + us[4] + us[6]) / 3.0;
    const double spaceUnitUs = (us[3] + us[5]) / 2.0;
    if (!near(static_cast<std::uint32_t>(markUnitUs), kUnitUs)
        || !near(static_cast<std::uint32_t>(spaceUnitUs), kUnitUs))
        return std::nullopt;
    constexpr std::size_t kHalves = 12 + 64;
    Halves<kHalves> halves;
    if (!expandUnits(us, 2, markUnitUs, spaceUnitUs, 3, &halves))
        return std::nullopt;
    if (halves.size == kHalves - 1)
        halves.append(1, false); // a final 1 ends in silence
    if (halves.size != kHalves)
        return std::nullopt;
    const auto &level = halves.level;
    constexpr std::array<bool, 12> kHeader{true,  false, true,  false, true, false,
                                           false, true,  false, false, true, true};
    if (!std::equal(kHeader.begin(), kHeader.end(), level.begin()))
        return std::nullopt;
    std::uint32_t bits = 0;
    for (std::size_t i = 12; i < kHalves; i += 2) {
        if (level[i] == level[i + 1])
            return std::nullopt;
        bits = (bits << 1) | (level[i] ? 1U : 0U);
    }
    if ((bits >> 16) != 0x800FU)
        return std::nullopt;
    DecodeResult result;
    result.protocol = Protocol::Rc6Mce;
    result.toggle = (bits >> 15) & 1U;
    result.address = (bits >> 8) & 0x7FU;
    result.command = bits & 0xFFU;
    return result;
}

namespace {

// An RC5-family frame: bitCount bits, the highest first, each a space then a
// mark for a one; the first start bit's silent half is not sent.
std::vector<std::uint32_t> rc5FrameDurations(std::uint32_t bits, int bitCount)
{
    std::vector<bool> halves;
    for (int i = bitCount - 1; i >= 0; --i) {
        const bool one = (bits >> i) & 1U;
        appendHalves(&halves, !one, one);
    }
    halves.erase(halves.begin());
    return halvesToDurations(halves, kRc5Timing.unitUs);
}

} // namespace

std::vector<std::uint32_t> encodeRc5(std::uint32_t address, std::uint32_t command, bool toggle)
{
    const std::uint32_t bits = (1U << 13) | ((command & 0x40U) ? 0U : (1U << 12)) | (toggle ? 1U << 11 : 0U)
                               | ((address & 0x1FU) << 6) | (command & 0x3FU);
    return rc5FrameDurations(bits, 14);
}

std::vector<std::uint32_t> encodeRc5Sz(std::uint32_t address, std::uint32_t command, bool toggle)
{
    const std::uint32_t bits = (3U << 13) | (toggle ? 1U << 12 : 0U) | ((address & 0x3FU) << 6) | (command & 0x3FU);
    return rc5FrameDurations(bits, 15);
}

std::vector<std::uint32_t> encodeRc6(std::uint32_t address, std::uint32_t command, bool toggle)
{
    std::vector<bool> halves;
    appendHalves(&halves, true, false); // start bit
    for (int i = 0; i < 3; ++i)
        appendHalves(&halves, false, true); // mode 0
    appendHalves(&halves, toggle, !toggle, 2);
    return rc6Frame(std::move(halves), ((address & 0xFFU) << 8) | (command & 0xFFU), 16);
}

std::vector<std::uint32_t> encodeRc6Mce(std::uint32_t address, std::uint32_t command, bool toggle)
{
    std::vector<bool> halves;
    appendHalves(&halves, true, false); // start bit
    appendHalves(&halves, true, false); // mode 110
    appendHalves(&halves, true, false);
    appendHalves(&halves, false, true);
    appendHalves(&halves, false, true, 2); // trailer bit 0
    return rc6Frame(std::move(halves),
                    0x800F0000U | (toggle ? 0x8000U : 0U) | ((address & 0x7FU) << 8) | (command & 0xFFU), 32);
}

} // namespace brelo::signal
