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

} // namespace AppInfo
