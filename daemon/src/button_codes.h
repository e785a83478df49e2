#pragma once

// What each recorded button of the followed set sends, decoded as
// brelo-signal info decodes it, for naming the presses brelod hears. A
// recording is read again only when its file changed.

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/types.h>

#include "brelo/formats/remote_set_record.h"
#include "brelo/signal/protocols.h"
#include "set_follower.h"

namespace brelo::daemon {

struct ButtonMatch
{
    int remote = 0; // 1..3
    int button = 0; // 1..12
    // The code presses of it carry: the heard frame's for a known protocol,
    // the recording's for the others.
    signal::DecodeResult code;
    // Start to start of its frames while held, in microseconds: as the
    // recording shows it, else the protocol's; 0 when neither says.
    std::uint32_t framePeriodUs = 0;
};

// Whether a protocol has its own decoder and timing table (NEC, SIRC, RC5...),
// so that its address and command name a code; a NEC repeat frame has none.
bool namesItsCode(signal::Protocol protocol);

class ButtonCodes
{
public:
    // Holds a reference to set; all calls on the thread that uses set.
    explicit ButtonCodes(SetFollower &set);

    // The first button (remote 1 button 1 first) whose recording carries the
    // code of this frame (microseconds, mark first): the same protocol,
    // address and command, toggle aside; for a code of no known protocol, a
    // recording whose code frame has the same timings within the decoders'
    // tolerance. nullopt when none does.
    std::optional<ButtonMatch> match(const signal::DecodeResult &frame, std::span<const std::uint32_t> frameUs);

private:
    struct Entry
    {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        timespec modified{};
        bool recorded = false;
        signal::DecodeResult code;
        std::vector<std::uint32_t> codeFrameUs; // for codes of no known protocol
        std::uint32_t framePeriodUs = 0;
    };
    void refresh(Entry &entry, const std::optional<std::string> &path);

    SetFollower &set_;
    std::array<Entry, formats::kRemoteCount * formats::kButtonCount> entries_;
};

} // namespace brelo::daemon
