#pragma once

// The names under which the daemon offers a remote set's buttons: one word
// per caption, unique within its list, so that what LIST shows is exactly
// what SEND_ONCE and its kin accept.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "brelo/formats/remote_set_record.h"
#include "brelo/signal/button_names.h"

namespace brelo::daemon {

// Names are cut to this many bytes, so that the longest request that names a
// remote and a button still fits in one protocol line.
inline constexpr std::size_t kMaxNameBytes = signal::kMaxNameBytes;

// Names as signal::setNames gives them, the rule every program shares.
class RemoteCatalog
{
public:
    RemoteCatalog() : RemoteCatalog(formats::RemoteSetCaptions{}, {}) {}
    // dataRoot is the folder that holds the set's "data" folder.
    RemoteCatalog(const formats::RemoteSetCaptions &captions, std::filesystem::path dataRoot);

    // Remotes are "R1".."R3" and buttons "B1".."B12" when their caption gives no name.
    const std::string &remoteName(int remote) const { return remotes_[static_cast<std::size_t>(remote - 1)]; }
    const std::string &buttonName(int remote, int button) const
    {
        return buttons_[static_cast<std::size_t>(remote - 1)][static_cast<std::size_t>(button - 1)];
    }

    // The slot a name stands for, compared as LIRC does (ASCII letters in
    // either case); 0 when none.
    int findRemote(std::string_view name) const;
    int findButton(int remote, std::string_view name) const;

    // The signal file of a button, or nullopt when the set has no number yet.
    // The path comes from the slots alone, never from a request's text.
    std::optional<std::string> signalPath(int remote, int button) const;

    // The captions and set number the names were made from, in UTF-8.
    const formats::RemoteSetCaptions &captions() const { return captions_; }

private:
    formats::RemoteSetCaptions captions_;
    std::array<std::string, formats::kRemoteCount> remotes_;
    std::array<std::array<std::string, formats::kButtonCount>, formats::kRemoteCount> buttons_;
    std::string setNumber_;
    std::filesystem::path dataRoot_;
};

// ASCII case-insensitive equality, as strcasecmp() in the C locale.
bool sameName(std::string_view a, std::string_view b);

} // namespace brelo::daemon
