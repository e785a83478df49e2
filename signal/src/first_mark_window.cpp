#include "brelo/signal/first_mark_window.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace brelo::signal {

namespace {

// A protocol of its own decoder, whose code names the frame: the generic
// codes (no timing table, so no frame period) describe whatever timings they
// get.
bool knownProtocol(Protocol protocol)
{
    return protocol == Protocol::NecRepeat || nominalFramePeriodUs(protocol) > 0;
}

// How far the rest of the frame (all but the first mark) lies from what a
// remote sends for this code, as the mean of each duration's distance from
// its nominal one over that nominal one; 0 when the protocol has no encoder
// to say, 1 when the frame has another number of durations.
double restDeviation(const DecodeResult &code, std::span<const std::uint32_t> us)
{
    const std::vector<std::uint32_t> nominal = encodeFrame(code.protocol, code.address, code.command, code.toggle);
    if (nominal.empty() || us.size() < 2) {
        return 0;
    }
    if (nominal.size() != us.size()) {
        return 1;
    }
    double sum = 0;
    for (std::size_t i = 1; i < us.size(); ++i) {
        sum += std::abs(static_cast<double>(us[i]) - nominal[i]) / nominal[i];
    }
    return sum / static_cast<double>(us.size() - 1);
}

// How many times closer one code's rest of the frame must be to take it over
// another that fits the window alike.
constexpr double kCloserFit = 3.0;

} // namespace

FirstMarkDecode decodeWithFirstMarkWithin(std::span<const std::uint32_t> us, std::uint32_t spreadUs)
{
    if (us.empty()) {
        return {};
    }
    const FirstMarkDecode middle{decodeFrame(us), us[0]};
    if (spreadUs < 2 * kFirstMarkStepUs) {
        return middle;
    }
    const std::uint32_t half = spreadUs / 2;
    const std::uint32_t low = us[0] > half + 1 ? us[0] - half : 1;
    const auto high
        = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{us[0]} + half, kLongestFirstMarkUs));
    // Every code some length in the window reads as, the middle estimate's
    // first (the steps need not meet it).
    std::vector<DecodeResult> codes;
    if (knownProtocol(middle.decoded.protocol)) {
        codes.push_back(middle.decoded);
    }
    std::vector<std::uint32_t> tried(us.begin(), us.end());
    for (std::uint32_t length = low; length <= high; length += kFirstMarkStepUs) {
        tried[0] = length;
        const DecodeResult decoded = decodeFrame(tried);
        if (knownProtocol(decoded.protocol)
            && std::none_of(codes.begin(), codes.end(), [&](const DecodeResult &c) { return c.sameCode(decoded); })) {
            codes.push_back(decoded);
        }
    }
    // The decoders' tolerance lets a frame of one protocol read as another
    // with a first mark far from what either sends (SIRC's 600 and 1200 us as
    // RC5's half and whole bits). What a remote sends lies near its nominal
    // first mark: a code whose nominal first mark the window holds comes
    // before one that is only within the drift of it, and one of those
    // before none. Between codes alike in that, the one whose rest of the
    // frame is much closer to what its remote sends.
    struct Candidate
    {
        const DecodeResult *code;
        bool inside;
        double deviation;
        std::uint32_t firstMarkUs;
    };
    std::vector<Candidate> fits;
    for (const DecodeResult &code : codes) {
        const std::vector<std::uint32_t> sent = encodeFrame(code.protocol, code.address, code.command, code.toggle);
        const std::uint32_t nominal = sent.empty() ? 0 : sent[0];
        const auto margin = static_cast<std::uint32_t>(std::max(nominal * kFirstMarkDriftShare, kFirstMarkDriftUs));
        if (nominal != 0 && (nominal + margin < low || nominal > high + margin)) {
            continue;
        }
        fits.push_back({&code, nominal == 0 || (nominal >= low && nominal <= high), restDeviation(code, us),
                        nominal == 0 ? us[0] : std::clamp(nominal, low, high)});
    }
    if (std::any_of(fits.begin(), fits.end(), [](const Candidate &c) { return c.inside; })) {
        std::erase_if(fits, [](const Candidate &c) { return !c.inside; });
    }
    std::sort(fits.begin(), fits.end(),
              [](const Candidate &a, const Candidate &b) { return a.deviation < b.deviation; });
    const DecodeResult *sure = nullptr;
    std::uint32_t sureFirstMarkUs = us[0];
    if (fits.size() == 1 || (fits.size() > 1 && fits[0].deviation * kCloserFit < fits[1].deviation)) {
        sure = fits[0].code;
        sureFirstMarkUs = fits[0].firstMarkUs;
    }
    if (sure == nullptr) {
        // A code the window makes ambiguous is no code.
        return knownProtocol(middle.decoded.protocol) ? FirstMarkDecode{DecodeResult{}, us[0]} : middle;
    }
    return {*sure, sureFirstMarkUs};
}

} // namespace brelo::signal
