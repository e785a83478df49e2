// What a capture learned, and whether it can be trusted: one verdict for the Record Signal
// window and for `brelo-signal check`.
#pragma once

#include <string>

namespace brelo::signal {

struct Inspection;

enum class CaptureProblem {
    None,         // clean
    Noise,        // glitches, or marks and spaces too short or irregular for any frame
    Partial,      // starts inside a frame, or is cut at the end of the recording buffer
    Mixed,        // frames that disagree: two buttons, or another remote
    Unrecognised, // neither a known protocol nor a regular pulse code
};

struct CaptureVerdict
{
    CaptureProblem problem = CaptureProblem::None;
    // What the capture holds: "NEC, address 0x04, command 0x08; 1 frame and 2 repeats;
    // carrier 38.0 kHz", "unknown code: pulse distance, 24 bits ...", "raw: 12 marks".
    std::string learned;
    std::string cause;  // empty when clean
    std::string remedy; // what to do about it; empty when clean

    bool isClean() const { return problem == CaptureProblem::None; }
};

// "clean", "noise", "partial", "mixed", "nothing recognisable".
std::string problemName(CaptureProblem problem);

CaptureVerdict checkCapture(const Inspection &inspection);

// The verdict in one line, as Record Signal shows it: "Learned: WHAT. A clean
// capture." or "Learned: WHAT. Warning (PROBLEM): CAUSE." (the remedy apart).
std::string verdictLine(const CaptureVerdict &verdict);

} // namespace brelo::signal
