#include "brelo/formats/signal_file.h"

#include "brelo/formats/file_io.h"
#include "brelo/formats/remote_set_record.h"
#include "brelo/formats/set_number.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace brelo::formats {

namespace {

std::string nameOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Why nothing can be written at path: no folder to hold it, or something
// there that a rename must not replace (checkSignalTarget without trying the
// folder).
std::optional<std::string> targetProblem(const std::string &path)
{
    if (path.empty())
        return std::string("no file name given; name the signal file to write");
    const std::string folder = folderOf(path);
    struct stat info
    {};
    if (::stat(folder.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return "cannot write " + path + ": the folder " + folder + " does not exist; create it first";
        if (error == ENOTDIR)
            return "cannot write " + path + ": a part of " + folder + " is a file, not a folder; check the path";
        if (error == ENAMETOOLONG)
            return "cannot write " + path + ": the path is too long; give a shorter one";
        return "cannot write " + path + ": " + std::strerror(error) + "; check the permissions of " + folder;
    }
    if (!S_ISDIR(info.st_mode))
        return "cannot write " + path + ": " + folder + " is a file, not a folder; check the path";
    if (nameOf(path).empty())
        return "cannot write " + path + ": it is a folder; give a file name";
    // Only what rename replaces as a whole may stand there: writing to a
    // device or a pipe would reach whatever sits behind it.
    for (const std::string &target : {path, timingFilePath(path)}) {
        if (::lstat(target.c_str(), &info) != 0) {
            const int error = errno;
            if (error == ENOENT || (error == ENAMETOOLONG && target != path))
                continue; // a timing name too long to exist only costs the timing file
            if (error == ENAMETOOLONG)
                return "cannot write " + path + ": the name is too long; choose a shorter one";
            return "cannot write " + target + ": " + std::strerror(error) + "; check the permissions of " + folder;
        }
        if (target == path && S_ISDIR(info.st_mode))
            return "cannot write " + path + ": it is a folder; give a file name";
        if (const auto kind = unreplaceableKind(target))
            return "cannot write " + target + ": it is " + *kind
                   + ", not an ordinary file; give the name of a signal file";
    }
    return std::nullopt;
}

bool nameTaken(const std::string &path)
{
    struct stat info
    {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

std::string dataFolderPath(std::string_view root)
{
    // An empty root would make the path absolute.
    return std::string(root.empty() ? "." : root) + "/" + std::string(kDataFolderName);
}

std::optional<std::string> setFolderPath(std::string_view root, std::string_view setNumberText)
{
    if (!isSetFolderName(setNumberText))
        return std::nullopt;
    return dataFolderPath(root) + "/" + std::string(setNumberText);
}

std::optional<std::string> signalFilePath(std::string_view root, std::string_view setNumberText, int remoteSlot,
                                          int buttonSlot)
{
    const std::optional<std::string> folder = setFolderPath(root, setNumberText);
    if (!folder || remoteSlot < 1 || remoteSlot > kRemoteCount || buttonSlot < 1 || buttonSlot > kButtonCount)
        return std::nullopt;
    return *folder + "/R" + std::to_string(remoteSlot) + "B" + std::to_string(buttonSlot)
           + std::string(kSignalFileExtension);
}

std::optional<SignalSlot> parseSignalFileName(std::string_view fileName)
{
    // Reads "<letter><slot>" from the front of fileName: the slot in decimal
    // without leading zeros, at most `last`.
    const auto slot = [&fileName](char letter, int last) -> std::optional<int> {
        if (fileName.size() < 2 || fileName[0] != letter || fileName[1] < '1' || fileName[1] > '9')
            return std::nullopt;
        int value = 0;
        std::size_t i = 1;
        for (; i < fileName.size() && fileName[i] >= '0' && fileName[i] <= '9'; ++i) {
            value = value * 10 + (fileName[i] - '0');
            if (value > last)
                return std::nullopt;
        }
        fileName.remove_prefix(i);
        return value;
    };
    const std::optional<int> remote = slot('R', kRemoteCount);
    const std::optional<int> button = remote ? slot('B', kButtonCount) : std::nullopt;
    if (!button || fileName != kSignalFileExtension)
        return std::nullopt;
    return SignalSlot{*remote, *button};
}

std::string timingFilePath(std::string_view signalPath)
{
    return std::string(signalPath) + std::string(kTimingFileSuffix);
}

std::optional<std::string> checkSignalTarget(const std::string &path)
{
    if (auto problem = targetProblem(path))
        return problem;
    std::string error;
    if (!StagedFile::reserve(path, &error))
        return "cannot write " + path + ": " + error + "; check the folder's permissions";
    return std::nullopt;
}

SignalWriteStatus replaceSignalFile(const std::string &path, std::span<const std::uint8_t> signal,
                                    std::string_view timing, Existing existing, TimingNeed need, std::string *error)
{
    if (signal.size() > kMaxSignalBytes) {
        *error = "the signal needs " + std::to_string(signal.size()) + " bytes; a signal file holds at most "
                 + std::to_string(kMaxSignalBytes);
        return SignalWriteStatus::Failed;
    }
    if (auto problem = targetProblem(path)) {
        *error = *problem;
        return SignalWriteStatus::Failed;
    }
    const std::string timingPath = timingFilePath(path);
    if (existing == Existing::Keep) {
        for (const std::string &target : {path, timingPath}) {
            if (nameTaken(target)) {
                *error = target + " already exists";
                return SignalWriteStatus::NameTaken;
            }
        }
    }
    std::optional<StagedFile> newSignal = StagedFile::write(
        path, std::string_view(reinterpret_cast<const char *>(signal.data()), signal.size()), error);
    if (!newSignal)
        return SignalWriteStatus::Failed;
    std::string timingError;
    std::optional<StagedFile> newTiming = StagedFile::write(timingPath, timing, &timingError);
    if (!newTiming && need == TimingNeed::Required) {
        *error = timingError;
        return SignalWriteStatus::Failed;
    }

    // The old timing file steps aside under a hidden name rather than going at
    // once, so that it can come back if the signal cannot take its place.
    std::optional<StagedFile> oldTiming;
    if (nameTaken(timingPath)) {
        oldTiming = StagedFile::reserve(path, error);
        if (!oldTiming || !oldTiming->takeFrom(timingPath, error))
            return SignalWriteStatus::Failed;
    }
    const WriteStatus placed = newSignal->moveTo(path, existing, error);
    if (placed != WriteStatus::Written) {
        // Back where it was; should even that fail, it goes with the object.
        if (oldTiming)
            oldTiming->moveTo(timingPath, Existing::Replace, &timingError);
        return placed == WriteStatus::NameTaken ? SignalWriteStatus::NameTaken : SignalWriteStatus::Failed;
    }
    oldTiming.reset(); // it belonged to the signal just replaced
    SignalWriteStatus status = SignalWriteStatus::Written;
    if (!newTiming || newTiming->moveTo(timingPath, Existing::Replace, &timingError) != WriteStatus::Written) {
        *error = timingError;
        status = SignalWriteStatus::SignalOnly;
    }
    // Make the renames themselves durable.
    syncFolderOf(path);
    return status;
}

} // namespace brelo::formats
