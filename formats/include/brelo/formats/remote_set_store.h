// Writing remote-set files (.blr) and giving a set its folder, by the rules
// every writer keeps: records change in place and are on disk before success
// is reported, text is Windows-1252 with "?" for what it cannot hold, a new
// set draws a number no other set's folder has, and its folder sits under the
// data folder (signal_file.h).
#pragma once

#include "brelo/formats/remote_set_record.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brelo::formats {

// Writes each (record number >= 1, record) into the remote-set file at path,
// creating it when there is none; other records keep their bytes and the file
// is never truncated. A file that ends before a record grows with zero bytes,
// which read as empty records. Everything is synced before success. Refuses
// anything but an ordinary file (never waits on a pipe), record numbers past
// kMaxWrittenRecord and texts past kMaxTextBytes. false with *error ("cannot
// write PATH: cause") on failure; records written before it stay written.
inline constexpr int kMaxWrittenRecord = 1024;
bool writeRecords(const std::string &path, const std::vector<std::pair<int, Record>> &records, std::string *error);

// A caption (UTF-8) as a remote-set file holds it: Windows-1252 with "?" for
// each character the code page cannot hold. nullopt with *error ("the caption
// takes N characters, but a caption may take at most 124; shorten it") when it
// does not fit a record. The one rule for every program that names a remote or
// a button.
std::optional<std::string> storedCaption(std::string_view utf8, std::string *error);

// Writes the caption (UTF-8, storedCaption) of remote (1..kRemoteCount) when
// button is 0, else of that button (1..kButtonCount), as the window's Save
// writes it: a remote's caption goes with the remote count. Through
// writeRecords, so synced before success. false with *error on failure.
bool writeCaption(const std::string &path, int remote, int button, std::string_view utf8, std::string *error);

// The records of a new set: remote count "3", no captions, set number.
std::string newRemoteSetBytes(int setNumber);

// A number for a new set: draws (0..kHighestSetNumber) until one is not 0 and
// not taken; after kRandomDrawAttempts draws it looks in order from a drawn
// place. nullopt when every number from 1 to kHighestSetNumber is taken.
inline constexpr int kRandomDrawAttempts = 200;
std::optional<int> chooseNewSetNumber(const std::function<int()> &draw, const std::function<bool(int)> &taken);

// A number 0..kHighestSetNumber, each equally likely, from a generator seeded
// afresh from a high-resolution clock.
int drawSetNumber();

// Creates root's data folder and the set's folder in it, where they are
// missing. false with *error naming the folder and the cause; a set number
// text that is not a folder name (isSetFolderName) is refused.
bool createSetFolder(std::string_view root, std::string_view setNumberText, std::string *error);

// Makes a new remote set: a remote-set file at path holding newRemoteSetBytes
// with a number chosen as above (taken: its folder exists under root), written
// whole or not at all and never over a file that exists, then its folder under
// root. The set number, or nullopt with *error ("PATH already exists", ...).
std::optional<int> createRemoteSet(const std::string &path, std::string_view root, std::string *error);

} // namespace brelo::formats
