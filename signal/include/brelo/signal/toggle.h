// Toggle bits: RC5, RC6 and RC6 MCE remotes flip one bit on every new press, so that a
// device can tell a second press from a held key. A recording carries the toggle of the
// moment it was made; the player sets it, press by press, to the opposite of the one last
// sent for the same remote. Only the half-bits of the toggle change, at the recording's own
// timing; every other sample stays as recorded.
#pragma once

#include "brelo/formats/timing_file.h"
#include "brelo/signal/protocols.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace brelo::signal {

struct SignalDecode;

// The mark a timing file carries for a signal whose code has a toggle bit; nullopt for
// every other code.
std::optional<formats::ToggleMark> toggleMarkFor(const SignalDecode &decode);
std::optional<formats::ToggleMark> toggleMarkFor(Protocol protocol);

// The protocol a mark names; nullopt for a mark this program does not know (it then plays
// the signal as stored).
std::optional<Protocol> toggleProtocolOf(const formats::ToggleMark &mark);

// The toggle the first frame of the mark's protocol carries; nullopt when no frame of that
// protocol is found in the samples (packed, 8 per byte, earliest in bit 7).
std::optional<bool> recordedToggle(std::span<const std::uint8_t> bytes, double samplePeriodUs,
                                   const formats::ToggleMark &mark);

// Gives every frame of the mark's protocol the toggle `value` by swapping the two halves
// of its toggle bit where it carries the other one. Returns how many frames it found
// (0: nothing found, the bytes are unchanged).
std::size_t setToggle(std::span<std::uint8_t> bytes, double samplePeriodUs, const formats::ToggleMark &mark,
                      bool value);

// BRELO_TOGGLE=off (also 0, no, false) turns toggling off: marked signals play as stored.
bool togglingEnabled();

// Where the toggle last sent for each remote is kept: $XDG_RUNTIME_DIR/brelo/toggle, or,
// when that is unset or not absolute, /tmp/brelo-<uid>/toggle. Outside the user's data:
// the state lasts while the user is logged in, no longer.
std::filesystem::path toggleStateFolder();

// The remote a signal file belongs to: "<set folder>/R<remote>" for the files of a remote
// set (R<remote>B<button>.blc), so that the buttons of one remote share one toggle as the
// remote's own do; any other file is a remote of its own (its absolute path).
std::string toggleRemoteKey(const std::filesystem::path &signalPath);

// The toggle last sent for `remoteKey`; nullopt when none is known.
std::optional<bool> lastSentToggle(const std::filesystem::path &stateFolder, const std::string &remoteKey);
// Stores it; false with *error when the folder cannot be made safely or the file written.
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
