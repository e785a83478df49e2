#include "brelo/signal/capture_check.h"

#include "brelo/signal/code_text.h"
#include "brelo/signal/signal_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brelo::signal {
namespace {

// More spikes and dropouts than one in this many marks and spaces is a noisy capture; a
// single one is common in a good one.
constexpr std::size_t kRunsPerTolerableGlitch = 50;
constexpr std::size_t kTolerableGlitches = 1;
// Light that flashes without a code (a lamp on the mains, a dimmer, sunlight through
// leaves) gives at least this many marks at one steady rhythm.
constexpr std::size_t kFlickerMinMarks = 8;
constexpr double kFlickerSpread = 0.15;

std::string plural(std::size_t n, const char *word)
{
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string codeWords(const DecodeResult &code)
{
    const std::string name = protocolName(code.protocol);
    switch (code.protocol) {
    case Protocol::Raw:
    case Protocol::NecRepeat:
        return name;
    case Protocol::MultiLevel:
        return "unknown code: " + name + ", " + plural(code.bitCount / 4, "symbol") + " " + bitsHex(code) + " of "
               + std::to_string(code.levels) + " lengths";
    case Protocol::PulseDistance:
    case Protocol::PulseWidth: {
        const GenericTiming &t = code.timing;
        std::string text = "unknown code: " + name + ", " + plural(code.bitCount, "bit") + " " + bitsHex(code) + " (";
        if (t.headerMarkUs)
            text += "header " + std::to_string(t.headerMarkUs) + "/" + std::to_string(t.headerSpaceUs) + " us, ";
        return text + "0 = " + std::to_string(t.zeroMarkUs) + "/" + std::to_string(t.zeroSpaceUs)
               + " us, 1 = " + std::to_string(t.oneMarkUs) + "/" + std::to_string(t.oneSpaceUs) + " us)";
    }
    default:
        break;
    }
    std::string text = name + ", address " + hexText(code.address) + ", command " + hexText(code.command);
    if (hasToggleBit(code.protocol))
        text += std::string(", toggle ") + (code.toggle ? "1" : "0");
    return text;
}

std::string learnedText(const Inspection &inspection)
{
    const Analysis &a = inspection.analysis;
    const SignalDecode &d = inspection.decode;
    std::string text = d.hasCode() ? codeWords(d.code) : "raw: " + plural(a.markCount(), "mark");
    text += "; " + plural(a.frames.size(), "frame");
    if (d.hasCode() && d.repeats > 0)
        text += ", " + plural(d.repeats, "repeat");
    double carrierHz = a.carrier.present ? a.carrier.frequencyHz : inspection.signal.carrierHz.value_or(0);
    if (carrierHz > 0) {
        char khz[32];
        std::snprintf(khz, sizeof khz, "%.1f", carrierHz / 1000.0);
        text += std::string("; carrier ") + khz + " kHz";
    }
    return text;
}

bool sameButton(const DecodeResult &frame, const DecodeResult &code)
{
    DecodeResult other = frame;
    other.toggle = code.toggle;
    return other.sameCode(code);
}

// Marks of one length at one steady rhythm, and no code in them.
bool looksLikeFlicker(const Analysis &a)
{
    if (a.markCount() < kFlickerMinMarks)
        return false;
    std::vector<std::uint32_t> marks, spaces;
    for (std::size_t i = 0; i < a.durations.size(); ++i)
        (i % 2 == 0 ? marks : spaces).push_back(a.durations[i]);
    auto steady = [](std::vector<std::uint32_t> values) {
        std::sort(values.begin(), values.end());
        const double median = values[values.size() / 2];
        return std::all_of(values.begin(), values.end(),
                           [&](std::uint32_t v) { return std::fabs(v - median) <= kFlickerSpread * median; });
    };
    return steady(marks) && steady(spaces);
}

void warn(CaptureVerdict *v, CaptureProblem problem, std::string cause, std::string remedy)
{
    v->problem = problem;
    v->cause = std::move(cause);
    v->remedy = std::move(remedy);
}

constexpr const char *kCloser
    = "hold the remote closer to the receiver and shade the receiver from lamps and sunlight, "
      "then record again";
constexpr const char *kPressOnce = "press the button once, briefly, while the capture waits, then record again";

// A recording that fills the buffer to its last byte was still going when it stopped.
bool fillsBuffer(const Inspection &inspection)
{
    return inspection.signal.bytes.size() >= kMaxSignalBytes;
}

constexpr const char *kLongCode = "; a code this long (an air conditioner's) needs the longer buffer of a kernel IR "
                                  "device (BRELO_PORT=lirc)";

// No frame carries a code: only repeat frames, a code too long for the buffer, or no code.
void judgeWithoutCode(const Inspection &inspection, CaptureVerdict *v)
{
    const Analysis &a = inspection.analysis;
    const SignalDecode &d = inspection.decode;
    const bool onlyRepeats = std::all_of(d.frames.begin(), d.frames.end(),
                                         [](const DecodeResult &f) { return f.protocol == Protocol::NecRepeat; });
    if (onlyRepeats)
        warn(v, CaptureProblem::Partial,
             "the capture holds only NEC's \"key still held\" frames: it began after the code was sent", kPressOnce);
    else if (fillsBuffer(inspection))
        warn(v, CaptureProblem::Partial, "the code does not end before the end of the recording buffer",
             std::string(kPressOnce) + kLongCode);
    else if (looksLikeFlicker(a))
        warn(v, CaptureProblem::Noise,
             "the receiver saw light flashing at a steady rhythm with no code in it, as a lamp or sunlight gives",
             "shade the receiver from lamps and sunlight, hold the remote closer, then record again");
    else if (a.glitchesRemoved > kTolerableGlitches)
        warn(v, CaptureProblem::Noise,
             plural(a.glitchesRemoved, "spike") + " or dropouts, and marks and spaces too irregular for any code",
             kCloser);
    else
        warn(v, CaptureProblem::Unrecognised, "neither a known protocol nor a regular pulse code",
             "point the remote straight at the receiver from close by and press the button once, then record "
             "again; some remotes send codes that cannot be learned");
}

// NEC's repeat frames after an unknown code with NEC's bits but no whole leader: the capture
// began after the press did, inside its first frame, and what is left of that frame reads as
// an unknown code.
bool startsInsideNecPress(const SignalDecode &d)
{
    const bool repeatFrames = std::any_of(d.frames.begin() + static_cast<std::ptrdiff_t>(d.codeFrame), d.frames.end(),
                                          [](const DecodeResult &f) { return f.protocol == Protocol::NecRepeat; });
    return repeatFrames && isFrameTail(d.code, Protocol::Nec);
}

// A first or last frame that lost durations and repeats nothing: the capture began or ended
// inside a frame. True when it did (and *v says so).
bool judgeCut(const Inspection &inspection, CaptureVerdict *v)
{
    const Analysis &a = inspection.analysis;
    const SignalDecode &d = inspection.decode;
    const std::size_t main = d.codeFrame;
    const std::size_t last = d.frames.size() - 1;
    const bool bufferFull = fillsBuffer(inspection);
    auto cut
        = [&](std::size_t i) { return !repeatsFrame(d.frames[i], d.code) && a.frames[i].count < a.frames[main].count; };
    if ((main > 0 && cut(0)) || startsInsideNecPress(d)) {
        warn(v, CaptureProblem::Partial, "the capture starts inside a frame: the button was already sending",
             kPressOnce);
        return true;
    }
    if (last > main && (cut(last) || bufferFull)) {
        warn(v, CaptureProblem::Partial, "the capture is cut at the end of the recording buffer",
             std::string(kPressOnce) + (bufferFull ? kLongCode : ""));
        return true;
    }
    return false;
}

// Decoded frames that neither carry nor repeat the code: two presses, or two buttons.
bool judgeMixed(const SignalDecode &d, CaptureVerdict *v)
{
    for (std::size_t i = 0; i < d.frames.size(); ++i) {
        const DecodeResult &frame = d.frames[i];
        if (i == d.codeFrame || !frame.isDecoded() || repeatsFrame(frame, d.code))
            continue;
        if (sameButton(frame, d.code)) {
            warn(v, CaptureProblem::Mixed, "two presses of the button (their toggle bits differ)", kPressOnce);
            return true;
        }
        warn(v, CaptureProblem::Mixed,
             "frames that disagree: " + codeWords(d.code) + " and " + codeWords(frame)
                 + " (two buttons, or another remote nearby)",
             "press one button once, with other remotes out of the way, then record again");
        return true;
    }
    return false;
}

// Glitches, or frames that read as no code beside the one that carries it.
void judgeNoise(const Inspection &inspection, CaptureVerdict *v)
{
    const Analysis &a = inspection.analysis;
    const SignalDecode &d = inspection.decode;
    if (a.glitchesRemoved > kTolerableGlitches && a.glitchesRemoved * kRunsPerTolerableGlitch > a.durations.size()) {
        warn(v, CaptureProblem::Noise,
             plural(a.glitchesRemoved, "spike") + " or dropouts too short for any code (a weak signal or stray light)",
             kCloser);
        return;
    }
    const bool irregular = std::any_of(d.frames.begin(), d.frames.end(), [&](const DecodeResult &frame) {
        return !frame.isDecoded() && !repeatsFrame(frame, d.code);
    });
    if (irregular)
        warn(v, CaptureProblem::Noise, "frames whose marks and spaces are too irregular for any code", kCloser);
}

} // namespace

std::string problemName(CaptureProblem problem)
{
    switch (problem) {
    case CaptureProblem::None:
        return "clean";
    case CaptureProblem::Noise:
        return "noise";
    case CaptureProblem::Partial:
        return "partial";
    case CaptureProblem::Mixed:
        return "mixed";
    case CaptureProblem::Unrecognised:
        return "nothing recognisable";
    }
    return "clean";
}

CaptureVerdict checkCapture(const Inspection &inspection)
{
    CaptureVerdict v;
    v.learned = learnedText(inspection);
    if (inspection.analysis.durations.empty()) {
        v.learned = "no IR";
        warn(&v, CaptureProblem::Unrecognised, "the capture holds no IR at all",
             "point the remote at the receiver from close by and press the button once");
        return v;
    }
    if (!inspection.decode.hasCode())
        judgeWithoutCode(inspection, &v);
    else if (!judgeCut(inspection, &v) && !judgeMixed(inspection.decode, &v))
        judgeNoise(inspection, &v);
    return v;
}

std::string verdictLine(const CaptureVerdict &verdict)
{
    if (verdict.isClean())
        return "Learned: " + verdict.learned + ". A clean capture.";
    return "Learned: " + verdict.learned + ". Warning (" + problemName(verdict.problem) + "): " + verdict.cause + ".";
}

} // namespace brelo::signal
