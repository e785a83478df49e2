/*
 * Runs the info, check, export, export-set and import commands of brelo-signal on recorded
 * infrared signals. The commands that read recordings first check the sample period option, then
 * get an Inspection from load, which holds the bytes, the analysis and the decode together. Info
 * and check walk their inputs through forEachSignalFile, while the exports turn an Inspection into
 * an ExchangeSignal and render it as text before writing. Import goes the other way: it parses
 * text, picks one signal, synthesizes samples and inspects those again before storing them.
 * Results go to out, messages to err, and the return value is the exit status.
 */
#include "commands.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

#include "brelo/formats/set_number.h"
#include "brelo/formats/signal_file.h"
#include "brelo/signal/analysis.h"
#include "brelo/signal/button_names.h"
#include "brelo/signal/capture_check.h"
#include "brelo/signal/code_text.h"
#include "brelo/signal/exchange.h"
#include "brelo/signal/press.h"
#include "brelo/signal/protocols.h"
#include "brelo/signal/remote_set_reader.h"
#include "brelo/signal/samples.h"
#include "brelo/signal/signal_file.h"
#include "brelo/signal/signal_report.h"
#include "brelo/signal/synthesis.h"
#include "brelo/signal/toggle.h"
#include "json_object.h"

namespace brelo::signal::tool {
namespace {

namespace fs = std::filesystem;

// The precision comes from the decimals argument, so fixed(37.96, 1) gives "38.0". snprintf cuts a
// result longer than 63 characters instead of writing past the buffer.
std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A period of 50 microseconds set by option reads "50.0000 us (given)". A source that is neither
// Measured nor Given falls through to "assumed".
std::string periodText(const SamplePeriod &period)
{
    const char *source = period.source == PeriodSource::Measured ? "measured"
                         : period.source == PeriodSource::Given  ? "given"
                                                                 : "assumed";
    return fixed(period.microseconds, 4) + " us (" + source + ")";
}

// An absent option passes, since the period is then left to the file or to the assumed value.
// Commands call this before opening a recording, so a bad value ends once as a usage error rather
// than failing again for each input.
bool checkPeriodOption(const Options &options, std::ostream &err)
{
    if (options.periodUs && !isUsableSamplePeriod(*options.periodUs)) {
        err << "brelo-signal: --period-us must lie between " << kMinSamplePeriodUs << " and " << kMaxSamplePeriodUs
            << " microseconds\n";
        return false;
    }
    return true;
}

// Prints a failure itself, so callers only have to choose an exit status. The same message is
// copied to why, when given, for a caller that repeats it elsewhere, as the JSON output does. An
// assumed period is a warning and not a failure: the inspection is still returned, and only its
// times are estimates.
std::optional<Inspection> load(const std::string &path, const Options &options, std::ostream &err,
                               std::string *why = nullptr)
{
    std::string error;
    auto inspection = inspectSignalFile(path, options.periodUs, &error);
    if (!inspection) {
        err << "brelo-signal: " << error << "\n";
        if (why)
            *why = error;
        return std::nullopt;
    }
    if (inspection->signal.period.source == PeriodSource::Assumed)
        err << "brelo-signal: warning: " << path << ": " << inspection->signal.periodNote << "; times are estimates at "
            << kAssumedSamplePeriodUs << " us per sample; give the sample period with --period-us\n";
    return inspection;
}

// Appends value in decimal: describe() and the JSON lines build their text in one string
// rather than from temporaries.
void appendNumber(std::string &text, std::uint64_t value)
{
    // The largest 64-bit value has 20 digits, so the buffer holds whatever to_chars writes and its
    // error code need not be looked at. to_chars adds no terminating zero, which is why the length
    // is taken from the end pointer.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, static_cast<std::size_t>(end - digits));
}

// "9000/4500 us"
void appendMarkSpace(std::string &text, std::uint32_t markUs, std::uint32_t spaceUs)
{
    appendNumber(text, markUs);
    text += '/';
    appendNumber(text, spaceUs);
    text += " us";
}

// Builds the one-line reading of a frame or a whole signal that the text, JSON and import output
// share. Raw and NecRepeat end early because they have no address or bits to show. The generic
// protocols show bits and timings, and the remaining ones leave the switch by the default case and
// show address and command.
std::string describe(const DecodeResult &result)
{
    if (result.protocol == Protocol::Raw)
        return "raw (no known protocol)";
    std::string text;
    text.reserve(96); // the longest but generic timings, in one allocation
    text += protocolName(result.protocol);
    switch (result.protocol) {
    case Protocol::NecRepeat:
        return text;
    case Protocol::MultiLevel:
        text += " (";
        appendNumber(text, result.levels);
        text += " lengths), ";
        // A symbol stands for four bits here, so a bitCount of 48 is reported as 12 symbols.
        appendNumber(text, result.bitCount / 4);
        text += " symbols ";
        text += bitsHex(result);
        return text;
    case Protocol::PulseDistance:
    case Protocol::PulseWidth: {
        const GenericTiming &t = result.timing;
        text += ", ";
        appendNumber(text, result.bitCount);
        text += " bits ";
        text += bitsHex(result);
        text += " (first bit sent = highest); ";
        // A header mark of zero means that the signal has no header, and the same holds for the
        // trailer below. The part is then left out instead of being shown as 0 us.
        if (t.headerMarkUs) {
            text += "header ";
            appendMarkSpace(text, t.headerMarkUs, t.headerSpaceUs);
            text += ", ";
        }
        text += "0 = ";
        appendMarkSpace(text, t.zeroMarkUs, t.zeroSpaceUs);
        text += ", 1 = ";
        appendMarkSpace(text, t.oneMarkUs, t.oneSpaceUs);
        if (t.trailerMarkUs) {
            text += ", trailer ";
            appendNumber(text, t.trailerMarkUs);
            text += " us";
        }
        return text;
    }
    default:
        break;
    }
    text += ", address ";
    text += hexText(result.address);
    text += ", command ";
    text += hexText(result.command);
    if (hasToggleBit(result.protocol))
        text += result.toggle ? ", toggle 1" : ", toggle 0";
    return text;
}

// Copies what the exchange formats can hold out of an inspection. The carrier fields and the gap
// are set only when the analysis found them, and otherwise keep the defaults of ExchangeSignal.
// The remote field is not filled, because the grouping comes from the ExchangeRemote that the
// caller puts the signal in.
ExchangeSignal toExchange(const Inspection &loaded, const std::string &name)
{
    const Analysis &a = loaded.analysis;
    ExchangeSignal signal;
    signal.name = name;
    signal.durationsUs = loaded.durationsUs;
    if (a.carrier.present) {
        signal.carrierHz = a.carrier.frequencyHz;
        signal.dutyCycle = a.carrier.dutyCycle;
    }
    // The format takes one gap per signal, so the longest gap after a frame is used. Gaps of 1800
    // and 2000 samples at 50 us per sample give 2000 * 50 = 100000 us.
    std::uint32_t gapSamples = 0;
    for (const Frame &f : a.frames)
        gapSamples = std::max(gapSamples, f.gapAfterSamples);
    if (gapSamples > 0)
        signal.gapUs = static_cast<std::uint32_t>(std::lround(gapSamples * a.samplePeriodUs));
    return signal;
}

// Names the source by its file name alone, so the folders of the machine do not end up in the
// exported text. For an estimated period the header has a second line, so it can contain a
// newline.
std::string exportHeader(const fs::path &source, const SamplePeriod &period)
{
    std::string header
        = "Exported by brelo-signal from " + source.filename().string() + ", sample period " + periodText(period);
    if (period.isEstimate())
        header += "\nTimes are estimates: the recording's sample period was not measured.";
    return header;
}

// An empty result means either a missing or an unknown format, and callers treat both as a usage
// error. A missing format is silent unless required is set, while an unknown name is reported in
// both cases.
std::optional<ExchangeFormat> formatOption(const Options &options, std::ostream &err, bool required)
{
    if (!options.format) {
        if (required)
            err << "brelo-signal: give --format lirc, mode2, pronto or flipper\n";
        return std::nullopt;
    }
    const auto format = parseFormatName(*options.format);
    if (!format)
        err << "brelo-signal: unknown format " << *options.format << "; use lirc, mode2, pronto or flipper\n";
    return format;
}

// The formats differ in how much they take. LIRC keeps the signals grouped by remote, Flipper gets
// them in one flat list, and mode2 and Pronto write just the first signal. For those two the
// remotes must hold at least one signal, because front() on an empty vector is undefined, so
// callers add a signal before they call this. The error text is set by the Pronto writer or by the
// fallthrough at the end.
std::optional<std::string> render(ExchangeFormat format, const std::vector<ExchangeRemote> &remotes,
                                  const std::string &header, std::string *error)
{
    std::vector<ExchangeSignal> all;
    for (const auto &r : remotes)
        all.insert(all.end(), r.signals.begin(), r.signals.end());
    switch (format) {
    case ExchangeFormat::Lirc:
        return writeLirc(remotes, header);
    case ExchangeFormat::Flipper:
        return writeFlipper(all, header);
    case ExchangeFormat::Mode2:
        return writeMode2(all.front(), header);
    case ExchangeFormat::Pronto:
        return writePronto(all.front(), error);
    }
    *error = "unknown format";
    return std::nullopt;
}

// IR code files are text of a few kilobytes; a lircd.conf with many remotes a few hundred.
constexpr std::size_t kMaxExchangeFileBytes = 16u << 20;

// The size limit is 16 MiB, passed to the reader so that a wrong path to some huge file is
// refused. The reason for a failure is printed here, and the caller just returns its status.
std::optional<std::string> readExchangeFile(const fs::path &path, std::ostream &err)
{
    std::string error;
    auto text = readOrdinaryFile(path, kMaxExchangeFileBytes, &error);
    if (!text)
        err << "brelo-signal: " << error << "\n";
    return text;
}

// File systems take names of at most this many bytes.
constexpr std::size_t kMaxFileNameBytes = 255;

// name + extension as a file name the file system takes. A longer one keeps as much of
// its start as fits, cut between characters, and a hash of the whole name keeps names
// that start alike apart.
std::string fittingFileName(const std::string &name, const std::string &extension)
{
    // Sizes are counted in bytes, not characters, to match the limit. A name and extension of
    // exactly 255 bytes together still go through unchanged.
    if (name.size() + extension.size() <= kMaxFileNameBytes)
        return name + extension;
    // The arithmetic is unsigned and meant to wrap at 32 bits. The cast below makes bytes above
    // 0x7F hash alike whether plain char is signed or not, so one name gives the same file name on
    // each platform.
    std::uint32_t hash = 2166136261U; // FNV-1a
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    char tag[16];
    std::snprintf(tag, sizeof tag, "~%08x", hash);
    // The tag is a tilde and eight hex digits, nine bytes. With a four-byte extension keep starts
    // at 255 - 4 - 9 = 242. The name is longer than 251 bytes in that case, so name[keep] below is
    // a valid index. The subtraction is unsigned and needs an extension of at most 246 bytes.
    std::size_t keep = kMaxFileNameBytes - extension.size() - std::strlen(tag);
    // Looks at the first byte that would be dropped. If its top bits are 10 it continues a
    // character, so the cut moves back until the dropped part begins with a whole character. With
    // a two-byte character at 241 and 242, keep goes from 242 to 241 and the character is dropped
    // entirely.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep; // not inside a UTF-8 sequence
    return name.substr(0, keep) + tag + extension;
}

// What info says of one file, as text.
int writeInfoText(const std::string &path, const Inspection &loaded, const Options &options, std::ostream &out)
{
    const Analysis &a = loaded.analysis;
    const double periodUs = a.samplePeriodUs;
    // Turns a whole number of samples into milliseconds: 200 samples at 50 us give "10.00 ms".
    const auto ms = [&](std::uint64_t samples) { return fixed(samples * periodUs / 1000.0, 2) + " ms"; };

    out << "file: " << path << "\n";
    out << "size: " << loaded.signal.bytes.size() << " bytes, " << a.totalSamples << " samples\n";
    out << "sample period: " << periodText(loaded.signal.period) << "\n";
    if (loaded.signal.period.isEstimate())
        out << "note: times are estimates (" << loaded.signal.periodNote << ")\n";
    // A recording without IR is a valid answer and not a failure. Returning here also keeps the
    // frame, decode and press output below from running on an empty signal.
    if (a.durations.empty()) {
        out << "signal: no IR\n";
        return kExitOk;
    }
    std::uint64_t signalSamples = 0;
    for (auto d : a.durations)
        signalSamples += d;
    out << "length: " << ms(signalSamples) << " from the first mark to the end of the last (" << signalSamples
        << " samples)\n";
    // Durations alternate and both start and end with a mark, so an odd count of 67 holds 34 marks
    // and 33 spaces. Integer division by two gives the spaces.
    out << "marks: " << a.markCount() << ", spaces: " << a.durations.size() / 2 << "\n";
    if (a.carrier.present)
        out << "carrier: " << fixed(a.carrier.frequencyHz / 1000.0, 1) << " kHz, duty cycle "
            << std::lround(a.carrier.dutyCycle * 100) << " %\n";
    else
        out << "carrier: none seen (the receiver demodulated the signal)\n";
    if (a.glitchesRemoved > 0)
        out << "noise: " << a.glitchesRemoved << " spikes or dropouts under " << kGlitchMaxUs << " us ignored\n";

    const SignalDecode &decode = loaded.decode;
    out << "frames: " << a.frames.size() << "\n";
    // decode.frames runs parallel to the frames of the analysis, so the same index picks the
    // reading that belongs to a frame. Frames are numbered from 1 for the reader.
    for (std::size_t i = 0; i < a.frames.size(); ++i) {
        const Frame &f = a.frames[i];
        std::uint64_t length = 0;
        for (auto d : a.frameDurations(f))
            length += d;
        // A frame also starts and ends with a mark, hence the rounding up: 67 durations are 34
        // marks. The silence after the frame is kept apart in gapAfterSamples and is printed
        // separately, with zero meaning no gap.
        out << "  frame " << i + 1 << ": " << (f.count + 1) / 2 << " marks, " << ms(length);
        if (f.gapAfterSamples)
            out << ", then " << ms(f.gapAfterSamples) << " gap";
        out << ": " << describe(decode.frames[i]) << "\n";
    }
    out << "protocol: " << describe(decode.code) << "\n";
    // The mark is stored with the recording and is independent of what the decoder found. If
    // toggleProtocolOf does not recognise its protocol, the text says that the signal is played
    // without changing the bit.
    if (const auto &mark = loaded.signal.toggle)
        out << "toggle bit: marked (" << mark->protocol << " bit " << mark->bit << "); "
            << (toggleProtocolOf(*mark) ? "each press sends the toggle opposite to the last one sent"
                                        : "not a protocol this version knows: plays as stored")
            << "\n";
    if (decode.code.isDecoded())
        out << "repeats: " << decode.repeats
            << (decode.others ? ", other frames: " + std::to_string(decode.others) : "") << "\n";
    // What a held button sends: the lead once, then the repeat unit every frame period.
    const Press press = findPress(a);
    // Leaves its parenthesis open on purpose. The lead line adds the number of frames and the
    // repeat line adds the protocol before they close it, so a new caller has to supply the
    // closing one too.
    const auto range = [&](const SampleRange &r) {
        return "samples " + std::to_string(r.begin) + "-" + std::to_string(r.end) + " (" + ms(r.size());
    };
    out << "lead: " << range(press.lead) << ", " << press.leadFrames << (press.leadFrames == 1 ? " frame" : " frames")
        << ")\n";
    if (press.repeat) {
        out << "repeat unit: " << range(*press.repeat) << ", " << protocolName(press.protocol) << ")\n";
        // Computed directly and not through ms, which takes whole samples and would drop the
        // fraction that is printed here.
        out << "frame period: " << fixed(press.framePeriodSamples * periodUs / 1000.0, 2) << " ms ("
            << fixed(press.framePeriodSamples, 1) << " samples) start to start\n";
    } else {
        out << "repeat unit: none; held, it is sent once\n";
    }
    if (options.pulses) {
        out << "pulses (samples / us):\n";
        // An even index is a mark because the list starts with one. durationsUs has an entry for
        // each sample duration at the same index.
        for (std::size_t i = 0; i < a.durations.size(); ++i)
            out << "  " << (i % 2 == 0 ? "mark  " : "space ") << a.durations[i] << " / " << loaded.durationsUs[i]
                << "\n";
    }
    return kExitOk;
}

// The code a decode result carries, as fields of a JSON object.
void addCodeFields(JsonObject &object, const DecodeResult &result)
{
    // Used for single frames and for the signal as a whole, so both have the same keys. Raw and
    // NecRepeat stop after the description, the generic protocols add their bits, and the others
    // add address and command as numbers, where the description has them in hex.
    object.text("protocol", protocolName(result.protocol)).boolean("decoded", result.isDecoded());
    object.text("description", describe(result));
    switch (result.protocol) {
    case Protocol::Raw:
    case Protocol::NecRepeat:
        return;
    case Protocol::MultiLevel:
    case Protocol::PulseDistance:
    case Protocol::PulseWidth:
        object.integer("bit_count", result.bitCount).text("bits", bitsHex(result));
        return;
    default:
        break;
    }
    object.integer("address", result.address).integer("command", result.command);
    // For protocols outside this list the toggle key is left out altogether, not set to null.
    if (result.protocol == Protocol::Rc5 || result.protocol == Protocol::Rc5Sz || result.protocol == Protocol::Rc6)
        object.boolean("toggle", result.toggle);
}

// Gives "[3,5]" for 3 and 5, and "[]" for an empty vector. The values pass through an unsigned
// 64-bit parameter, so the element type must be an integer that is not negative.
template<class Number>
std::string jsonNumbers(const std::vector<Number> &numbers)
{
    std::string text = "[";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i)
            text += ',';
        appendNumber(text, numbers[i]);
    }
    return text + "]";
}

// What info says of one file, as one JSON object on one line: the same facts as the
// text, times in milliseconds, absent ones null.
int writeInfoJson(const std::string &path, const Inspection &loaded, const Options &options, std::ostream &out)
{
    const Analysis &a = loaded.analysis;
    const double periodUs = a.samplePeriodUs;
    const SamplePeriod &period = loaded.signal.period;
    JsonObject object;
    object.text("file", path).integer("bytes", loaded.signal.bytes.size()).integer("samples", a.totalSamples);
    object.number("sample_period_us", period.microseconds, 4)
        .text("period_source", period.source == PeriodSource::Measured ? "measured"
                               : period.source == PeriodSource::Given  ? "given"
                                                                       : "assumed");
    if (period.isEstimate())
        object.text("period_note", loaded.signal.periodNote);
    std::uint64_t signalSamples = 0;
    for (auto d : a.durations)
        signalSamples += d;
    object.number("length_ms", signalSamples * periodUs / 1000.0, 3)
        .integer("marks", a.markCount())
        .integer("spaces", a.durations.size() / 2);
    // Both keys are written in either case, so a reader of the lines can rely on finding them.
    if (a.carrier.present)
        object.number("carrier_hz", a.carrier.frequencyHz, 0).number("duty_cycle", a.carrier.dutyCycle, 2);
    else
        object.null("carrier_hz").null("duty_cycle");
    object.integer("noise_removed", a.glitchesRemoved);
    const SignalDecode &decode = loaded.decode;
    std::string frames = "[";
    for (std::size_t i = 0; i < a.frames.size(); ++i) {
        const Frame &f = a.frames[i];
        std::uint64_t length = 0;
        for (auto d : a.frameDurations(f))
            length += d;
        JsonObject frame;
        frame.integer("marks", (f.count + 1) / 2).number("length_ms", length * periodUs / 1000.0, 3);
        if (f.gapAfterSamples)
            frame.number("gap_ms", f.gapAfterSamples * periodUs / 1000.0, 3);
        else
            frame.null("gap_ms");
        addCodeFields(frame, decode.frames[i]);
        if (i)
            frames += ',';
        // close is called on the moved object because it finishes the text and gives it up. The
        // frame object lives for one turn of the loop and is not used after this.
        frames += std::move(frame).close();
    }
    frames += ']';
    object.json("frames", frames);
    // Without IR there is no code to describe, so protocol is null and the repeat counts are
    // missing. The frames array is still present and normally empty.
    if (a.durations.empty()) {
        object.null("protocol").boolean("decoded", false);
    } else {
        addCodeFields(object, decode.code);
        object.integer("repeats", decode.repeats).integer("other_frames", decode.others);
    }
    if (options.pulses)
        object.json("durations_samples", jsonNumbers(a.durations))
            .json("durations_us", jsonNumbers(loaded.durationsUs));
    out << std::move(object).close() << '\n';
    return kExitOk;
}

} // namespace

// One bad file does not stop the run: the remaining inputs are still handled. The result is the
// numerically largest status earned, so the order of the exit constants acts as their severity.
// The unreadable callback is optional and is tested before it is called. With no inputs the result
// is kExitOk.
int forEachSignalFile(const Options &options, std::ostream &err, int unreadableStatus, const SignalFileAction &perFile,
                      const UnreadableFileAction &unreadable)
{
    int status = kExitOk;
    for (const std::string &path : options.inputs) {
        std::string error;
        const auto loaded = load(path, options, err, &error);
        const int earned = loaded ? perFile(path, *loaded) : unreadableStatus;
        if (!loaded && unreadable)
            unreadable(path, error);
        status = std::max(status, earned);
    }
    return status;
}

// Here the format option chooses between text and json, with text as the default. It is therefore
// compared directly and does not go through formatOption, which knows the exchange formats.
int runInfo(const Options &options, std::ostream &out, std::ostream &err)
{
    if (!checkPeriodOption(options, err))
        return kExitUsage;
    const std::string format = options.format.value_or("text");
    if (format == "json") {
        return forEachSignalFile(
            options, err, kExitFailure,
            [&](const std::string &path, const Inspection &loaded) {
                return writeInfoJson(path, loaded, options, out);
            },
            [&](const std::string &path, const std::string &error) {
                // An unreadable file gets its own line on out as well as the message on err, so a
                // program reading the output can match a line to each input.
                out << JsonObject().text("file", path).text("error", error).close() << '\n';
            });
    }
    if (format != "text") {
        err << "brelo-signal: info writes text or json, not " << format << "\n";
        return kExitUsage;
    }
    // Captured by reference, so it carries over from one file to the next. It changes only when a
    // file is actually shown, so an unreadable first file does not leave a blank line at the top.
    bool first = true;
    return forEachSignalFile(options, err, kExitFailure, [&](const std::string &path, const Inspection &loaded) {
        if (!first)
            out << "\n"; // a blank line between files
        first = false;
        return writeInfoText(path, loaded, options, out);
    });
}

// The exit status tells two cases apart: kExitFailure means that a file was read and its capture
// has a problem, while a file that cannot be read earns kExitUsage. What was learned is printed in
// both verdicts, the remedy only when there is something to remedy.
int runCheck(const Options &options, std::ostream &out, std::ostream &err)
{
    if (!checkPeriodOption(options, err))
        return kExitUsage;
    return forEachSignalFile(options, err, kExitUsage, [&](const std::string &path, const Inspection &loaded) {
        const CaptureVerdict verdict = checkCapture(loaded);
        if (verdict.isClean())
            out << path << ": clean\n";
        else
            out << path << ": warning: " << problemName(verdict.problem) << ": " << verdict.cause << "\n";
        out << "  learned: " << verdict.learned << "\n";
        if (!verdict.isClean())
            out << "  remedy: " << verdict.remedy << "\n";
        return verdict.isClean() ? kExitOk : kExitFailure;
    });
}

int runExport(const Options &options, std::ostream &out, std::ostream &err)
{
    // Usage errors are settled before the recording is opened, so they do not depend on the file.
    const auto format = formatOption(options, err, true);
    if (!format || !checkPeriodOption(options, err))
        return kExitUsage;
    const auto loaded = load(options.input, options, err);
    if (!loaded)
        return kExitFailure;
    // This must come before rendering, because an empty signal gives the writers no durations to
    // work on.
    if (loaded->analysis.durations.empty()) {
        err << "brelo-signal: " << options.input << " holds no IR; there is nothing to export\n";
        return kExitFailure;
    }
    const fs::path source(options.input);
    ExchangeRemote remote;
    remote.name = "brelo";
    // Without --name the signal takes the file name without its extension, so "power.blc" is
    // exported as "power".
    remote.signals.push_back(toExchange(*loaded, options.name.value_or(source.stem().string())));
    std::string error;
    const auto text = render(*format, {remote}, exportHeader(source, loaded->signal.period), &error);
    if (!text) {
        err << "brelo-signal: cannot export " << options.input << " as " << formatName(*format) << ": " << error
            << "\n";
        return kExitFailure;
    }
    // With no output file the text is the only thing sent to out, so it can be piped into another
    // program. Warnings about the period go to err.
    if (!options.output) {
        out << *text;
        return kExitOk;
    }
    if (!writeTextFile(*options.output, *text, options.force, &error)) {
        err << "brelo-signal: " << error << "\n";
        return kExitFailure;
    }
    return kExitOk;
}

namespace {

// The set number names a folder: anything but digits could lead out of the data folder.
bool hasSetFolder(const Options &options, const RemoteSetCaptions &captions, std::ostream &err)
{
    const std::string &set = captions.setNumber;
    if (formats::namesSet(set))
        return true;
    err << "brelo-signal: " << options.input << " has no set number (" << (set.empty() ? "empty" : set)
        << "), so it has no recorded signals; save it in Remote Configuration first\n";
    return false;
}

// Writes every rendered file, none unless all names are free (or force).
bool writeExportedFiles(const std::map<fs::path, std::string> &files, bool force, std::ostream &out, std::ostream &err)
{
    // All names are checked before the first write, so a single clash leaves the output folder as
    // it was. A failure later in the second loop does not undo files already written; the "wrote"
    // lines show how far it got.
    if (!force) {
        for (const auto &[path, text] : files) {
            if (fs::exists(path)) {
                err << "brelo-signal: " << path.string() << " already exists; give --force to overwrite it\n";
                return false;
            }
        }
    }
    std::string error;
    for (const auto &[path, text] : files) {
        std::error_code ec;
        // A folder that already exists is no error for create_directories, so the files of one
        // remote can share theirs.
        fs::create_directories(path.parent_path(), ec);
        if (ec) {
            err << "brelo-signal: cannot create " << path.parent_path().string() << ": " << ec.message() << "\n";
            return false;
        }
        if (!writeTextFile(path, text, force, &error)) {
            err << "brelo-signal: " << error << "\n";
            return false;
        }
        out << "wrote " << path.string() << "\n";
    }
    return true;
}

// The one signal of a file that --name (and --remote) choose, or nullptr having said why.
const ExchangeSignal *chosenSignal(const std::vector<ExchangeSignal> &signals, const Options &options,
                                   std::ostream &err)
{
    // Holds pointers into signals, so the vector must outlive the result. An option that is not
    // given matches everything, which means that a file with one signal needs neither --name nor
    // --remote. Two signals of the same name in different remotes need --remote as well.
    std::vector<const ExchangeSignal *> matches;
    for (const ExchangeSignal &s : signals) {
        if ((!options.name || s.name == *options.name) && (!options.remote || s.remote == *options.remote))
            matches.push_back(&s);
    }
    if (matches.size() != 1) {
        std::string names;
        for (const ExchangeSignal &s : signals)
            names += " " + (s.remote.empty() ? "" : s.remote + "/") + s.name;
        err << "brelo-signal: " << options.input << " holds " << signals.size() << " signals;"
            << (matches.empty() ? " none matches" : " more than one matches")
            << "; choose one with --name (and --remote for LIRC files):" << names << "\n";
        return nullptr;
    }
    const ExchangeSignal &signal = *matches.front();
    // A signal that could not be read is kept in the list with its reason. It is refused only when
    // chosen, so the other signals of the same file can still be imported.
    if (!signal.unreadable.empty()) {
        err << "brelo-signal: cannot import " << signal.name << ": " << signal.unreadable << "\n";
        return nullptr;
    }
    return &signal;
}

// Why a signal cannot be made at the period, with what to do about it.
void reportSynthesisFault(SynthesisFault fault, const std::string &error, double periodUs, const Options &options,
                          std::ostream &err)
{
    err << "brelo-signal: ";
    switch (fault) {
    case SynthesisFault::CarrierTooFast:
        err << error << "; leave out --carrier\n";
        break;
    case SynthesisFault::TooLong:
        err << error << "; drop repeated frames from " << options.input << "\n";
        break;
    case SynthesisFault::SampleConversion:
    case SynthesisFault::NotMarkFirstAndLast:
        err << "cannot import at " << periodUs << " us per sample: " << error << "\n";
        break;
    }
}

} // namespace

// Walks the remotes and buttons of a set, renders each recording found, and writes at the end.
// Since nothing is written during the walk, an unreadable recording or a failed rendering ends the
// command with the output folder untouched.
int runExportSet(const Options &options, std::ostream &out, std::ostream &err)
{
    const auto format = formatOption(options, err, true);
    if (!format || !checkPeriodOption(options, err))
        return kExitUsage;
    if (!options.output) {
        err << "brelo-signal: export-set needs --output FOLDER\n";
        return kExitUsage;
    }
    std::string error;
    const auto captions = readRemoteSetCaptions(options.input, &error);
    if (!captions) {
        err << "brelo-signal: " << error << "\n";
        return kExitFailure;
    }
    if (!hasSetFolder(options, *captions, err))
        return kExitFailure;
    const std::string &set = captions->setNumber;
    // The path is made absolute first because a bare file name has an empty parent path. The
    // default data folder is then the one that holds the captions file.
    const fs::path dataRoot = options.dataDir ? fs::path(*options.dataDir) : fs::absolute(options.input).parent_path();
    const fs::path outputFolder(*options.output);
    // LIRC and Flipper files hold many signals, so a remote becomes one file. For mode2 and
    // Pronto, render takes one signal, so a remote becomes a folder with a file per button.
    const bool oneFilePerRemote = *format == ExchangeFormat::Lirc || *format == ExchangeFormat::Flipper;

    std::map<fs::path, std::string> files; // everything is rendered before anything is written
    // The names brelod offers the same buttons under.
    const SetNames names = setNames(*captions);
    std::size_t signalCount = 0;
    for (int r = 1; r <= kRemoteCount; ++r) {
        ExchangeRemote remote;
        remote.name = names.remotes[static_cast<std::size_t>(r - 1)];
        for (int b = 1; b <= kButtonCount; ++b) {
            const fs::path path = signalFilePath(dataRoot, set, r, b);
            std::error_code ec;
            // Buttons without a recording are normal and are skipped silently. The error code
            // overload keeps a path that cannot be examined from throwing, and it counts as not
            // recorded.
            if (!fs::is_regular_file(path, ec))
                continue;
            const auto loaded = load(path, options, err);
            if (!loaded)
                return kExitFailure;
            if (loaded->analysis.durations.empty()) {
                err << "brelo-signal: warning: " << path.string() << " holds no IR; left out\n";
                continue;
            }
            // Remotes and buttons count from 1 in file paths but from 0 in the name arrays, hence
            // the subtraction.
            const std::string &name = names.buttons[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(b - 1)];
            remote.signals.push_back(toExchange(*loaded, name));
            ++signalCount;
            if (!oneFilePerRemote) {
                ExchangeRemote single{remote.name, {remote.signals.back()}};
                const auto text = render(*format, {single}, exportHeader(path, loaded->signal.period), &error);
                if (!text) {
                    err << "brelo-signal: cannot export " << path.string() << ": " << error << "\n";
                    return kExitFailure;
                }
                files[outputFolder / fittingFileName(remote.name, "")
                      / fittingFileName(name, formatFileExtension(*format))]
                    = *text;
            }
        }
        // A remote with no usable recordings gets no file. The header names the set and the remote
        // here, as no single recording or sample period speaks for the whole file.
        if (oneFilePerRemote && !remote.signals.empty()) {
            const std::string header = "Exported by brelo-signal from " + fs::path(options.input).filename().string()
                                       + ", set " + set + ", remote " + std::to_string(r);
            const auto text = render(*format, {remote}, header, &error);
            if (!text) {
                err << "brelo-signal: cannot export remote " << r << " of " << options.input << " as "
                    << formatName(*format) << ": " << error << "\n";
                return kExitFailure;
            }
            files[outputFolder / fittingFileName(remote.name, formatFileExtension(*format))] = *text;
        }
    }
    if (signalCount == 0) {
        err << "brelo-signal: no signal files in " << formats::setFolderPath(dataRoot.string(), set).value_or(set)
            << "; give --data-dir with the folder that holds the data folder\n";
        return kExitFailure;
    }
    if (!writeExportedFiles(files, options.force, out, err))
        return kExitFailure;
    // Counts signals, not files: a LIRC export of one remote with 12 recorded buttons writes one
    // file and reports 12.
    out << signalCount << " signals exported\n";
    return kExitOk;
}

// Brings one signal from a text file into a recording. Each check returns before anything is
// written, so a refused import leaves no output file behind.
int runImport(const Options &options, std::ostream &out, std::ostream &err)
{
    if (!options.output) {
        err << "brelo-signal: import needs --output FILE.blc\n";
        return kExitUsage;
    }
    // The exchange formats give times in their own units, while the output is a row of samples.
    // How many samples a mark takes depends on the player's period: 9000 us is 180 samples at 50
    // us but 90 at 100 us. No default is used, as a wrong one would stretch or shrink the whole
    // signal.
    if (!options.periodUs) {
        err << "brelo-signal: import needs --period-us: the sample period of the device that will play the "
               "signal (see the sample_period_us line of one of its recordings' .timing files)\n";
        return kExitUsage;
    }
    if (!checkPeriodOption(options, err))
        return kExitUsage;
    const auto text = readExchangeFile(options.input, err);
    if (!text)
        return kExitFailure;
    std::optional<ExchangeFormat> format;
    if (options.format) {
        // A wrong format name is a usage error, whereas text that detectFormat does not recognise
        // below is a failure of the input.
        format = formatOption(options, err, true);
        if (!format)
            return kExitUsage;
    } else {
        format = detectFormat(*text);
        if (!format) {
            err << "brelo-signal: " << options.input
                << " looks like no lircd.conf, mode2, Pronto or Flipper file; give --format if it is one\n";
            return kExitFailure;
        }
    }
    std::string error;
    const auto signals = readExchange(*format, *text, &error);
    if (!signals) {
        err << "brelo-signal: " << options.input << " is not a readable " << formatName(*format) << " file: " << error
            << "\n";
        return kExitFailure;
    }
    const ExchangeSignal *chosen = chosenSignal(*signals, options, err);
    if (!chosen)
        return kExitFailure;
    const ExchangeSignal &signal = *chosen;
    const double periodUs = *options.periodUs;
    Modulation modulation;
    // Without --carrier the modulation keeps its default values, even if the file names a carrier.
    // With it, the frequency and duty cycle are each taken from the signal when positive and from
    // the defaults otherwise.
    if (options.carrier) {
        modulation.frequencyHz = signal.carrierHz > 0 ? signal.carrierHz : kDefaultCarrierHz;
        modulation.dutyCycle = signal.dutyCycle > 0 ? signal.dutyCycle : kDefaultDutyCycle;
    }
    SynthesisFault fault{};
    const auto made = synthesizeSignal(signal.durationsUs, 0, periodUs, modulation, &error, &fault);
    if (!made) {
        reportSynthesisFault(fault, error, periodUs, options, err);
        return kExitFailure;
    }
    // Analyses the new samples as if they had been loaded from a file with a given period. The
    // mark check, the toggle mark and the printed summary therefore describe what will be stored,
    // not what the text file claimed.
    const Inspection seen = inspect(LoadedSignal{made->bytes, SamplePeriod{periodUs, PeriodSource::Given}, "", {}, {}});
    // Marks shorter than the glitch limit are dropped as noise by the analysis, so a signal made
    // up of nothing else comes back with no marks. Stopping here avoids storing a recording that
    // the other commands would report as having no IR.
    if (seen.analysis.markCount() == 0) {
        err << "brelo-signal: cannot import " << (signal.name.empty() ? options.input : signal.name)
            << ": every mark is shorter than " << kGlitchMaxUs
            << " us, which a receiver gives only as noise; nothing would be recognised as a signal\n";
        return kExitFailure;
    }
    const std::string comment = "written by brelo-signal import from " + fs::path(options.input).filename().string();
    if (!writeSignalFile(*options.output, made->bytes, periodUs, comment, options.force, &error,
                         toggleMarkFor(seen.decode))) {
        err << "brelo-signal: " << error << "\n";
        return kExitFailure;
    }
    // The counts come from the second analysis, so they can be lower than in the source text if
    // some marks were too short to survive it.
    out << "wrote " << *options.output << ": " << made->bytes.size() << " bytes, " << seen.analysis.markCount()
        << " marks, " << seen.analysis.frames.size() << " frames at " << periodUs << " us per sample\n";
    out << "protocol: " << describe(seen.decode.code) << "\n";
    return kExitOk;
}

} // namespace brelo::signal::tool
