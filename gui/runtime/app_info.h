#pragma once

#include <QString>

// The application's own name and version, shown in titles and the About box.
// The version is the build's, from <brelo/version.h>.
namespace AppInfo {

// Title of every message box that names no other title.
QString title();

// "Version 1.2.2": each number in plain decimal, no leading zeros.
QString versionText();

// Names the running application "brelo" and gives it its version. It sets no
// display name: Qt would append that to every window title, and a window's
// title is exactly the caption it is given.
void applyToApplication();

} // namespace AppInfo
