#pragma once

#include <QString>

#include <optional>

// Which recording a signal view shows, and the names the user knows it by.
// The window that owns the button fills it in; the view reads nothing else.
struct ButtonRecording
{
    QString remoteCaption; // "" when no remote is chosen
    QString buttonCaption;
    int buttonSlot = 0;
    // The signal file; nullopt when the button cannot have one (no remote
    // chosen, or a set number that names no folder).
    std::optional<QString> path;
};
