#include "store/data_paths.h"

#include "brelo/formats/remote_set_store.h"
#include "brelo/formats/signal_file.h"

#include <QDir>
#include <QFile>

namespace {

namespace formats = brelo::formats;

std::string currentFolder()
{
    return QFile::encodeName(QDir::currentPath()).toStdString();
}

std::optional<QString> fromPath(const std::optional<std::string> &path)
{
    if (!path)
        return std::nullopt;
    return QFile::decodeName(QByteArray::fromStdString(*path));
}

} // namespace

QString DataFolderPath()
{
    return QFile::decodeName(QByteArray::fromStdString(formats::dataFolderPath(currentFolder())));
}

QString DefaultRemoteSetPath()
{
    return QDir::currentPath() + QStringLiteral("/remotes.blr");
}

std::optional<QString> SetFolderPath(const QString &setNumberText)
{
    return fromPath(formats::setFolderPath(currentFolder(), setNumberText.toStdString()));
}

std::optional<QString> SignalFilePath(const QString &setNumberText, int remoteSlot, int buttonSlot)
{
    return fromPath(formats::signalFilePath(currentFolder(), setNumberText.toStdString(), remoteSlot, buttonSlot));
}

int DrawSetNumber()
{
    return formats::drawSetNumber();
}
