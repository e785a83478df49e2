#include "brelo/signal/toggle.h"

#include "brelo/formats/signal_file.h"
#include "brelo/signal/analysis.h"
#include "brelo/signal/samples.h"
#include "protocol_descriptor.h"

#include <cmath>
#include <vector>

namespace brelo::signal {
namespace {

const ToggleLayout *layoutOf(Protocol protocol)
{
    return protocolDescriptor(protocol).toggle;
}

const ToggleLayout *layoutOf(const formats::ToggleMark &mark)
{
    for (const ProtocolDescriptor &descriptor : protocolDescriptors())
        if (descriptor.toggle != nullptr && mark.protocol == descriptor.toggle->name
            && mark.bit == descriptor.toggle->bit)
            return descriptor.toggle;
    return nullptr;
}

// First half-bit and half-bits per half of bit `bit`: RC6's fifth bit (the trailer) is
// twice as long as the others.
std::pair<std::size_t, std::size_t> halvesOfBit(const ToggleLayout &layout, unsigned bit)
{
    if (layout.protocol == Protocol::Rc5 || layout.protocol == Protocol::Rc5Sz || bit < 4)
        return {2 * std::size_t{bit}, 1};
    if (bit == 4)
        return {8, 2};
    return {12 + 2 * std::size_t{bit - 5}, 1};
}

// The toggle bit of one frame in sample positions: its first half [start, middle), its
// second [middle, end), and the toggle it carries.
struct ToggleSite
{
    std::uint64_t start = 0, middle = 0, end = 0;
    bool value = false;
};

// Finds the toggle bit in every frame of the layout's protocol. Each run of the frame is
// split into the half-bits it spans at its own recorded length, so the half-bits keep the
// recording's timing, also where the receiver stretched marks or the remote drifted.
std::vector<ToggleSite> findSites(std::span<const std::uint8_t> bytes, double samplePeriodUs,
                                  const ToggleLayout &layout)
{
    std::vector<ToggleSite> sites;
    if (!(samplePeriodUs > 0))
        return sites;
    const Analysis analysis = analyze(SampleView(bytes), samplePeriodUs);
    const auto [toggleHalf, width] = halvesOfBit(layout, layout.bit);
    std::uint64_t position = analysis.leadingSilenceSamples;
    std::size_t index = 0; // of analysis.durations at `position`
    for (const Frame &frame : analysis.frames) {
        for (; index < frame.first; ++index)
            position += analysis.durations[index];
        const auto durations = analysis.frameDurations(frame);
        if (decodeFrame(samplesToMicroseconds(durations, samplePeriodUs)).protocol != layout.protocol
            || durations.size() <= layout.leaderRuns)
            continue;
        // The half-bit as this frame has it: its length after the leader over the half-bits
        // it spans (the last one may be silent, so that count is known to half a unit).
        std::uint64_t leader = 0;
        std::uint64_t span = 0;
        for (std::size_t i = 0; i < durations.size(); ++i)
            (i < layout.leaderRuns ? leader : span) += durations[i];
        const double unit
            = static_cast<double>(span) / (static_cast<double>(layout.halves - layout.unseenHalves) - 0.5);
        std::vector<std::uint64_t> halfStart; // sample position of each half-bit that is seen
        std::vector<bool> halfLevel;
        std::uint64_t runStart = position + leader;
        for (std::size_t i = layout.leaderRuns; i < durations.size(); ++i) {
            const auto n = static_cast<std::size_t>(std::max(1L, std::lround(durations[i] / unit)));
            for (std::size_t k = 0; k < n; ++k) {
                halfStart.push_back(runStart + durations[i] * k / n);
                halfLevel.push_back(i % 2 == 0);
            }
            runStart += durations[i];
        }
        halfStart.push_back(runStart);
        const std::size_t seen = halfLevel.size();
        const std::size_t first = toggleHalf - layout.unseenHalves;
        if (seen + layout.unseenHalves + 1 < layout.halves || seen + layout.unseenHalves > layout.halves
            || toggleHalf < layout.unseenHalves || first + 2 * width > seen)
            continue;
        const bool firstLevel = halfLevel[first];
        sites.push_back(ToggleSite{halfStart[first], halfStart[first + width], halfStart[first + 2 * width],
                                   firstLevel == layout.oneStartsWithMark});
    }
    return sites;
}

} // namespace

std::optional<formats::ToggleMark> toggleMarkFor(Protocol protocol)
{
    const ToggleLayout *layout = layoutOf(protocol);
    if (layout == nullptr)
        return std::nullopt;
    return formats::ToggleMark{layout->name, layout->bit};
}

std::optional<formats::ToggleMark> toggleMarkFor(const SignalDecode &decode)
{
    return toggleMarkFor(decode.code.protocol);
}

std::optional<Protocol> toggleProtocolOf(const formats::ToggleMark &mark)
{
    const ToggleLayout *layout = layoutOf(mark);
    if (layout == nullptr)
        return std::nullopt;
    return layout->protocol;
}

std::optional<bool> recordedToggle(std::span<const std::uint8_t> bytes, double samplePeriodUs,
                                   const formats::ToggleMark &mark)
{
    const ToggleLayout *layout = layoutOf(mark);
    if (layout == nullptr)
        return std::nullopt;
    const std::vector<ToggleSite> sites = findSites(bytes, samplePeriodUs, *layout);
    if (sites.empty())
        return std::nullopt;
    return sites.front().value;
}

std::size_t setToggle(std::span<std::uint8_t> bytes, double samplePeriodUs, const formats::ToggleMark &mark, bool value)
{
    const ToggleLayout *layout = layoutOf(mark);
    if (layout == nullptr)
        return 0;
    const std::vector<ToggleSite> sites = findSites(bytes, samplePeriodUs, *layout);
    for (const ToggleSite &site : sites) {
        if (site.value == value)
            continue;
        // The two halves change places, each with its own samples and length.
        std::vector<bool> halves;
        for (std::uint64_t i = site.middle; i < site.end; ++i)
            halves.push_back(formats::sampleAt(bytes.data(), i));
        for (std::uint64_t i = site.start; i < site.middle; ++i)
            halves.push_back(formats::sampleAt(bytes.data(), i));
        for (std::uint64_t i = site.start; i < site.end; ++i)
            formats::setSample(bytes.data(), i, halves[i - site.start]);
    }
    return sites.size();
}

} // namespace brelo::signal
