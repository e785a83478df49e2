#include "brelo/signal/protocols.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

// The generic readers: codes of no known protocol, read as pulse distance, pulse width or
// multi-level symbols by the frame's own length classes.
namespace brelo::signal {
namespace {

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

// A class of one length between two others, off any ladder: a length jitter has moved
// between two classes (a one's space halfway to a zero's), not a level of its own.
bool loneMiddleLength(const std::vector<std::uint32_t> &values, const std::vector<double> &thresholds, bool ladder)
{
    if (ladder || thresholds.size() < 2)
        return false;
    std::vector<std::size_t> members(thresholds.size() + 1, 0);
    for (const std::uint32_t v : values)
        ++members[classOf(v, thresholds)];
    for (std::size_t c = 1; c + 1 < members.size(); ++c) {
        if (members[c] == 1)
            return true;
    }
    return false;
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
    if (noiseLog <= noiseMax && narrowestGap(values, fine, ladder) > noiseLog
        && !loneMiddleLength(values, fine, ladder))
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
    // Each length must lie clearly nearer its own class than the other: one that lies about
    // halfway (a one's space jitter shortened towards a zero's) could be either bit, and a
    // guess could name another button's code.
    constexpr double kMaxShareOfStep = 0.4;
    const double lowLog = std::log(std::max(1U, meanOf(values, two, 0)));
    const double stepLog = std::log(std::max(1U, meanOf(values, two, 1))) - lowLog;
    for (const std::uint32_t v : values) {
        const double at = (std::log(std::max(1U, v)) - lowLog) / stepLog;
        if (classOf(v, two) == 0 ? at > kMaxShareOfStep : at < 1 - kMaxShareOfStep)
            return std::nullopt;
    }
    return two;
}

// Two classes a receiver's timing error cannot have made otherwise: of all the ways to part
// the sorted lengths into a shorter and a longer class, exactly one leaves each class within
// the spread jitter gives one length. Where the step between two lengths is little wider than
// that spread (Technisat's 5.1 and 7.6 ms spaces under 15 % jitter) no gap parts the classes
// clearly, yet only one parting is possible at all; where two are, the frame stays unread.
// nullopt but for exactly one such parting, or for classes too close to be two lengths.
std::optional<std::vector<double>> onlyParting(std::vector<std::uint32_t> values)
{
    // 15 % either way: a length spreads over 1.15 / 0.85.
    constexpr double kOneLengthSpread = 1.36;
    // Two classes closer than this are a ladder's rungs or one length, not a two-level code.
    constexpr double kMinClassRatio = 1.4;
    // A few jittered lengths can fall into two tight groups however many rungs they come
    // from: an XMP frame's eight symbols on three or four rungs of its ladder part this way.
    // The bit count must show the classes: at least this many lengths.
    constexpr std::size_t kMinValues = 10;
    std::sort(values.begin(), values.end());
    const auto fits = [&](std::size_t from, std::size_t to) {
        return values[to - 1] <= kOneLengthSpread * std::max(1U, values[from]);
    };
    if (values.size() < kMinValues || fits(0, values.size()))
        return std::nullopt;
    std::optional<std::size_t> parting;
    for (std::size_t split = 1; split < values.size(); ++split) {
        if (!fits(0, split) || !fits(split, values.size()))
            continue;
        if (parting)
            return std::nullopt;
        parting = split;
    }
    if (!parting)
        return std::nullopt;
    const std::vector<double> two{std::sqrt(static_cast<double>(values[*parting]) * values[*parting - 1])};
    if (meanOf(values, two, 1) < kMinClassRatio * meanOf(values, two, 0))
        return std::nullopt;
    return two;
}

// The bits of a frame whose first mark and space are a header or not, by the classes of its
// lengths; nullopt where they are not sound.
std::optional<DecodeResult> readPulseCoding(std::span<const std::uint32_t> us, std::vector<std::uint32_t> marks,
                                            std::vector<std::uint32_t> spaces, bool header)
{
    constexpr std::size_t kMinBits = 8;
    constexpr std::size_t kMaxLevels = 16; // symbols are kept in 4 bits
    if (!header) {
        marks.insert(marks.begin(), us[0]);
        spaces.insert(spaces.begin(), us[1]);
    }
    const auto ladderMarks = ladderClasses(marks);
    const auto ladderSpaces = ladderClasses(spaces);
    const auto fineMarks = ladderMarks ? *ladderMarks : lengthClasses(marks);
    const auto fineSpaces = ladderSpaces ? *ladderSpaces : lengthClasses(spaces);
    const double noiseLog = std::max(widestSpread(marks, fineMarks), widestSpread(spaces, fineSpaces));
    auto soundMarks = soundClasses(marks, fineMarks, ladderMarks.has_value(), noiseLog);
    auto soundSpaces = soundClasses(spaces, fineSpaces, ladderSpaces.has_value(), noiseLog);
    // One of marks and spaces all one length, the other two lengths no gap parts clearly:
    // a pulse-distance or pulse-width code still, when only one parting of them is possible.
    if (!soundSpaces && soundMarks && soundMarks->empty())
        soundSpaces = onlyParting(spaces);
    else if (!soundMarks && soundSpaces && soundSpaces->empty())
        soundMarks = onlyParting(marks);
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

} // namespace

std::optional<DecodeResult> decodePulseCoding(std::span<const std::uint32_t> us)
{
    constexpr std::size_t kMinBits = 8;
    if (us.size() < 2 * kMinBits + 1 || us.size() % 2 == 0)
        return std::nullopt;
    std::vector<std::uint32_t> marks, spaces;
    for (std::size_t i = 2; i < us.size(); ++i)
        (i % 2 == 0 ? marks : spaces).push_back(us[i]);
    // A header is a first mark and space well beyond the data's, or a first space longer
    // than any in the data (Dish, whose header mark is a data mark), or a first mark and
    // space longer as a whole than any bit: a receiver's skew moves length from spaces to
    // marks, so Sony's header of twice a one's mark falls below twice the longer marks.
    const std::uint32_t longestSpace = *std::max_element(spaces.begin(), spaces.end());
    const std::uint32_t longestMark = *std::max_element(marks.begin(), marks.end());
    std::uint32_t longestBit = 0;
    for (std::size_t i = 0; i < spaces.size(); ++i)
        longestBit = std::max(longestBit, marks[i] + spaces[i]);
    constexpr double kHeaderOverBit = 1.5;
    const bool header = (us[0] >= 2 * median(marks) && (us[1] >= 2 * median(spaces) || us[0] >= 1.5 * longestMark))
                        || us[1] >= 1.5 * longestSpace
                        || (us[0] + us[1] >= kHeaderOverBit * longestBit && us[0] >= kHeaderOverBit * longestMark);
    if (auto read = readPulseCoding(us, marks, spaces, header))
        return read;
    // Jitter can take a header mark below what marks it as one (Sony's, twice a one's mark):
    // a first mark well beyond every other is a header when the frame reads soundly with it.
    constexpr double kHeaderOverMark = 1.3;
    if (!header && us[0] >= kHeaderOverMark * longestMark && us[0] + us[1] >= kHeaderOverMark * longestBit)
        return readPulseCoding(us, std::move(marks), std::move(spaces), true);
    return std::nullopt;
}

} // namespace brelo::signal
