#pragma once

// The player's one play path, for txbeam and for brelod alike: a signal file
// read into the engine's sample buffer and played (or held) on the first
// parallel port or the device BRELO_PORT names, at the speed its timing file
// gives, with its toggle bit flipped from press to press.
//
// One play at a time per process: the engine's sample buffer, its last error
// and its hold release are the process's.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "engine/backend.h"

namespace brelo::player {

enum class PlayMode {
    Click, // the whole signal once
    Hold,  // its lead, then its repeat unit every frame period, until releaseHold()
};

struct PlayObserver
{
    // Each line txbeam prints while it plays ("N(*8) samples", warnings,
    // "N frames", the failure), without its newline; called on the playing thread.
    std::function<void(const std::string &)> say;
    // The signal is read and is about to play; called on the playing thread.
    std::function<void()> started;
};

struct PlayOutcome
{
    bool played = false;
    // On failure, the cause in words for a log or a client: which file and why.
    std::string error;
};

// Plays the signal file at path. A file that cannot be read, a folder and an
// empty file are refused before anything is sent.
PlayOutcome playSignalFile(const std::string &path, PlayMode mode, const PlayObserver &observer);

// Plays samples (eight per byte, the earliest in bit 7) once at timing, as a
// signal file with that timing plays.
PlayOutcome playSamples(std::span<const std::uint8_t> samples, const PlayTiming &timing);

// Ends the hold being played (or about to be) at a frame boundary. Safe from
// any thread and from a signal handler.
void releaseHold();
// Forgets a release that came after its hold had ended. Only while no hold plays.
void clearRelease();

} // namespace brelo::player
