#pragma once

#include "brelo/formats/remote_set_store.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the configuration dialogs share: the choice of a new set number and
// how saved captions are shown.
namespace DialogSupport {

inline constexpr int kRandomDrawAttempts = brelo::formats::kRandomDrawAttempts;

// A set number for a new set: calls `draw` (0..kHighestSetNumber) until it
// gives a number that is not 0 and for which `taken` is false. After
// kRandomDrawAttempts draws it looks for a free number in order, starting at
// a drawn place.
// nullopt when every number from 1 to kHighestSetNumber is taken.
std::optional<int> drawNewSetNumber(const std::function<int()> &draw, const std::function<bool(int)> &taken);

// Captions as a remote-set file will hold them, and what that costs.
struct StoredCaptions
{
    QStringList texts;    // each caption as it reads back from the file
    QStringList replaced; // characters stored as "?", each once, in order
};
StoredCaptions storedCaptions(const QStringList &captions);

// The one note a Save gives when characters were replaced: names them and
// says why. Empty when `replaced` is.
QString replacedCharactersNote(const QStringList &replaced);

} // namespace DialogSupport
