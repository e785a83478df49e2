#include "brelo/formats/remote_set_store.h"

#include "brelo/formats/atomic_file.h"
#include "brelo/formats/file_io.h"
#include "brelo/formats/set_number.h"
#include "brelo/formats/signal_file.h"
#include "brelo/formats/windows1252.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brelo::formats {

bool writeRecords(const std::string &path, const std::vector<std::pair<int, Record>> &records, std::string *error)
{
    std::vector<std::pair<std::size_t, std::string>> encoded;
    for (const auto &[number, record] : records) {
        if (number < 1 || number > kMaxWrittenRecord) {
            *error = "cannot write record " + std::to_string(number) + " of " + path + ": records are numbered 1 to "
                     + std::to_string(kMaxWrittenRecord);
            return false;
        }
        std::optional<std::string> bytes = encodeRecord(record);
        if (!bytes) {
            *error = "cannot write " + path + ": the text takes " + std::to_string(record.text.size())
                     + " bytes, but a record holds at most " + std::to_string(kMaxTextBytes) + "; shorten it";
            return false;
        }
        encoded.emplace_back((static_cast<std::size_t>(number) - 1) * kRecordBytes, std::move(*bytes));
    }
    // O_NONBLOCK: a named pipe at path must not hold the writer up.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *error = "cannot write " + path + ": it is not an ordinary file; choose a remote-set file (.blr)";
        return false;
    }
    auto size = static_cast<std::size_t>(info.st_size);
    bool written = true;
    for (auto &[at, bytes] : encoded) {
        const std::size_t start = std::min(size, at);
        bytes.insert(0, at - start, '\0');
        written = ::lseek(fd, static_cast<off_t>(start), SEEK_SET) >= 0 && writeAll(fd, bytes.data(), bytes.size());
        if (!written)
            break;
        size = std::max(size, at + kRecordBytes);
    }
    // EINVAL, EROFS: a file system without fsync.
    written = written && (::fsync(fd) == 0 || errno == EINVAL || errno == EROFS);
    const int writeError = errno;
    if (::close(fd) != 0 && written) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!written) {
        *error = "cannot write " + path + ": " + std::strerror(writeError);
        return false;
    }
    return true;
}

std::optional<std::string> storedCaption(std::string_view utf8, std::string *error)
{
    std::string stored = utf8ToWindows1252(utf8);
    if (stored.size() > kMaxTextBytes) {
        *error = "the caption takes " + std::to_string(stored.size()) + " characters, but a caption may take at most "
                 + std::to_string(kMaxTextBytes) + "; shorten it";
        return std::nullopt;
    }
    return stored;
}

bool writeCaption(const std::string &path, int remote, int button, std::string_view utf8, std::string *error)
{
    if (remote < 1 || remote > kRemoteCount || button < 0 || button > kButtonCount) {
        *error = "cannot name remote " + std::to_string(remote) + " button " + std::to_string(button)
                 + ": there are remotes 1 to " + std::to_string(kRemoteCount) + " with buttons 1 to "
                 + std::to_string(kButtonCount);
        return false;
    }
    const std::optional<std::string> stored = storedCaption(utf8, error);
    if (!stored) {
        return false;
    }
    std::vector<std::pair<int, Record>> records;
    if (button == 0) {
        records.emplace_back(kRemoteCountRecord, Record::fromText(std::to_string(kRemoteCount)));
        records.emplace_back(kFirstRemoteCaptionRecord + remote - 1, Record::fromText(*stored));
    } else {
        records.emplace_back(buttonRecordNumber(remote, button), Record::fromText(*stored));
    }
    return writeRecords(path, records, error);
}

std::string newRemoteSetBytes(int setNumber)
{
    std::string bytes;
    for (int n = 1; n <= kSetNumberRecord; ++n) {
        Record record;
        if (n == kRemoteCountRecord)
            record = Record::fromText(std::to_string(kRemoteCount));
        else if (n == kSetNumberRecord)
            record = Record::fromNumber(setNumber);
        bytes += *encodeRecord(record);
    }
    return bytes;
}

std::optional<int> chooseNewSetNumber(const std::function<int()> &draw, const std::function<bool(int)> &taken)
{
    for (int attempt = 0; attempt < kRandomDrawAttempts; ++attempt) {
        const int number = draw();
        if (number != 0 && !taken(number))
            return number;
    }
    // Nearly every number is taken: look in order, from a random place, so
    // that the lowest free number is not always the one chosen.
    const int start = draw();
    for (int step = 0; step < kHighestSetNumber; ++step) {
        const int number = 1 + (start + step) % kHighestSetNumber;
        if (!taken(number))
            return number;
    }
    return std::nullopt;
}

int drawSetNumber()
{
    // Seeded afresh on every draw, so no generator state outlives the call.
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    std::seed_seq seed{static_cast<std::uint32_t>(ticks),
                       static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks) >> 32)};
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> draw(0, kHighestSetNumber);
    return draw(generator);
}

bool createSetFolder(std::string_view root, std::string_view setNumberText, std::string *error)
{
    const std::optional<std::string> folder = setFolderPath(root, setNumberText);
    if (!folder) {
        *error = "the set number " + std::string(setNumberText) + " names no folder";
        return false;
    }
    for (const std::string &path : {dataFolderPath(root), *folder}) {
        std::error_code ec;
        std::filesystem::create_directory(path, ec);
        if (ec) {
            *error = "cannot create the folder " + path + ": " + ec.message();
            return false;
        }
    }
    return true;
}

std::optional<int> createRemoteSet(const std::string &path, std::string_view root, std::string *error)
{
    const std::optional<int> number = chooseNewSetNumber(drawSetNumber, [root](int candidate) {
        std::error_code ec;
        const std::optional<std::string> folder = setFolderPath(root, std::to_string(candidate));
        return !folder || std::filesystem::exists(*folder, ec) || ec;
    });
    if (!number) {
        *error = "every set number from 1 to " + std::to_string(kHighestSetNumber) + " already has a folder in "
                 + dataFolderPath(root) + "; move old set folders out of it";
        return std::nullopt;
    }
    if (replaceFile(path, newRemoteSetBytes(*number), Existing::Keep, error) != WriteStatus::Written)
        return std::nullopt;
    std::string cause;
    if (!createSetFolder(root, std::to_string(*number), &cause)) {
        *error = path + " was made as set " + std::to_string(*number) + ", but " + cause;
        return std::nullopt;
    }
    return number;
}

} // namespace brelo::formats
