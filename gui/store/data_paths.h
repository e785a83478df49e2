#pragma once

#include "brelo/formats/set_number.h"

#include <QString>
#include <optional>

// Every path is the process's current folder, taken at the moment the path is
// built (never a copy from start-up), joined with a fixed text. Nothing is
// added or removed between the parts. The layout below the current folder is
// brelo/formats/signal_file.h's.

// current folder + "/data"
QString DataFolderPath();

// current folder + "/remotes.blr"
QString DefaultRemoteSetPath();

// current folder + "/data/" + set-number text. No path for a set-number text
// that is not plain decimal digits: the text may come from a remote-set file
// somebody else wrote, and must never lead outside the data folder.
std::optional<QString> SetFolderPath(const QString &setNumberText);

// current folder + "/data/" + set-number text + "/R" + r + "B" + b + ".blc",
// r and b in decimal without leading zeros. No path for a set-number text that
// is not plain decimal digits, or a slot outside 1..3 / 1..12.
std::optional<QString> SignalFilePath(const QString &setNumberText, int remoteSlot, int buttonSlot);

// Set numbers run from 0 to this.
inline constexpr int kHighestSetNumber = brelo::formats::kHighestSetNumber;

// A new set number, 0 to kHighestSetNumber, each equally likely; the generator is seeded
// from a high-resolution clock before every draw.
int DrawSetNumber();
