#include "brelo/signal/capture_check.h"

#include "brelo/signal/code_text.h"
#include "brelo/signal/signal_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brelo::signal {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// More spikes and dropouts than one in this many marks and spaces is a noisy capture; a
// single one is common in a good one.
constexpr std::size_t kRunsPerTolerableGlitch = 50;
constexpr std::size_t kTolerableGlitches = 1;
// Light that flashes without a code (a lamp on the mains, a dimmer, sunlight through
// leaves) gives at least this many marks at one steady rhythm.
constexpr std::size_t kFlickerMinMarks = 8;
constexpr double kFlickerSpread = 0.15;

bool isGeneric(Protocol protocol)
{
    return protocol == Protocol::PulseDistance || protocol == Protocol::PulseWidth || protocol == Protocol::MultiLevel;
}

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

std::string learnedText(const Inspection &inspection, std::size_t main)
{
    const Analysis &a = inspection.analysis;
    const SignalDecode &d = inspection.decode;
    std::string text = main == kNone ? "raw: " + plural(a.markCount(), "mark") : codeWords(d.frames[main]);
    text += "; " + plural(a.frames.size(), "frame");
    if (main != kNone && d.repeats > 0)
        text += ", " + plural(d.repeats, "repeat");
    double carrierHz = a.carrier.present ? a.carrier.frequencyHz : inspection.signal.carrierHz.value_or(0);
    if (carrierHz > 0) {
        char khz[32];
        std::snprintf(khz, sizeof khz, "%.1f", carrierHz / 1000.0);
        text += std::string("; carrier ") + khz + " kHz";
    }
    return text;
}

// The frame whose code the capture is taken to hold: the first of a known protocol, else
// the first unknown code; a NEC repeat frame carries no code.
std::size_t mainFrame(const SignalDecode &d)
{
    for (const bool known : {true, false}) {
        for (std::size_t i = 0; i < d.frames.size(); ++i) {
            const Protocol p = d.frames[i].protocol;
            if (p != Protocol::Raw && p != Protocol::NecRepeat && isGeneric(p) != known)
                return i;
        }
    }
    return kNone;
}

bool repeats(const DecodeResult &frame, const DecodeResult &code)
{
    const bool nec = code.protocol == Protocol::Nec || code.protocol == Protocol::NecExtended;
    return frame.sameCode(code) || (nec && frame.protocol == Protocol::NecRepeat);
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
    const Analysis &a = inspection.analysis;
    const SignalDecode &d = inspection.decode;
    CaptureVerdict v;
    const std::size_t main = mainFrame(d);
    v.learned = learnedText(inspection, main);
    if (a.durations.empty()) {
        v.learned = "no IR";
        warn(&v, CaptureProblem::Unrecognised, "the capture holds no IR at all",
             "point the remote at the receiver from close by and press the button once");
        return v;
    }
    // A recording that fills the buffer to its last byte was still going when it stopped.
    const bool bufferFull = inspection.signal.bytes.size() >= kMaxSignalBytes;
    const std::string longCode = "; a code this long (an air conditioner's) needs the longer buffer of a kernel IR "
                                 "device (BRELO_PORT=lirc)";
    if (main == kNone) {
        const bool onlyRepeats = std::all_of(d.frames.begin(), d.frames.end(),
                                             [](const DecodeResult &f) { return f.protocol == Protocol::NecRepeat; });
        if (onlyRepeats)
            warn(&v, CaptureProblem::Partial,
                 "the capture holds only NEC's \"key still held\" frames: it began after the code was sent",
                 kPressOnce);
        else if (bufferFull)
            warn(&v, CaptureProblem::Partial, "the code does not end before the end of the recording buffer",
                 std::string(kPressOnce) + longCode);
        else if (looksLikeFlicker(a))
            warn(&v, CaptureProblem::Noise,
                 "the receiver saw light flashing at a steady rhythm with no code in it, as a lamp or sunlight gives",
                 "shade the receiver from lamps and sunlight, hold the remote closer, then record again");
        else if (a.glitchesRemoved > kTolerableGlitches)
            warn(&v, CaptureProblem::Noise,
                 plural(a.glitchesRemoved, "spike") + " or dropouts, and marks and spaces too irregular for any code",
                 kCloser);
        else
            warn(&v, CaptureProblem::Unrecognised, "neither a known protocol nor a regular pulse code",
                 "point the remote straight at the receiver from close by and press the button once, then record "
                 "again; some remotes send codes that cannot be learned");
        return v;
    }
    const DecodeResult &code = d.frames[main];
    const std::size_t last = d.frames.size() - 1;
    auto cut = [&](std::size_t i) { return !repeats(d.frames[i], code) && a.frames[i].count < a.frames[main].count; };
    if (main > 0 && cut(0)) {
        warn(&v, CaptureProblem::Partial, "the capture starts inside a frame: the button was already sending",
             kPressOnce);
        return v;
    }
    if (last > main && (cut(last) || bufferFull)) {
        warn(&v, CaptureProblem::Partial, "the capture is cut at the end of the recording buffer",
             std::string(kPressOnce) + (bufferFull ? longCode : ""));
        return v;
    }
    bool irregular = false;
    for (std::size_t i = 0; i < d.frames.size(); ++i) {
        const DecodeResult &frame = d.frames[i];
        if (i == main || repeats(frame, code))
            continue;
        if (!frame.isDecoded()) {
            irregular = true;
            continue;
        }
        if (sameButton(frame, code)) {
            warn(&v, CaptureProblem::Mixed, "two presses of the button (their toggle bits differ)", kPressOnce);
            return v;
        }
        warn(&v, CaptureProblem::Mixed,
             "frames that disagree: " + codeWords(code) + " and " + codeWords(frame)
                 + " (two buttons, or another remote nearby)",
             "press one button once, with other remotes out of the way, then record again");
        return v;
    }
    if (a.glitchesRemoved > kTolerableGlitches && a.glitchesRemoved * kRunsPerTolerableGlitch > a.durations.size()) {
        warn(&v, CaptureProblem::Noise,
             plural(a.glitchesRemoved, "spike") + " or dropouts too short for any code (a weak signal or stray light)",
             kCloser);
        return v;
    }
    if (irregular)
        warn(&v, CaptureProblem::Noise, "frames whose marks and spaces are too irregular for any code", kCloser);
    return v;
}

} // namespace brelo::signal
