/*
 * Words decoded signals, toggle marks, carriers and durations for display. The functions keep no
 * state and take names and hex digits from brelo::signal, converted to QString. What a code's text
 * contains depends on its protocol: bits and timings for the generic ones, counts and symbols for
 * MultiLevel, address and command for the other decoded ones.
 */
#include "signal_view/signal_text.h"

#include "brelo/signal/analysis.h"
#include "brelo/signal/code_text.h"
#include "brelo/signal/protocols.h"
#include "brelo/signal/toggle.h"

#include <cmath>

namespace sig = brelo::signal;

namespace {

// These two are described by their bits and measured timings instead of an address and command.
// MultiLevel is not included and needs its own branch in the callers.
bool isGeneric(sig::Protocol protocol)
{
    return protocol == sig::Protocol::PulseDistance || protocol == sig::Protocol::PulseWidth;
}

bool hasToggle(sig::Protocol protocol)
{
    return sig::hasToggleBit(protocol);
}

QString name(const sig::DecodeResult &code)
{
    return QString::fromStdString(sig::protocolName(code.protocol));
}

} // namespace

QString hexText(std::uint32_t value)
{
    return QString::fromStdString(sig::hexText(value));
}

QString shortCodeText(const sig::DecodeResult &frame)
{
    // The short form for one frame: the name alone, the name with a count, or by default the name
    // with address/command in hex.
    switch (frame.protocol) {
    case sig::Protocol::Raw:
    // An NEC repeat frame carries no address or command, so its name is all there is to show.
    case sig::Protocol::NecRepeat:
        return name(frame);
    case sig::Protocol::PulseDistance:
    case sig::Protocol::PulseWidth:
        return QStringLiteral("%1, %2 bits").arg(name(frame)).arg(frame.bitCount);
    case sig::Protocol::MultiLevel:
        return QStringLiteral("%1, %2 lengths").arg(name(frame)).arg(frame.levels);
    default:
        break;
    }
    return QStringLiteral("%1 %2/%3").arg(name(frame), hexText(frame.address), hexText(frame.command));
}

QString codeText(const sig::SignalDecode &decode)
{
    const sig::DecodeResult &code = decode.code;
    // Returns early, so an undecoded signal gets no repeat or other-frame counts.
    if (!code.isDecoded())
        return QStringLiteral("No known protocol (raw marks and spaces)");
    QString text = name(code);
    if (code.protocol == sig::Protocol::MultiLevel) {
        // Each mark or space takes four bits of bitCount, so 48 bits are shown as 12 marks and
        // spaces.
        text += QStringLiteral(" (unknown protocol), %1 marks and spaces of %2 lengths, symbols %3")
                    .arg(code.bitCount / 4)
                    .arg(code.levels)
                    .arg(QString::fromStdString(sig::bitsHex(code)));
    } else if (isGeneric(code.protocol)) {
        const sig::GenericTiming &t = code.timing;
        text += QStringLiteral(" (unknown protocol), %1 bits %2")
                    .arg(code.bitCount)
                    .arg(QString::fromStdString(sig::bitsHex(code)));
        // A header mark of 0 means no header, and its space is then left out too.
        if (t.headerMarkUs)
            text += QStringLiteral(", header %1/%2 µs").arg(t.headerMarkUs).arg(t.headerSpaceUs);
        // Each pair is mark/space: first the timing of a 0 bit, then that of a 1 bit.
        text += QStringLiteral(", 0 = %1/%2 µs, 1 = %3/%4 µs")
                    .arg(t.zeroMarkUs)
                    .arg(t.zeroSpaceUs)
                    .arg(t.oneMarkUs)
                    .arg(t.oneSpaceUs);
    } else {
        text += QStringLiteral(", address %1, command %2").arg(hexText(code.address), hexText(code.command));
        if (hasToggle(code.protocol))
            text += QStringLiteral(", toggle %1").arg(code.toggle ? 1 : 0);
    }
    // Zero adds nothing, and one has its own wording to keep the singular. The other frames below
    // follow the same pattern.
    if (decode.repeats == 1)
        text += QStringLiteral(", 1 repeat");
    else if (decode.repeats > 1)
        text += QStringLiteral(", %1 repeats").arg(decode.repeats);
    if (decode.others == 1)
        text += QStringLiteral(", 1 other frame");
    else if (decode.others > 1)
        text += QStringLiteral(", %1 other frames").arg(decode.others);
    return text;
}

QString toggleMarkText(const std::optional<brelo::formats::ToggleMark> &mark)
{
    // No mark gives an empty string. The other results begin with "; " so they can follow text
    // that is already there.
    if (!mark)
        return {};
    // The mark is present but maps to no known toggle protocol, so its own protocol name and bit
    // number are shown.
    if (!sig::toggleProtocolOf(*mark))
        return QStringLiteral("; marked with a toggle bit this version does not know (%1 bit %2): plays as stored")
            .arg(QString::fromStdString(mark->protocol))
            .arg(mark->bit);
    return QStringLiteral("; toggle bit flips on every press");
}

QString carrierText(const sig::Carrier &carrier)
{
    if (!carrier.present)
        return QStringLiteral("no carrier: the receiver demodulated the signal");
    // The frequency is in hertz and the duty cycle a fraction: 38000 and 0.33 give "38.0 kHz
    // carrier, duty cycle 33 %".
    return QStringLiteral("%1 kHz carrier, duty cycle %2 %")
        .arg(carrier.frequencyHz / 1000.0, 0, 'f', 1)
        .arg(std::lround(carrier.dutyCycle * 100));
}

QString durationText(double microseconds)
{
    // The unit follows the magnitude, so negative values get the same unit as positive ones. 9000
    // gives "9000 µs", 10000 gives "10.00 ms" and 12000000 gives "12.0 s".
    if (std::abs(microseconds) < 10000.0)
        return QStringLiteral("%1 µs").arg(std::lround(microseconds));
    if (std::abs(microseconds) < 10e6)
        return QStringLiteral("%1 ms").arg(microseconds / 1000.0, 0, 'f', 2);
    return QStringLiteral("%1 s").arg(microseconds / 1e6, 0, 'f', 1);
}
