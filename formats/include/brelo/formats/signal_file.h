// Signal files (.blc): where they live, how long they get, and how a signal
// file and its timing file replace the ones at their names together.
//
// A signal file holds the samples of one recording packed 8 to a byte, the
// earliest in bit 7, 1 = IR present; its timing file (timing_file.h) sits
// beside it under the same name + ".timing".
#pragma once

#include "brelo/formats/atomic_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brelo::formats {

// A signal file holds at most this many bytes; the player never plays more,
// and the recorder never takes more.
inline constexpr std::size_t kMaxSignalBytes = 50000;
inline constexpr std::size_t kSamplesPerByte = 8;
inline constexpr std::size_t kMaxSamples = kMaxSignalBytes * kSamplesPerByte;

// Sample i of packed samples: byte i / 8, bit 7 - i % 8; true for IR.
constexpr bool sampleAt(const std::uint8_t *bytes, std::size_t i)
{
    return (bytes[i >> 3] & (0x80U >> (i & 7))) != 0;
}

// Makes sample i of packed samples IR.
constexpr void setSample(std::uint8_t *bytes, std::size_t i)
{
    bytes[i >> 3] |= static_cast<std::uint8_t>(0x80U >> (i & 7));
}

// Makes sample i of packed samples IR (ir) or silence.
constexpr void setSample(std::uint8_t *bytes, std::size_t i, bool ir)
{
    const auto bit = static_cast<std::uint8_t>(0x80U >> (i & 7));
    bytes[i >> 3] = static_cast<std::uint8_t>(ir ? bytes[i >> 3] | bit : bytes[i >> 3] & ~bit);
}

// The folder under the data root that holds one folder of signal files per set.
inline constexpr std::string_view kDataFolderName = "data";
inline constexpr std::string_view kSignalFileExtension = ".blc";
inline constexpr std::string_view kTimingFileSuffix = ".timing";

// The paths below join their parts as text: root + "/data/" + set + ...
// Nothing is added or removed, so a root of "/" gives "//data/..."; an empty
// root is the current folder, ".".

// root + "/data"
std::string dataFolderPath(std::string_view root);

// root + "/data/" + set-number text; nullopt when the text is not a set folder
// name (isSetFolderName): a text from a foreign remote-set file must never
// lead outside the data folder.
std::optional<std::string> setFolderPath(std::string_view root, std::string_view setNumberText);

// root + "/data/" + set + "/R" + remote + "B" + button + ".blc", the slots in
// decimal without leading zeros; nullopt for a set-number text that is not a
// folder name or a slot outside 1..kRemoteCount / 1..kButtonCount.
std::optional<std::string> signalFilePath(std::string_view root, std::string_view setNumberText, int remoteSlot,
                                          int buttonSlot);

// The slots a remote set's signal file is named by.
struct SignalSlot
{
    int remote = 0; // 1..kRemoteCount
    int button = 0; // 1..kButtonCount
};

// The slots of a file name that signalFilePath gives ("R2B10.blc"); nullopt
// for any other name: another case, leading zeros, a slot out of range or
// another extension name no button of a set.
std::optional<SignalSlot> parseSignalFileName(std::string_view fileName);

// signalPath + ".timing": the timing file that belongs to a signal file.
std::string timingFilePath(std::string_view signalPath);

// Why a signal cannot be written at path, or nullopt when it can: the folder
// must exist and take new files, and path and its timing file must be
// ordinary files, symbolic links (replaced, never written through) or absent.
// Creates nothing that stays. Meant to be asked before a recording starts.
std::optional<std::string> checkSignalTarget(const std::string &path);

// Whether a signal may be written without its timing file.
enum class TimingNeed {
    Optional, // a recording: better kept without its timing than lost
    Required, // a made signal: without its period it is wrong
};

enum class SignalWriteStatus {
    Written,    // signal and timing file are in place
    SignalOnly, // the signal is in place, but no timing file (error says why)
    NameTaken,  // Existing::Keep and one of the names exists: nothing changed
    Failed,     // nothing changed (error says why)
};

// Writes signal to path and timing (the timing file's text) beside it, each
// whole or not at all as replaceFile does. Both are written and on disk
// before either name changes; then the old timing file steps aside, the new
// signal takes its place, and the new timing file follows. So whatever ends
// the process in between leaves a signal without a timing file rather than
// with another recording's, and a signal that cannot take its place brings
// the old timing file back.
// A timing file that cannot be written costs only itself with
// TimingNeed::Optional (SignalOnly, no timing file remains), and everything
// with Required (Failed, nothing changed) unless it is the last step that
// fails (SignalOnly). Refuses more than kMaxSignalBytes. No temporary file
// remains either way.
SignalWriteStatus replaceSignalFile(const std::string &path, std::span<const std::uint8_t> signal,
                                    std::string_view timing, Existing existing, TimingNeed need, std::string *error);

} // namespace brelo::formats
