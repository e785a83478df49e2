#include "commands/tool_lookup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace ToolLookup {

QStringList pathFolders()
{
    QStringList folders;
    const QString path = qEnvironmentVariable("PATH");
    for (const QString &entry : path.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        if (QDir::isRelativePath(entry))
            continue;
        const QString folder = QDir::cleanPath(entry);
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

QStringList toolFolders()
{
    QStringList folders;
    if (QCoreApplication::instance())
        folders.append(QDir::cleanPath(QCoreApplication::applicationDirPath()));
    for (const QString &folder : pathFolders())
        if (!folders.contains(folder))
            folders.append(folder);
    return folders;
}

std::optional<QString> findIn(const QString &name, const QStringList &folders)
{
    for (const QString &folder : folders) {
        if (QDir::isRelativePath(folder))
            continue;
        const QFileInfo candidate(QDir(folder).filePath(name));
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.absoluteFilePath();
    }
    return std::nullopt;
}

std::optional<QString> findTool(const QString &name)
{
    return findIn(name, toolFolders());
}

} // namespace ToolLookup
