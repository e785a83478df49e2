// Filling a remote of a remote set with buttons of a LIRC remote definition: the signal
// files in the set folder and the button captions in the remote-set file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brelo/signal/lirc_remote.h"

namespace brelo::signal {

// Up to `count` buttons of the remote a user most likely wants, as indexes into
// remote.buttons in button-slot order: power, volume, channel, mute, the digits, then the
// rest in the file's order. A name defined again (letter case aside) is offered once, as
// its first definition, the one lircd sends.
std::vector<std::size_t> defaultButtonChoice(const LircRemote &remote, std::size_t count);

// The buttons named in `names` (compared without case), in that order. Returns nullopt and
// sets *error naming the first that the remote lacks.
std::optional<std::vector<std::size_t>> buttonsByName(const LircRemote &remote, const std::vector<std::string> &names,
                                                      std::string *error);

struct RemoteImport
{
    std::filesystem::path remoteSet;  // the .blr file
    std::filesystem::path dataRoot;   // holds data/<set number>/
    int slot = 1;                     // remote slot 1..3
    std::vector<std::size_t> buttons; // indexes into remote.buttons, sent to button slots 1, 2, ...
    double samplePeriodUs = 0;
    bool carrier = false;         // add the remote's carrier to the marks
    bool replaceRecorded = false; // overwrite signal files that exist
};

struct RemoteImportResult
{
    std::vector<std::filesystem::path> written; // signal files, in button order
    std::vector<int> replaced;                  // button slots whose recorded signal was replaced
};

// Button slots (1..12) of the remote slot that hold a signal file.
std::vector<int> recordedButtonSlots(const std::filesystem::path &remoteSet, const std::filesystem::path &dataRoot,
                                     int slot, std::string *error);

// Writes the chosen buttons' presses as signal files and their names as captions. Every
// signal is made before anything is written; a recorded signal in the way stops the import
// unless replaceRecorded. Returns nullopt and sets *error (cause and remedy) on failure.
std::optional<RemoteImportResult> importRemoteButtons(const LircRemote &remote, const RemoteImport &request,
                                                      std::string *error);

// Writes Windows-1252 text captions into records of a remote-set file, creating it when
// missing; other records are left as they are. Texts are cut to the 124 bytes a record holds.
bool writeRemoteSetTexts(const std::filesystem::path &path, const std::vector<std::pair<int, std::string>> &records,
                         std::string *error);

// UTF-8 as Windows-1252; characters it cannot hold become '?'.
std::string utf8ToWindows1252(std::string_view text);

} // namespace brelo::signal
