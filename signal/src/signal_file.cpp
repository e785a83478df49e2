#include "brelo/signal/signal_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "brelo/signal/samples.h"

namespace brelo::signal {
namespace {

std::string trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

std::string systemError(int error) { return std::strerror(error); }

bool writeAll(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Writes into a temporary file beside the target and moves it into place, so that a
// reader (or the player) never sees half a file.
bool replaceFile(const std::filesystem::path& path, const void* data, std::size_t size,
                 bool overwrite, std::string* error)
{
    const std::string target = path.string();
    if (!overwrite && ::access(target.c_str(), F_OK) == 0) {
        *error = target + " already exists; give --force to overwrite it";
        return false;
    }
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    std::string tempName = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(tempName.data());
    if (fd < 0) {
        *error = "cannot create a file in " + folder.string() + ": " + systemError(errno) +
                 "; check that the folder exists and is writable";
        return false;
    }
    ::fchmod(fd, 0644);
    const bool written = writeAll(fd, data, size);
    const int writeErrno = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(tempName.c_str());
        *error = "cannot write " + target + ": " + systemError(written ? errno : writeErrno);
        return false;
    }
    if (overwrite) {
        if (::rename(tempName.c_str(), target.c_str()) != 0) {
            const int e = errno;
            ::unlink(tempName.c_str());
            *error = "cannot write " + target + ": " + systemError(e);
            return false;
        }
        return true;
    }
    // link() fails on an existing name, so a file that appeared meanwhile is kept too.
    if (::link(tempName.c_str(), target.c_str()) != 0) {
        const int e = errno;
        if (e == EEXIST) {
            ::unlink(tempName.c_str());
            *error = target + " already exists; give --force to overwrite it";
            return false;
        }
        // File systems without hard links: the existence check above has to do.
        if (::rename(tempName.c_str(), target.c_str()) != 0) {
            const int e2 = errno;
            ::unlink(tempName.c_str());
            *error = "cannot write " + target + ": " + systemError(e2);
            return false;
        }
        return true;
    }
    ::unlink(tempName.c_str());
    return true;
}

} // namespace

std::filesystem::path sidecarPath(const std::filesystem::path& signalPath)
{
    return std::filesystem::path(signalPath.string() + ".timing");
}

bool isUsableSamplePeriod(double microseconds)
{
    return std::isfinite(microseconds) && microseconds >= kMinSamplePeriodUs &&
           microseconds <= kMaxSamplePeriodUs;
}

std::optional<TimingSidecar> parseTimingSidecar(const std::string& text, std::string* error)
{
    TimingSidecar sidecar;
    bool havePeriod = false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = trim(std::string_view(line).substr(0, equals));
        const std::string value = trim(std::string_view(line).substr(equals + 1));
        if (key == "sample_period_us") {
            double period = 0.0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), period);
            if (ec != std::errc() || end != value.data() + value.size() || !isUsableSamplePeriod(period)) {
                *error = "sample_period_us=" + value + " is not a period between " +
                         std::to_string(kMinSamplePeriodUs) + " and " +
                         std::to_string(kMaxSamplePeriodUs) + " microseconds";
                return std::nullopt;
            }
            sidecar.samplePeriodUs = period;
            havePeriod = true;
        } else if (key == "samples") {
            std::uint64_t count = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), count);
            if (ec == std::errc() && end == value.data() + value.size())
                sidecar.samples = count;
        } else if (key == "carrier_hz") {
            // Optional: a carrier that makes no sense is as good as none.
            double hz = 0.0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), hz);
            if (ec == std::errc() && end == value.data() + value.size() && hz >= kMinCarrierHz && hz <= kMaxCarrierHz)
                sidecar.carrierHz = hz;
        }
    }
    if (!havePeriod) {
        *error = "it holds no sample_period_us line";
        return std::nullopt;
    }
    return sidecar;
}

std::string formatTimingSidecar(const TimingSidecar& sidecar, const std::string& comment)
{
    char number[64];
    const auto result = std::to_chars(number, number + sizeof number, sidecar.samplePeriodUs);
    std::string text;
    if (!comment.empty())
        text += "# " + comment + "\n";
    text += "sample_period_us=" + std::string(number, result.ptr) + "\n";
    if (sidecar.samples)
        text += "samples=" + std::to_string(*sidecar.samples) + "\n";
    if (sidecar.carrierHz)
        text += "carrier_hz=" + std::to_string(std::lround(*sidecar.carrierHz)) + "\n";
    return text;
}

std::optional<LoadedSignal> loadSignalFile(const std::filesystem::path& path,
                                           std::optional<double> givenPeriodUs, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path.string() + ": " + systemError(errno);
        return std::nullopt;
    }
    LoadedSignal loaded;
    loaded.bytes.resize(kMaxSignalBytes);
    in.read(reinterpret_cast<char*>(loaded.bytes.data()), static_cast<std::streamsize>(kMaxSignalBytes));
    if (in.bad()) {
        *error = "cannot read " + path.string() + ": " + systemError(errno);
        return std::nullopt;
    }
    loaded.bytes.resize(static_cast<std::size_t>(in.gcount()));

    if (givenPeriodUs) {
        loaded.period = SamplePeriod{*givenPeriodUs, PeriodSource::Given};
        loaded.periodNote = "sample period given on the command line";
        return loaded;
    }
    const std::filesystem::path timing = sidecarPath(path);
    std::ifstream sidecarIn(timing);
    if (!sidecarIn) {
        loaded.period = SamplePeriod{kAssumedSamplePeriodUs, PeriodSource::Assumed};
        loaded.periodNote = "no timing file " + timing.string();
        return loaded;
    }
    std::stringstream text;
    text << sidecarIn.rdbuf();
    std::string sidecarError;
    const auto sidecar = parseTimingSidecar(text.str(), &sidecarError);
    if (!sidecar) {
        loaded.period = SamplePeriod{kAssumedSamplePeriodUs, PeriodSource::Assumed};
        loaded.periodNote = "timing file " + timing.string() + " is unusable: " + sidecarError;
        return loaded;
    }
    loaded.period = SamplePeriod{sidecar->samplePeriodUs, PeriodSource::Measured};
    return loaded;
}

bool writeSignalFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                     double samplePeriodUs, const std::string& sidecarComment, bool overwrite,
                     std::string* error)
{
    if (bytes.size() > kMaxSignalBytes) {
        *error = "the signal needs " + std::to_string(bytes.size()) +
                 " bytes; a signal file holds at most " + std::to_string(kMaxSignalBytes);
        return false;
    }
    if (!isUsableSamplePeriod(samplePeriodUs)) {
        *error = "the sample period is not a usable number of microseconds";
        return false;
    }
    if (!replaceFile(path, bytes.data(), bytes.size(), overwrite, error))
        return false;
    TimingSidecar sidecar{samplePeriodUs, static_cast<std::uint64_t>(bytes.size()) * kSamplesPerByte, std::nullopt};
    const std::string text = formatTimingSidecar(sidecar, sidecarComment);
    // The sidecar belongs to the signal file just written, whatever was there before.
    if (!replaceFile(sidecarPath(path), text.data(), text.size(), true, error)) {
        *error = path.string() + " was written, but its timing file was not: " + *error;
        return false;
    }
    return true;
}

bool writeTextFile(const std::filesystem::path& path, const std::string& text, bool overwrite,
                   std::string* error)
{
    return replaceFile(path, text.data(), text.size(), overwrite, error);
}

} // namespace brelo::signal
