#include "brelo/signal/signal_file.h"

#include <algorithm>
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

#include "brelo/formats/file_io.h"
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

std::string systemError(int error)
{
    return std::strerror(error);
}

std::filesystem::path folderOf(const std::filesystem::path &path)
{
    std::filesystem::path folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// A short hidden name beside the target: any name the folder takes leaves room for it.
std::optional<std::string> createTemporary(const std::filesystem::path &target, int *fd, std::string *error)
{
    const std::filesystem::path folder = folderOf(target);
    std::string name = (folder / ".brelo-XXXXXX").string();
    *fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (*fd < 0) {
        *error = "cannot create a file in " + folder.string() + ": " + systemError(errno)
                 + "; check that the folder exists and is writable";
        return std::nullopt;
    }
    return name;
}

// Writes data to a new temporary file beside path; its name, or nullopt with *error.
std::optional<std::string> writeTemporary(const std::filesystem::path &path, const void *data, std::size_t size,
                                          std::string *error)
{
    int fd = -1;
    auto name = createTemporary(path, &fd, error);
    if (!name)
        return std::nullopt;
    ::fchmod(fd, 0644);
    // On disk before it takes the target's name, so that a crash leaves the old
    // file or the new one, never an empty one.
    const bool written = formats::writeAll(fd, data, size) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(name->c_str());
        *error = "cannot write " + path.string() + ": " + systemError(written ? errno : writeErrno);
        return std::nullopt;
    }
    return name;
}

// True when anything, even a dangling link, has the name.
bool nameTaken(const std::filesystem::path &path)
{
    struct stat info
    {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string existsError(const std::filesystem::path &path)
{
    return path.string() + " already exists; give --force to overwrite it";
}

// Moves a finished temporary file to target. Without overwrite, an existing target is
// kept, also one that appeared since it was last checked. The temporary file is gone
// either way.
bool place(const std::string &temporary, const std::filesystem::path &path, bool overwrite, std::string *error)
{
    const std::string target = path.string();
    if (!overwrite) {
        // link() fails on an existing name.
        if (::link(temporary.c_str(), target.c_str()) == 0) {
            ::unlink(temporary.c_str());
            return true;
        }
        if (errno == EEXIST) {
            ::unlink(temporary.c_str());
            *error = existsError(path);
            return false;
        }
        // File systems without hard links: the existence check before has to do.
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int e = errno;
        ::unlink(temporary.c_str());
        *error = "cannot write " + target + ": " + systemError(e);
        return false;
    }
    return true;
}

// Writes into a temporary file beside the target and moves it into place, so that a
// reader (or the player) never sees half a file.
bool replaceFile(const std::filesystem::path &path, const void *data, std::size_t size, bool overwrite,
                 std::string *error)
{
    if (!overwrite && nameTaken(path)) {
        *error = existsError(path);
        return false;
    }
    const auto temporary = writeTemporary(path, data, size, error);
    if (!temporary || !place(*temporary, path, overwrite, error))
        return false;
    formats::syncFolderOf(path.string());
    return true;
}

// Opens path to read it, only when it is an ordinary file: without O_NONBLOCK a pipe
// with no writer would hold the open forever. Returns the descriptor and its size, or
// -1 with *error set.
int openOrdinaryFile(const std::filesystem::path &path, std::uint64_t *size, std::string *error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + path.string() + ": " + systemError(errno);
        return -1;
    }
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool folder = S_ISDIR(info.st_mode);
        ::close(fd);
        *error = folder ? "cannot read " + path.string() + ": " + path.string() + " is a folder"
                        : "cannot read " + path.string() + ": " + path.string()
                              + " is not an ordinary file (a device, a pipe or a socket)";
        return -1;
    }
    *size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

// The first maxBytes of an ordinary file and the file's whole size.
std::optional<std::string> readStart(const std::filesystem::path &path, std::size_t maxBytes, std::uint64_t *size,
                                     std::string *error)
{
    const int fd = openOrdinaryFile(path, size, error);
    if (fd < 0)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(*size, maxBytes)), '\0');
    const long long done = formats::readFull(fd, bytes.data(), bytes.size());
    if (done < 0) {
        *error = "cannot read " + path.string() + ": " + systemError(errno);
        ::close(fd);
        return std::nullopt;
    }
    ::close(fd);
    bytes.resize(static_cast<std::size_t>(done));
    return bytes;
}

// A timing file is a few lines.
constexpr std::size_t kMaxSidecarBytes = 4096;

} // namespace

std::filesystem::path sidecarPath(const std::filesystem::path &signalPath)
{
    return std::filesystem::path(signalPath.string() + ".timing");
}

bool isUsableSamplePeriod(double microseconds)
{
    return std::isfinite(microseconds) && microseconds >= kMinSamplePeriodUs && microseconds <= kMaxSamplePeriodUs;
}

std::optional<TimingSidecar> parseTimingSidecar(const std::string &text, std::string *error)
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
                *error = "sample_period_us=" + value + " is not a period between " + std::to_string(kMinSamplePeriodUs)
                         + " and " + std::to_string(kMaxSamplePeriodUs) + " microseconds";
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

std::string formatTimingSidecar(const TimingSidecar &sidecar, const std::string &comment)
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

std::optional<LoadedSignal> loadSignalFile(const std::filesystem::path &path, std::optional<double> givenPeriodUs,
                                           std::string *error)
{
    std::uint64_t fileBytes = 0;
    const auto bytes = readStart(path, kMaxSignalBytes, &fileBytes, error);
    if (!bytes)
        return std::nullopt;
    LoadedSignal loaded;
    loaded.bytes.assign(bytes->begin(), bytes->end());

    if (givenPeriodUs) {
        loaded.period = SamplePeriod{*givenPeriodUs, PeriodSource::Given};
        loaded.periodNote = "sample period given on the command line";
        return loaded;
    }
    const std::filesystem::path timing = sidecarPath(path);
    loaded.period = SamplePeriod{kAssumedSamplePeriodUs, PeriodSource::Assumed};
    if (!nameTaken(timing)) {
        loaded.periodNote = "no timing file " + timing.string();
        return loaded;
    }
    std::uint64_t sidecarBytes = 0;
    std::string sidecarError;
    const auto text = readStart(timing, kMaxSidecarBytes, &sidecarBytes, &sidecarError);
    const auto sidecar = text ? parseTimingSidecar(*text, &sidecarError) : std::nullopt;
    if (!sidecar) {
        loaded.periodNote = "timing file " + timing.string() + " is unusable: " + sidecarError;
        return loaded;
    }
    if (sidecar->samples && *sidecar->samples != fileBytes * kSamplesPerByte) {
        loaded.periodNote = "timing file " + timing.string() + " belongs to another recording: it counts "
                            + std::to_string(*sidecar->samples) + " samples, the signal file holds "
                            + std::to_string(fileBytes * kSamplesPerByte);
        return loaded;
    }
    loaded.period = SamplePeriod{sidecar->samplePeriodUs, PeriodSource::Measured};
    return loaded;
}

std::optional<std::string> readOrdinaryFile(const std::filesystem::path &path, std::size_t maxBytes, std::string *error)
{
    std::uint64_t size = 0;
    auto text = readStart(path, maxBytes, &size, error);
    if (text && size > maxBytes) {
        *error = "cannot read " + path.string() + ": " + path.string() + " is larger than " + std::to_string(maxBytes)
                 + " bytes, far more than any file of its kind";
        return std::nullopt;
    }
    return text;
}

bool writeSignalFile(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes, double samplePeriodUs,
                     const std::string &sidecarComment, bool overwrite, std::string *error)
{
    if (bytes.size() > kMaxSignalBytes) {
        *error = "the signal needs " + std::to_string(bytes.size()) + " bytes; a signal file holds at most "
                 + std::to_string(kMaxSignalBytes);
        return false;
    }
    if (!isUsableSamplePeriod(samplePeriodUs)) {
        *error = "the sample period is not a usable number of microseconds";
        return false;
    }
    const std::filesystem::path timing = sidecarPath(path);
    if (!overwrite) {
        for (const auto &target : {path, timing}) {
            if (nameTaken(target)) {
                *error = existsError(target);
                return false;
            }
        }
    }
    TimingSidecar sidecar{samplePeriodUs, static_cast<std::uint64_t>(bytes.size()) * kSamplesPerByte, std::nullopt};
    const std::string text = formatTimingSidecar(sidecar, sidecarComment);
    const auto signalTemporary = writeTemporary(path, bytes.data(), bytes.size(), error);
    if (!signalTemporary)
        return false;
    const auto timingTemporary = writeTemporary(timing, text.data(), text.size(), error);
    if (!timingTemporary) {
        ::unlink(signalTemporary->c_str());
        return false;
    }
    // The old sidecar steps aside first, so that whatever ends the program in between
    // leaves the new signal without a sidecar rather than with the old one; it comes
    // back if the signal cannot take its place.
    std::optional<std::string> oldTiming;
    if (nameTaken(timing)) {
        int fd = -1;
        oldTiming = createTemporary(timing, &fd, error);
        if (oldTiming)
            ::close(fd);
        if (!oldTiming || ::rename(timing.c_str(), oldTiming->c_str()) != 0) {
            if (oldTiming) {
                *error = "cannot replace " + timing.string() + ": " + systemError(errno);
                ::unlink(oldTiming->c_str());
            }
            ::unlink(signalTemporary->c_str());
            ::unlink(timingTemporary->c_str());
            return false;
        }
    }
    if (!place(*signalTemporary, path, overwrite, error)) {
        if (oldTiming && ::rename(oldTiming->c_str(), timing.c_str()) != 0)
            ::unlink(oldTiming->c_str());
        ::unlink(timingTemporary->c_str());
        return false;
    }
    if (oldTiming)
        ::unlink(oldTiming->c_str());
    if (!place(*timingTemporary, timing, true, error)) {
        *error = path.string() + " was written, but its timing file was not: " + *error;
        formats::syncFolderOf(path.string());
        return false;
    }
    formats::syncFolderOf(path.string());
    return true;
}

bool writeTextFile(const std::filesystem::path &path, const std::string &text, bool overwrite, std::string *error)
{
    return replaceFile(path, text.data(), text.size(), overwrite, error);
}

} // namespace brelo::signal
