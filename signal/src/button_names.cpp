#include "brelo/signal/button_names.h"

#include <vector>

#include "brelo/signal/exchange_signal.h"

namespace brelo::signal {
namespace {

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string cutToName(std::string name)
{
    if (name.size() <= kMaxNameBytes)
        return name;
    std::size_t keep = kMaxNameBytes;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep; // not inside a UTF-8 sequence
    name.resize(keep);
    return name;
}

// Names one list (the remotes, or one remote's buttons) in slot order.
template<std::size_t N>
std::array<std::string, N> nameList(const std::array<std::string, N> &captions, char fallbackLetter)
{
    std::array<std::string, N> names;
    std::vector<std::string> taken;
    const auto isTaken = [&](const std::string &name) {
        for (const std::string &other : taken) {
            if (sameName(other, name))
                return true;
        }
        return false;
    };
    for (std::size_t i = 0; i < N; ++i) {
        const std::string fallback = std::string(1, fallbackLetter) + std::to_string(i + 1);
        std::string name = cutToName(safeName(captions[i], ""));
        if (name.empty() || isTaken(name)) {
            name = fallback;
            for (int n = 2; isTaken(name); ++n)
                name = fallback + "_" + std::to_string(n);
        }
        taken.push_back(name);
        names[i] = name;
    }
    return names;
}

} // namespace

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

SetNames setNames(const formats::RemoteSetCaptions &captions)
{
    SetNames names;
    names.remotes = nameList(captions.remotes, 'R');
    for (std::size_t r = 0; r < names.remotes.size(); ++r)
        names.buttons[r] = nameList(captions.buttons[r], 'B');
    return names;
}

} // namespace brelo::signal
