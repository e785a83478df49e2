#include "brelo/formats/timing_file.h"

#include "brelo/formats/file_io.h"
#include "brelo/formats/signal_file.h"

#include <charconv>
#include <cmath>

#include <sys/stat.h>

namespace brelo::formats {

namespace {

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The whole of text as a number, or nullopt.
template<typename Number>
std::optional<Number> numberOf(std::string_view text)
{
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "rc5:2": a protocol name and a bit within the limits, or nullopt.
std::optional<ToggleMark> toggleMarkOf(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos || colon > kMaxToggleProtocolChars)
        return std::nullopt;
    const std::string_view name = text.substr(0, colon);
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return std::nullopt;
    }
    const std::optional<unsigned> bit = numberOf<unsigned>(text.substr(colon + 1));
    if (!bit || *bit > kMaxToggleBit)
        return std::nullopt;
    return ToggleMark{std::string(name), *bit};
}

// "R,E,P": three numbers that make a repeat frame, or nullopt.
std::optional<HoldRepeat> holdRepeatOf(std::string_view text)
{
    const std::size_t first = text.find(',');
    const std::size_t second = first == std::string_view::npos ? first : text.find(',', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const auto begin = numberOf<std::uint64_t>(text.substr(0, first));
    const auto end = numberOf<std::uint64_t>(text.substr(first + 1, second - first - 1));
    const auto period = numberOf<double>(text.substr(second + 1));
    if (!begin || !end || !period || *begin == 0 || *end <= *begin || *end > kMaxSamples || !std::isfinite(*period)
        || *period < static_cast<double>(*end - *begin))
        return std::nullopt;
    return HoldRepeat{*begin, *end, *period};
}

} // namespace

bool isUsableSamplePeriod(double microseconds)
{
    return std::isfinite(microseconds) && microseconds >= kMinSamplePeriodUs && microseconds <= kMaxSamplePeriodUs;
}

std::optional<TimingFile> parseTimingText(std::string_view text, std::string *error)
{
    TimingFile timing;
    bool havePeriod = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        line = line.substr(0, line.find('#'));
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        if (key == "sample_period_us") {
            const std::optional<double> period = numberOf<double>(value);
            if (!period || !isUsableSamplePeriod(*period)) {
                *error = "sample_period_us=" + std::string(value) + " is not a period between "
                         + std::to_string(kMinSamplePeriodUs) + " and " + std::to_string(kMaxSamplePeriodUs)
                         + " microseconds";
                return std::nullopt;
            }
            timing.samplePeriodUs = *period;
            havePeriod = true;
        } else if (key == "samples") {
            if (const auto count = numberOf<std::uint64_t>(value))
                timing.samples = count;
        } else if (key == "carrier_hz") {
            // Optional: a carrier that makes no sense is as good as none.
            const std::optional<double> hz = numberOf<double>(value);
            if (hz && *hz >= kMinCarrierHz && *hz <= kMaxCarrierHz)
                timing.carrierHz = hz;
        } else if (key == "toggle") {
            timing.toggle = toggleMarkOf(value);
        } else if (key == "hold_repeat") {
            timing.holdRepeat = holdRepeatOf(value);
        }
    }
    if (!havePeriod) {
        *error = "it holds no sample_period_us line";
        return std::nullopt;
    }
    if (timing.holdRepeat && timing.samples && timing.holdRepeat->end > *timing.samples)
        timing.holdRepeat.reset();
    return timing;
}

std::string timingText(const TimingFile &timing, std::string_view comment)
{
    char number[64];
    const auto period = std::to_chars(number, number + sizeof number, timing.samplePeriodUs);
    std::string text;
    if (!comment.empty())
        text += "# " + std::string(comment) + "\n";
    text += "sample_period_us=" + std::string(number, period.ptr) + "\n";
    if (timing.samples)
        text += "samples=" + std::to_string(*timing.samples) + "\n";
    if (timing.carrierHz)
        text += "carrier_hz=" + std::to_string(std::lround(*timing.carrierHz)) + "\n";
    if (timing.toggle)
        text += "toggle=" + timing.toggle->protocol + ":" + std::to_string(timing.toggle->bit) + "\n";
    if (timing.holdRepeat) {
        const auto periodText = std::to_chars(number, number + sizeof number, timing.holdRepeat->periodSamples);
        text += "hold_repeat=" + std::to_string(timing.holdRepeat->begin) + "," + std::to_string(timing.holdRepeat->end)
                + "," + std::string(number, periodText.ptr) + "\n";
    }
    return text;
}

std::optional<TimingFile> readTimingFile(const std::string &signalPath, std::uint64_t signalBytes, std::string *whyNot)
{
    const std::string path = timingFilePath(signalPath);
    std::uint64_t fileBytes = 0;
    std::string error;
    std::optional<std::string> text = readFileStart(path, kMaxTimingFileBytes, &fileBytes, &error);
    // Only when it cannot be read is it looked for: tools that go through many
    // signal files spend no call on the usual case.
    struct stat info
    {};
    if (!text && ::lstat(path.c_str(), &info) != 0) {
        *whyNot = "no timing file " + path;
        return std::nullopt;
    }
    if (text && fileBytes > kMaxTimingFileBytes) {
        error = "it is larger than " + std::to_string(kMaxTimingFileBytes) + " bytes, far more than a timing file";
        text.reset();
    }
    std::optional<TimingFile> timing = text ? parseTimingText(*text, &error) : std::nullopt;
    if (!timing) {
        *whyNot = "timing file " + path + " is unusable: " + error;
        return std::nullopt;
    }
    // Our recorders count whole bytes; other tools count the samples they
    // took, which may leave the last byte part empty.
    const std::uint64_t samples = signalBytes * kSamplesPerByte;
    if (timing->samples && !(*timing->samples <= samples && *timing->samples + kSamplesPerByte > samples)) {
        *whyNot = "timing file " + path + " belongs to another recording: it counts " + std::to_string(*timing->samples)
                  + " samples, the signal file holds "
                  + (samples == 0 ? std::string("0")
                                  : std::to_string(samples - kSamplesPerByte + 1) + " to " + std::to_string(samples));
        return std::nullopt;
    }
    return timing;
}

} // namespace brelo::formats
