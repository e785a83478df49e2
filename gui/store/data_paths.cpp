#include "store/data_paths.h"

#include "brelo/formats/signal_file.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <random>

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
    // Seeded afresh on every draw, so no generator state outlives the call.
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    std::seed_seq seed{static_cast<std::uint32_t>(ticks),
                       static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks) >> 32)};
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> draw(0, kHighestSetNumber);
    return draw(generator);
}
