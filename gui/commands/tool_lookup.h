#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Where the program looks for the tools it starts, and for other programs.
// Only absolute folders count: an empty, "." or relative PATH entry would
// make the current folder (the user's data folder) a source of programs.
namespace ToolLookup {

// The program's own folder, then the absolute folders of PATH, in order,
// without duplicates.
QStringList toolFolders();

// The absolute folders of PATH, in order.
QStringList pathFolders();

// The first executable file named `name` in `folders`; nullopt when none.
std::optional<QString> findIn(const QString &name, const QStringList &folders);

// findIn(name, toolFolders()).
std::optional<QString> findTool(const QString &name);

} // namespace ToolLookup
