#include "catalog.h"

#include "brelo/formats/set_number.h"
#include "brelo/formats/signal_file.h"
#include "brelo/signal/button_names.h"

namespace brelo::daemon {

bool sameName(std::string_view a, std::string_view b)
{
    return signal::sameName(a, b);
}

RemoteCatalog::RemoteCatalog(const formats::RemoteSetCaptions &captions, std::filesystem::path dataRoot)
    : captions_(captions), setNumber_(captions.setNumber), dataRoot_(std::move(dataRoot))
{
    const signal::SetNames names = signal::setNames(captions);
    remotes_ = names.remotes;
    buttons_ = names.buttons;
}

int RemoteCatalog::findRemote(std::string_view name) const
{
    for (int r = 1; r <= formats::kRemoteCount; ++r) {
        if (sameName(remoteName(r), name)) {
            return r;
        }
    }
    return 0;
}

int RemoteCatalog::findButton(int remote, std::string_view name) const
{
    for (int b = 1; b <= formats::kButtonCount; ++b) {
        if (sameName(buttonName(remote, b), name)) {
            return b;
        }
    }
    return 0;
}

std::optional<std::string> RemoteCatalog::signalPath(int remote, int button) const
{
    if (!formats::namesSet(setNumber_)) {
        return std::nullopt;
    }
    return formats::signalFilePath(dataRoot_.string(), setNumber_, remote, button);
}

} // namespace brelo::daemon
