// Toggle bits: RC5, RC6 and RC6 MCE remotes flip one bit on every new press, so that a
// device can tell a second press from a held key. A recording carries the toggle of the
// moment it was made; the player sets it, press by press, to the opposite of the one last
// sent for the same remote. Only the half-bits of the toggle change, at the recording's own
// timing; every other sample stays as recorded. The toggle last sent for each remote is
// kept by toggle_state.h.
#pragma once

#include "brelo/formats/timing_file.h"
#include "brelo/signal/protocols.h"
// Whoever flips the toggle of a press also keeps it.
#include "brelo/signal/toggle_state.h"

#include <cstdint>
#include <optional>
#include <span>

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

} // namespace brelo::signal
