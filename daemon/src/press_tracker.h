#pragma once

// From the bursts the receiver hears to named presses: each burst is cut into
// frames as brelo-signal info cuts a recording, each frame decoded as info
// decodes it (the burst's first mark, which a polling receiver knows only
// within a window, tried over that window) and named by the set's buttons (ButtonCodes), and the frames of
// one held key counted as lircd counts them: 0 for the first frame of a
// press, then 1, 2, ... for each frame that repeats it. A new press starts
// again at 0: another code, a toggle bit that changed, or a frame that comes
// later than the remote's frame period allows after the one before.

#include <cstdint>
#include <optional>
#include <vector>

#include "brelo/signal/protocols.h"
#include "button_codes.h"
#include "engine/press_receiver.h"

namespace brelo::daemon {

// How late a held key's frame may come, as a share of its frame period
// (start to start) beyond the period itself; later, it is a new press.
inline constexpr double kRepeatLateShare = 0.5;
// The frame period taken for a code whose recording and protocol give none.
inline constexpr std::uint32_t kUnknownFramePeriodUs = 150'000;

struct HeardFrame
{
    std::vector<std::uint32_t> durationsUs; // mark first, mark last
    double carrierHz = 0;                   // as the receiver measured it; 0 when it measures none
    signal::DecodeResult decoded;           // this frame alone
    // The button it presses, when it matches one (or repeats a press that did).
    std::optional<ButtonMatch> button;
    unsigned repeat = 0; // 0 for a new press
};

class PressTracker
{
public:
    // Holds a reference to codes.
    explicit PressTracker(ButtonCodes &codes);

    // The frames of one burst, in order, each named when it can be.
    std::vector<HeardFrame> hear(const ReceivedBurst &burst);

private:
    struct Current
    {
        ButtonMatch button;
        std::uint32_t lengthUs = 0; // of its last frame
        unsigned repeat = 0;
    };
    // Names one frame that follows silenceBeforeUs of silence.
    void name(HeardFrame &frame, std::uint32_t silenceBeforeUs);

    ButtonCodes &codes_;
    std::optional<Current> current_;
};

} // namespace brelo::daemon
