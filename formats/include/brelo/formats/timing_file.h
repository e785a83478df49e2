// The timing file beside a signal file (signal path + ".timing"): how long one
// sample of the recording lasts, measured when it was made. Lines of
// key=value; '#' starts a comment, blanks around keys and values and unknown
// keys are ignored:
//   sample_period_us=2.5   microseconds per sample (needed)
//   samples=400000         how many samples the signal file holds: its bytes
//                          times 8, or the samples taken where the last byte
//                          is not full (more than (bytes - 1) * 8)
//   carrier_hz=38000       the carrier a receiver that measures it saw
//   toggle=rc5:2           the signal's frames carry a toggle bit that the player
//                          flips from press to press: the protocol's short name
//                          and the bit's place in a frame, counted from 0 in the
//                          order sent after the leader (optional; readers that do
//                          not know it play the samples as stored)
//   hold_repeat=R,E,P      what a held button sends after its press: samples R to
//                          E (first mark to last mark) are the remote's repeat
//                          frame, sent every P samples (start to start, not a
//                          whole number) from R on while the button is held; a
//                          click plays only the samples before R, the press
//                          (optional; made by imports, whose press alone shows no
//                          repeat)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brelo::formats {

// Periods outside this range are refused as nonsense (a typo, a wrong unit).
// The lower end admits the simulated device, whose in-memory port takes about
// a nanosecond a sample.
inline constexpr double kMinSamplePeriodUs = 0.0001;
inline constexpr double kMaxSamplePeriodUs = 10000.0;
// Carriers outside this range are ignored as nonsense.
inline constexpr double kMinCarrierHz = 10000.0;
inline constexpr double kMaxCarrierHz = 500000.0;
// A timing file is a few lines; a larger file is not one.
inline constexpr std::size_t kMaxTimingFileBytes = 4096;

// A toggle= line's protocol names are short: lower-case letters, digits and '-'.
inline constexpr std::size_t kMaxToggleProtocolChars = 16;
inline constexpr unsigned kMaxToggleBit = 255;

struct ToggleMark
{
    std::string protocol; // "rc5", "rc6", "rc6-mce"
    unsigned bit = 0;     // 0 .. kMaxToggleBit
    friend bool operator==(const ToggleMark &, const ToggleMark &) = default;
};

struct HoldRepeat
{
    std::uint64_t begin = 0;  // the repeat frame's first sample; a click plays the samples before it
    std::uint64_t end = 0;    // one past its last mark's last sample
    double periodSamples = 0; // start to start, at least end - begin
    friend bool operator==(const HoldRepeat &, const HoldRepeat &) = default;
};

struct TimingFile
{
    double samplePeriodUs = 0.0;
    std::optional<std::uint64_t> samples;
    std::optional<double> carrierHz;
    std::optional<ToggleMark> toggle = std::nullopt; // defaulted: older code lists only the fields before it
    std::optional<HoldRepeat> holdRepeat = std::nullopt;
};

// A period the timing file or a user may give: finite and within
// [kMinSamplePeriodUs, kMaxSamplePeriodUs].
bool isUsableSamplePeriod(double microseconds);

// Parses timing-file text. nullopt with *error when sample_period_us is
// missing or not a usable period. A samples= or carrier_hz= value that is not
// a number (or a carrier out of range), a toggle= value that is not a
// name and a bit as above, and a hold_repeat= value that is not three numbers
// with 0 < R < E <= R + P (and, where samples= is given, E <= samples), read
// as absent.
std::optional<TimingFile> parseTimingText(std::string_view text, std::string *error);

// The text of a timing file: "# comment" when there is one, then the period
// in the shortest form that reads back as the same number, the sample count
// and the carrier in whole hertz when they are known, the toggle mark when
// there is one.
std::string timingText(const TimingFile &timing, std::string_view comment);

// Reads the timing file of the signal file at signalPath, which holds
// signalBytes bytes. nullopt, with *whyNot for a message, when there is none,
// it cannot be read or parsed, or its samples= count does not fit the signal
// file's bytes (see samples= above):
// then it belongs to another recording (a replacement cut short) and its
// period would be wrong. A timing file without a count is taken as it is.
std::optional<TimingFile> readTimingFile(const std::string &signalPath, std::uint64_t signalBytes, std::string *whyNot);

} // namespace brelo::formats
