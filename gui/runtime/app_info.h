#pragma once

#include <QString>

// The application's own name and version, shown in titles and the About box.
namespace AppInfo {

inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 2;
inline constexpr int kVersionRevision = 2;

// Title of every message box that names no other title.
QString title();

// "Version 1.2.2": each number in plain decimal, no leading zeros.
QString versionText();

// Names the running application "brelo" and gives it its version. It sets no
// display name: Qt would append that to every window title, and a window's
// title is exactly the caption it is given.
void applyToApplication();

} // namespace AppInfo
