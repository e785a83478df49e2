// The names under which every program offers a remote set's remotes and buttons: brelod's
// LIST and SEND_* requests, and the files and signals export-set writes. One word per
// caption, unique within its list, so that a name seen in one place works in the other.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "brelo/formats/remote_set_record.h"

namespace brelo::signal {

// Names are cut to this many bytes, so that the longest request that names a remote and
// a button still fits in one protocol line.
inline constexpr std::size_t kMaxNameBytes = 100;

// ASCII case-insensitive equality, as strcasecmp() in the C locale: how LIRC compares names.
bool sameName(std::string_view a, std::string_view b);

struct SetNames
{
    std::array<std::string, formats::kRemoteCount> remotes;
    std::array<std::array<std::string, formats::kButtonCount>, formats::kRemoteCount> buttons; // [remote-1][button-1]
};

// Each caption as a name (safeName: letters, digits, '_', '-', '+', '.' and non-ASCII
// characters kept, every other run becomes one '_'), cut to kMaxNameBytes between
// characters. A name that comes out empty, or that an earlier one in the same list
// already has (sameName), is the slot's fallback, "R1".."R3" or "B1".."B12"; a fallback
// that is taken too gets "_2", "_3" ... appended. Every slot is named, recorded or not.
SetNames setNames(const formats::RemoteSetCaptions &captions);

} // namespace brelo::signal
