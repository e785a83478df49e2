#include "brelo/signal/protocols.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <utility>

namespace brelo::signal {
namespace {

// Nominal timings in microseconds: the one table per protocol that the decoders and
// encodeFrame() both read, so what is sent and what is recognised cannot drift apart.
struct PulseDistanceTiming
{
    std::uint32_t headerMarkUs, headerSpaceUs, bitMarkUs, zeroSpaceUs, oneSpaceUs;
    std::uint32_t repeatSpaceUs; // NEC's "key still held" frame: header mark, this space, a bit mark
    std::uint32_t framePeriodUs; // start to start while a key is held
    std::uint32_t carrierHz;
};
constexpr PulseDistanceTiming kNecTiming{9000, 4500, 560, 560, 1690, 2250, 108000, 38000};
constexpr PulseDistanceTiming kSamsungTiming{4500, 4500, 560, 560, 1690, 0, 108000, 38000};
// Sony: a header of four units, then per bit a mark of one (0) or two (1) units and a space of one.
struct SircTiming
{
    std::uint32_t unitUs, headerUnits, framePeriodUs, carrierHz;
};
constexpr SircTiming kSircTiming{600, 4, 45000, 40000};
// Philips bi-phase: half-bit units; RC6's leader is 6 units of IR and 2 of silence.
struct BiphaseTiming
{
    std::uint32_t unitUs, leaderMarkUnits, leaderSpaceUnits, framePeriodUs, carrierHz;
};
// RC5 repeats every 64 bits: 128 half-bit units.
constexpr BiphaseTiming kRc5Timing{889, 0, 0, 128 * 889, 36000};
constexpr BiphaseTiming kRc6Timing{444, 6, 2, 106667, 36000};

// Real receivers stretch marks and shrink spaces by up to ~100 us and remotes drift by
// tens of percent; LIRC allows 30 % plus 100 us. Do the same, slightly wider.
constexpr double kRelativeTolerance = 0.35;
constexpr double kAbsoluteToleranceUs = 100.0;

bool near(std::uint32_t us, double nominalUs)
{
    const double slack = std::max(nominalUs * kRelativeTolerance, kAbsoluteToleranceUs);
    return std::fabs(static_cast<double>(us) - nominalUs) <= slack;
}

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

std::uint32_t byteOf(std::uint32_t value, int index)
{
    return (value >> (8 * index)) & 0xFFU;
}

bool withinRatio(double us, double nominalUs, double ratio)
{
    return us >= nominalUs / ratio && us <= nominalUs * ratio;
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

std::uint32_t median(std::vector<std::uint32_t> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Length classes of durations: sorted, a new class starts wherever a value exceeds the one
// below it by more than kClassGap. Returns the thresholds between classes, lowest first
// (none: one class). The gaps of the frame's own durations decide, not a fixed ratio, so
// lengths as close as 1645/2780 us or 5.0/7.6 ms still part.
// Well above the jitter between neighbours of one class in a clean recording, well below
// the steps of real codes (XMP's closest lengths differ by 12 %).
constexpr double kClassGap = 1.12;

std::vector<double> lengthClasses(std::vector<std::uint32_t> values)
{
    std::sort(values.begin(), values.end());
    std::vector<double> thresholds;
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (values[i] > values[i - 1] * kClassGap)
            thresholds.push_back(std::sqrt(static_cast<double>(values[i]) * values[i - 1]));
    }
    return thresholds;
}

std::size_t classOf(std::uint32_t value, const std::vector<double> &thresholds)
{
    return static_cast<std::size_t>(std::upper_bound(thresholds.begin(), thresholds.end(), value) - thresholds.begin());
}

// How far apart, as a log ratio, the longest and shortest value of each class lie, the
// widest of them: what the frame's timing error is, at the least.
double widestSpread(const std::vector<std::uint32_t> &values, const std::vector<double> &thresholds)
{
    std::vector<std::uint32_t> lo(thresholds.size() + 1, UINT32_MAX), hi(thresholds.size() + 1, 0);
    for (const std::uint32_t v : values) {
        const std::size_t c = classOf(v, thresholds);
        lo[c] = std::min(lo[c], v);
        hi[c] = std::max(hi[c], v);
    }
    double widest = 0;
    for (std::size_t c = 0; c < lo.size(); ++c) {
        if (hi[c] >= lo[c] && lo[c] > 0)
            widest = std::max(widest, std::log(static_cast<double>(hi[c]) / lo[c]));
    }
    return widest;
}

// The narrowest step between neighbouring classes, as a log ratio; infinite for one class.
// Unless the classes are a ladder's rungs, a class of one or two lengths close to its
// neighbour (durations bent by glitches, say) counts as no step at all: so few lengths are
// no evidence of a class of their own.
double narrowestGap(std::vector<std::uint32_t> values, const std::vector<double> &thresholds, bool ladder = false)
{
    const double kLoneLengthGap = std::log(1.3);
    constexpr std::size_t kFewLengths = 2;
    std::sort(values.begin(), values.end());
    std::vector<std::size_t> members(thresholds.size() + 1, 0);
    for (const std::uint32_t v : values)
        ++members[classOf(v, thresholds)];
    double narrowest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < values.size(); ++i) {
        const std::size_t below = classOf(values[i - 1], thresholds), above = classOf(values[i], thresholds);
        if (below == above)
            continue;
        double gap = std::log(static_cast<double>(values[i]) / std::max(1U, values[i - 1]));
        if (!ladder && std::min(members[below], members[above]) <= kFewLengths && gap < kLoneLengthGap)
            gap = 0;
        narrowest = std::min(narrowest, gap);
    }
    return narrowest;
}

// Lengths on a ladder, base plus a whole number of steps (XMP's spaces: 760 us plus 136 us
// per step; RCMM's), as thresholds halfway between the rungs, rungs no length uses too:
// each length's class is its number of steps. Steps of 12 % and less are told apart where
// the gaps between classes would merge them, and a receiver's skew, which shifts every
// length alike, leaves the steps as they are. nullopt for lengths that are not so clean.
std::optional<std::vector<double>> ladderClasses(const std::vector<std::uint32_t> &values)
{
    constexpr double kSameLength = 1.03;  // lengths of one rung, as a clean capture has them
    constexpr double kRungMisfit = 0.15;  // of a step
    constexpr std::size_t kMinRungs = 3;  // two lengths are two classes anyway
    constexpr std::size_t kMaxRungs = 16; // symbols are kept in 4 bits
    // Steps of real ladders are 136 us and more; a length a glitch has bent lies closer
    // than this to its own.
    constexpr double kMinStepUs = 100;
    std::vector<std::uint32_t> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    std::vector<double> rungs; // mean length of each group of equal lengths
    std::size_t first = 0;
    for (std::size_t i = 1; i <= sorted.size(); ++i) {
        if (i == sorted.size() || sorted[i] > sorted[i - 1] * kSameLength) {
            if (sorted[i - 1] > sorted[first] * kSameLength)
                return std::nullopt; // a spread of lengths, not one length
            rungs.push_back(std::accumulate(sorted.begin() + static_cast<std::ptrdiff_t>(first),
                                            sorted.begin() + static_cast<std::ptrdiff_t>(i), 0.0)
                            / static_cast<double>(i - first));
            first = i;
        }
    }
    if (rungs.size() < kMinRungs)
        return std::nullopt;
    double step = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < rungs.size(); ++i)
        step = std::min(step, rungs[i] - rungs[i - 1]);
    if (step < kMinStepUs)
        return std::nullopt;
    const double top = (rungs.back() - rungs.front()) / step;
    if (std::lround(top) + 1 > static_cast<long>(kMaxRungs))
        return std::nullopt;
    for (const double rung : rungs) {
        const double n = (rung - rungs.front()) / step;
        if (std::fabs(n - std::round(n)) > kRungMisfit)
            return std::nullopt;
    }
    std::vector<double> thresholds;
    for (long n = 0; n < std::lround(top); ++n)
        thresholds.push_back(rungs.front() + (static_cast<double>(n) + 0.5) * step);
    return thresholds;
}

// Length classes that hold under the timing error of a real receiver. The fine classes (of
// ladderClasses() or lengthClasses()) stand when the frame is clean: no class of its marks or spaces spreads
// wider than the step that parts classes (noiseLog), and every step between them is wider
// than that spread. Otherwise jitter may have split or merged them, and only a coarse
// reading may stand: one class, or two parted by a gap wider than both halves' own spread.
// nullopt when neither is clear: a guess could name another button's code.
std::optional<std::vector<double>> soundClasses(const std::vector<std::uint32_t> &values,
                                                const std::vector<double> &fine, bool ladder, double noiseLog)
{
    // Jitter of 15 % either way spreads one length over a ratio of 1.35.
    const double kOneClassSpread = std::log(1.45);
    // Three and more classes lie closer together, and a few jittered lengths can fall into
    // a pattern that looks like them: they want a frame cleaner still.
    constexpr double kManyClassesNoise = 1.06;
    const double noiseMax = std::log(fine.size() >= 2 ? kManyClassesNoise : kClassGap);
    if (noiseLog <= noiseMax && narrowestGap(values, fine, ladder) > noiseLog)
        return fine;
    // The spread of a few lengths says little about the timing error; the coarse reading
    // wants a gap well beyond it.
    constexpr std::size_t kMinCoarseValues = 12;
    constexpr double kCoarseMargin = 1.0;
    std::vector<std::uint32_t> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    if (std::log(static_cast<double>(sorted.back()) / std::max(1U, sorted.front())) <= kOneClassSpread)
        return std::vector<double>{};
    if (values.size() < kMinCoarseValues)
        return std::nullopt;
    std::size_t split = 1;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (static_cast<double>(sorted[i]) * sorted[split - 1] > static_cast<double>(sorted[split]) * sorted[i - 1])
            split = i;
    }
    const std::vector<double> two{std::sqrt(static_cast<double>(sorted[split]) * sorted[split - 1])};
    const double spread = widestSpread(values, two);
    if (spread > kOneClassSpread || narrowestGap(values, two) < kCoarseMargin * spread)
        return std::nullopt;
    return two;
}

std::uint32_t meanOf(const std::vector<std::uint32_t> &values, const std::vector<double> &thresholds,
                     std::size_t wanted)
{
    double sum = 0;
    std::size_t n = 0;
    for (const std::uint32_t v : values) {
        if (classOf(v, thresholds) == wanted) {
            sum += v;
            ++n;
        }
    }
    return n == 0 ? 0 : static_cast<std::uint32_t>(std::lround(sum / static_cast<double>(n)));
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

} // namespace

std::string protocolName(Protocol protocol)
{
    switch (protocol) {
    case Protocol::Raw:
        return "raw";
    case Protocol::Nec:
        return "NEC";
    case Protocol::NecExtended:
        return "NEC extended";
    case Protocol::NecRepeat:
        return "NEC repeat";
    case Protocol::Samsung:
        return "Samsung32";
    case Protocol::Sirc12:
        return "SIRC12";
    case Protocol::Sirc15:
        return "SIRC15";
    case Protocol::Sirc20:
        return "SIRC20";
    case Protocol::Rc5:
        return "RC5";
    case Protocol::Rc6:
        return "RC6";
    case Protocol::Rc6Mce:
        return "RC6 MCE";
    case Protocol::PulseDistance:
        return "pulse distance";
    case Protocol::PulseWidth:
        return "pulse width";
    case Protocol::MultiLevel:
        return "multi-level";
    }
    return "raw";
}

bool hasToggleBit(Protocol protocol)
{
    return protocol == Protocol::Rc5 || protocol == Protocol::Rc6 || protocol == Protocol::Rc6Mce;
}

bool DecodeResult::sameCode(const DecodeResult &other) const
{
    if (protocol != other.protocol || address != other.address || command != other.command || toggle != other.toggle
        || bitCount != other.bitCount)
        return false;
    return bits == other.bits;
}

namespace {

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
    const PulseDistanceTiming *t = protocol == Protocol::Nec || protocol == Protocol::NecExtended ? &kNecTiming
                                   : protocol == Protocol::Samsung                                ? &kSamsungTiming
                                                                                                  : nullptr;
    if (t == nullptr || frame.protocol != Protocol::PulseDistance)
        return false;
    const GenericTiming &g = frame.timing;
    const bool bitsFit = near(g.zeroMarkUs, t->bitMarkUs) && near(g.oneMarkUs, t->bitMarkUs)
                         && near(g.zeroSpaceUs, t->zeroSpaceUs) && near(g.oneSpaceUs, t->oneSpaceUs);
    const bool leaderCut
        = g.headerMarkUs == 0 || (g.headerMarkUs < t->headerMarkUs && !near(g.headerMarkUs, t->headerMarkUs));
    return bitsFit && leaderCut && frame.bitCount <= 32;
}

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
    for (const std::uint32_t s : spaces) {
        if (!near(s, kUnitUs))
            return std::nullopt;
    }
    // Each bit is told by the frame's own mark lengths, as LIRC tells it by the remote's own
    // timings: a remote whose marks run long has zeros beyond the nominal tolerance.
    const double unitUs = std::accumulate(spaces.begin(), spaces.end(), 0.0) / static_cast<double>(spaces.size());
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

std::optional<DecodeResult> decodeRc5(std::span<const std::uint32_t> us)
{
    constexpr double kUnitUs = kRc5Timing.unitUs;
    // The first start bit is 1, sent as silence then IR: its silent half is not seen.
    constexpr std::size_t kHalves = 28;
    Halves<kHalves> halves;
    halves.append(1, false);
    if (!expandUnits(us, 0, kUnitUs, kUnitUs, 2, &halves))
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
    DecodeResult result;
    result.protocol = Protocol::Rc5;
    const bool field = (bits >> 12) & 1U; // second start bit, inverted command bit 6 in RC5X
    result.toggle = (bits >> 11) & 1U;
    result.address = (bits >> 6) & 0x1FU;
    result.command = (bits & 0x3FU) | (field ? 0U : 0x40U);
    return result;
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

std::optional<DecodeResult> decodePulseCoding(std::span<const std::uint32_t> us)
{
    constexpr std::size_t kMinBits = 8;
    constexpr std::size_t kMaxLevels = 16; // symbols are kept in 4 bits
    if (us.size() < 2 * kMinBits + 1 || us.size() % 2 == 0)
        return std::nullopt;
    std::vector<std::uint32_t> marks, spaces;
    for (std::size_t i = 2; i < us.size(); ++i)
        (i % 2 == 0 ? marks : spaces).push_back(us[i]);
    // A header is a first mark and space well beyond the data's, or a first space longer
    // than any in the data (Dish, whose header mark is a data mark).
    const std::uint32_t longestSpace = *std::max_element(spaces.begin(), spaces.end());
    const bool header
        = (us[0] >= 2 * median(marks)
           && (us[1] >= 2 * median(spaces) || us[0] >= 1.5 * *std::max_element(marks.begin(), marks.end())))
          || us[1] >= 1.5 * longestSpace;
    if (!header) {
        marks.insert(marks.begin(), us[0]);
        spaces.insert(spaces.begin(), us[1]);
    }
    const auto ladderMarks = ladderClasses(marks);
    const auto ladderSpaces = ladderClasses(spaces);
    const auto fineMarks = ladderMarks ? *ladderMarks : lengthClasses(marks);
    const auto fineSpaces = ladderSpaces ? *ladderSpaces : lengthClasses(spaces);
    const double noiseLog = std::max(widestSpread(marks, fineMarks), widestSpread(spaces, fineSpaces));
    const auto soundMarks = soundClasses(marks, fineMarks, ladderMarks.has_value(), noiseLog);
    const auto soundSpaces = soundClasses(spaces, fineSpaces, ladderSpaces.has_value(), noiseLog);
    if (!soundMarks || !soundSpaces)
        return std::nullopt;
    const auto &markClasses = *soundMarks;
    const auto &spaceClasses = *soundSpaces;

    DecodeResult result;
    if (header) {
        result.timing.headerMarkUs = us[0];
        result.timing.headerSpaceUs = us[1];
    }
    std::vector<bool> bits;
    auto pushSymbol = [&](std::size_t symbol) {
        for (int b = 3; b >= 0; --b)
            bits.push_back((symbol >> b) & 1U);
    };
    if (markClasses.empty() && spaceClasses.size() == 1) {
        result.protocol = Protocol::PulseDistance;
        for (const std::uint32_t s : spaces)
            bits.push_back(classOf(s, spaceClasses) == 1);
        const std::uint32_t markUs = meanOf(marks, markClasses, 0);
        result.timing.zeroMarkUs = result.timing.oneMarkUs = result.timing.trailerMarkUs = markUs;
        result.timing.zeroSpaceUs = meanOf(spaces, spaceClasses, 0);
        result.timing.oneSpaceUs = meanOf(spaces, spaceClasses, 1);
    } else if (spaceClasses.empty() && markClasses.size() == 1) {
        result.protocol = Protocol::PulseWidth;
        for (const std::uint32_t m : marks)
            bits.push_back(classOf(m, markClasses) == 1);
        const std::uint32_t spaceUs = meanOf(spaces, spaceClasses, 0);
        result.timing.zeroSpaceUs = result.timing.oneSpaceUs = spaceUs;
        result.timing.zeroMarkUs = meanOf(marks, markClasses, 0);
        result.timing.oneMarkUs = meanOf(marks, markClasses, 1);
    } else if (markClasses.size() > 1 || spaceClasses.size() > 1) {
        // More than two lengths: no two-level reading is right. Each mark and space becomes
        // one symbol, the class of its length.
        const std::size_t spaceLevels = spaceClasses.size() + 1;
        const std::size_t levels = (markClasses.size() + 1) * spaceLevels;
        if (levels > kMaxLevels || spaces.size() * 4 > kMaxGenericBits)
            return std::nullopt;
        // One duration far beyond all others is a damaged frame, not a level of its own.
        for (const auto *values : {&marks, &spaces}) {
            std::vector<std::uint32_t> sorted = *values;
            std::sort(sorted.begin(), sorted.end());
            if (sorted.size() >= 2 && sorted.back() > 1.5 * sorted[sorted.size() - 2])
                return std::nullopt;
        }
        result.protocol = Protocol::MultiLevel;
        result.levels = markClasses.empty() ? spaceLevels : spaceClasses.empty() ? markClasses.size() + 1 : levels;
        for (std::size_t i = 0; i < spaces.size(); ++i)
            pushSymbol(classOf(marks[i], markClasses) * spaceLevels + classOf(spaces[i], spaceClasses));
        result.bitCount = bits.size();
        for (std::size_t i = 0; i < bits.size(); ++i) {
            if (bits[i])
                result.bits[i / 8] |= static_cast<std::uint8_t>(0x80U >> (i % 8));
        }
        return result;
    } else {
        // All bits alike, or both marks and spaces vary: nothing to tell the bits by.
        return std::nullopt;
    }
    if (bits.size() < kMinBits || bits.size() > kMaxGenericBits)
        return std::nullopt;
    result.bitCount = bits.size();
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i])
            result.bits[i / 8] |= static_cast<std::uint8_t>(0x80U >> (i % 8));
    }
    return result;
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

DecodeResult decodeFrame(std::span<const std::uint32_t> us)
{
    if (auto repeat = necRepeat(us))
        return *repeat;
    // NEC and Samsung32 ask their timings of one reading of the frame.
    if (const auto frame = pulseDistance32(us)) {
        if (auto nec = necFrame(*frame, us))
            return *nec;
        if (auto samsung = samsungFrame(*frame, us))
            return *samsung;
    }
    for (auto decoder : {decodeSirc, decodeRc5, decodeRc6, decodeRc6Mce, decodePulseCoding}) {
        if (auto result = decoder(us))
            return *result;
    }
    return DecodeResult{};
}

bool repeatsFrame(const DecodeResult &frame, const DecodeResult &previous)
{
    if (!frame.isDecoded() || !previous.isDecoded())
        return false;
    if (frame.protocol == Protocol::NecRepeat)
        return previous.protocol == Protocol::NecRepeat || previous.protocol == Protocol::Nec
               || previous.protocol == Protocol::NecExtended;
    return frame.sameCode(previous);
}

std::size_t codeFrameIndex(std::span<const DecodeResult> frames)
{
    const auto generic = [](Protocol p) {
        return p == Protocol::PulseDistance || p == Protocol::PulseWidth || p == Protocol::MultiLevel;
    };
    for (const bool known : {true, false}) {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const Protocol p = frames[i].protocol;
            if (p != Protocol::Raw && p != Protocol::NecRepeat && generic(p) != known)
                return i;
        }
    }
    return frames.size();
}

SignalDecode summarizeFrames(std::vector<DecodeResult> frames)
{
    SignalDecode decode;
    decode.frames = std::move(frames);
    decode.codeFrame = codeFrameIndex(decode.frames);
    if (!decode.hasCode()) {
        if (!decode.frames.empty())
            decode.code = decode.frames.front();
        decode.others = decode.frames.empty() ? 0 : decode.frames.size() - 1;
        return decode;
    }
    decode.code = decode.frames[decode.codeFrame];
    for (std::size_t i = 0; i < decode.frames.size(); ++i) {
        if (i == decode.codeFrame)
            continue;
        const bool repeat = i > decode.codeFrame && repeatsFrame(decode.frames[i], decode.code);
        ++(repeat ? decode.repeats : decode.others);
    }
    return decode;
}

std::vector<std::uint32_t> encodeFrame(Protocol protocol, std::uint32_t address, std::uint32_t command, bool toggle)
{
    std::vector<std::uint32_t> out;
    if (toggle && !hasToggleBit(protocol))
        return out;
    switch (protocol) {
    case Protocol::Nec:
    case Protocol::NecExtended:
    case Protocol::Samsung: {
        const bool samsung = protocol == Protocol::Samsung;
        const std::uint32_t a = address & 0xFFU, c = command & 0xFFU;
        std::uint32_t addressBits = protocol == Protocol::NecExtended ? (address & 0xFFFFU)
                                    : samsung                         ? (a | (a << 8))
                                                                      : (a | ((a ^ 0xFFU) << 8));
        const std::uint32_t value = addressBits | (c << 16) | ((c ^ 0xFFU) << 24);
        out = pulseDistance32Frame(value, samsung ? kSamsungTiming : kNecTiming);
        break;
    }
    case Protocol::NecRepeat:
        out = {kNecTiming.headerMarkUs, kNecTiming.repeatSpaceUs, kNecTiming.bitMarkUs};
        break;
    case Protocol::Sirc12:
    case Protocol::Sirc15:
    case Protocol::Sirc20: {
        const int addressBits = protocol == Protocol::Sirc12 ? 5 : protocol == Protocol::Sirc15 ? 8 : 13;
        const std::uint64_t value = (command & 0x7FU) | (std::uint64_t{address & ((1U << addressBits) - 1)} << 7);
        const std::uint32_t unit = kSircTiming.unitUs;
        out = {kSircTiming.headerUnits * unit, unit};
        for (int i = 0; i < 7 + addressBits; ++i) {
            out.push_back(((value >> i) & 1U) ? 2 * unit : unit);
            if (i + 1 < 7 + addressBits)
                out.push_back(unit);
        }
        break;
    }
    case Protocol::Rc5: {
        const std::uint32_t bits = (1U << 13) | ((command & 0x40U) ? 0U : (1U << 12)) | (toggle ? 1U << 11 : 0U)
                                   | ((address & 0x1FU) << 6) | (command & 0x3FU);
        std::vector<bool> halves;
        for (int i = 13; i >= 0; --i) {
            const bool one = (bits >> i) & 1U;
            appendHalves(&halves, !one, one);
        }
        halves.erase(halves.begin()); // the silent first half of the first start bit
        out = halvesToDurations(halves, kRc5Timing.unitUs);
        break;
    }
    case Protocol::Rc6: {
        std::vector<bool> halves;
        appendHalves(&halves, true, false); // start bit
        for (int i = 0; i < 3; ++i)
            appendHalves(&halves, false, true); // mode 0
        appendHalves(&halves, toggle, !toggle, 2);
        out = rc6Frame(std::move(halves), ((address & 0xFFU) << 8) | (command & 0xFFU), 16);
        break;
    }
    case Protocol::Rc6Mce: {
        std::vector<bool> halves;
        appendHalves(&halves, true, false); // start bit
        appendHalves(&halves, true, false); // mode 110
        appendHalves(&halves, true, false);
        appendHalves(&halves, false, true);
        appendHalves(&halves, false, true, 2); // trailer bit 0
        out = rc6Frame(std::move(halves),
                       0x800F0000U | (toggle ? 0x8000U : 0U) | ((address & 0x7FU) << 8) | (command & 0xFFU), 32);
        break;
    }
    case Protocol::Raw:
    case Protocol::PulseDistance:
    case Protocol::PulseWidth:
    case Protocol::MultiLevel:
        break;
    }
    return out;
}

std::vector<std::uint32_t> encodeNecBits(std::uint32_t bits)
{
    return pulseDistance32Frame(bits, kNecTiming);
}

namespace {

// What every protocol's table says about a whole frame.
struct FrameNominals
{
    std::uint32_t framePeriodUs = 0;
    std::uint32_t carrierHz = 0;
};

template<typename Timing>
constexpr FrameNominals nominalsOf(const Timing &timing)
{
    return {timing.framePeriodUs, timing.carrierHz};
}

// The table a protocol's frames follow; zeros for codes that have none.
FrameNominals frameNominals(Protocol protocol)
{
    switch (protocol) {
    case Protocol::Nec:
    case Protocol::NecExtended:
    case Protocol::NecRepeat:
        return nominalsOf(kNecTiming);
    case Protocol::Samsung:
        return nominalsOf(kSamsungTiming);
    case Protocol::Sirc12:
    case Protocol::Sirc15:
    case Protocol::Sirc20:
        return nominalsOf(kSircTiming);
    case Protocol::Rc5:
        return nominalsOf(kRc5Timing);
    case Protocol::Rc6:
    case Protocol::Rc6Mce:
        return nominalsOf(kRc6Timing);
    case Protocol::Raw:
    case Protocol::PulseDistance:
    case Protocol::PulseWidth:
    case Protocol::MultiLevel:
        break;
    }
    return {};
}

} // namespace

std::uint32_t nominalFramePeriodUs(Protocol protocol)
{
    return frameNominals(protocol).framePeriodUs;
}

double nominalCarrierHz(Protocol protocol)
{
    return frameNominals(protocol).carrierHz;
}

} // namespace brelo::signal
