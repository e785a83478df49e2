// The toggle last sent for each remote, kept between presses and programs, and what the
// player does around a press of a signal marked as carrying a toggle bit (toggle.h flips
// the bit itself).
#pragma once

#include "brelo/formats/timing_file.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace brelo::signal {

// BRELO_TOGGLE=off (also 0, no, false) turns toggling off: marked signals play as stored.
bool togglingEnabled();

// Where the toggle last sent for each remote is kept: $XDG_RUNTIME_DIR/brelo/toggle, or,
// when that is unset or not absolute, /tmp/brelo-<uid>/toggle. Outside the user's data:
// the state lasts while the user is logged in, no longer.
std::filesystem::path toggleStateFolder();

// The remote a signal file belongs to: "<set folder>/R<remote>" for the files of a remote
// set (R<remote>B<button>.blc, as formats::parseSignalFileName reads it), so that the buttons of one remote share one
// toggle as the remote's own do; any other file is a remote of its own (its absolute path).
std::string toggleRemoteKey(const std::filesystem::path &signalPath);

// The toggle last sent for `remoteKey`; nullopt when none is known.
std::optional<bool> lastSentToggle(const std::filesystem::path &stateFolder, const std::string &remoteKey);
// Stores it; false with *error when the folder or its parent is not private
// (formats::ensurePrivateFolder, which also makes them) or the file cannot be written.
bool rememberSentToggle(const std::filesystem::path &stateFolder, const std::string &remoteKey, bool toggle,
                        std::string *error);

// What the player does between loading a signal and playing it.
struct TogglePress
{
    bool applies = false; // a marked signal whose frames were found, with toggling on
    std::string remoteKey;
    bool toggle = false; // the toggle the samples now carry
};
// For a marked signal: sets the toggle to the opposite of the one last sent for the
// file's remote (the first press of a remote sends the recording's own) in `bytes`.
// A signal without a mark, an unknown mark, or toggling turned off leave the bytes as they are.
TogglePress prepareTogglePress(std::span<std::uint8_t> bytes, double samplePeriodUs,
                               const std::optional<formats::ToggleMark> &mark, const std::filesystem::path &signalPath);
// After the press was sent: remembers its toggle. False with *error when it cannot be kept
// (the next press then repeats this toggle).
bool finishTogglePress(const TogglePress &press, std::string *error);

} // namespace brelo::signal
