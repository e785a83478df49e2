#pragma once

#include <array>
#include <cstddef>

// The control of slot 1..N of a window's row of like controls (the buttons of
// a remote, the remotes of a set), as the windows number them; nullptr
// outside that range.
template<typename Control, std::size_t N>
Control *slotOf(const std::array<Control *, N> &controls, int slot)
{
    return slot >= 1 && slot <= static_cast<int>(N) ? controls[static_cast<std::size_t>(slot - 1)] : nullptr;
}

// Puts texts[i] on the control of slot i + 1, for each of the N.
template<typename Control, std::size_t N, typename Texts>
void setSlotTexts(const std::array<Control *, N> &controls, const Texts &texts)
{
    for (std::size_t i = 0; i < N; ++i)
        controls[i]->setText(texts.at(i));
}
