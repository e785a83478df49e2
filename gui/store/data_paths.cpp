#include "store/data_paths.h"

#include "store/state_text.h"

#include <QDir>

#include <chrono>
#include <random>

QString DataFolderPath()
{
    return QDir::currentPath() + QStringLiteral("/data");
}

QString DefaultRemoteSetPath()
{
    return QDir::currentPath() + QStringLiteral("/remotes.blr");
}

std::optional<QString> SetFolderPath(const QString &setNumberText)
{
    if (!SetNumber::fromText(setNumberText))
        return std::nullopt;
    return QDir::currentPath() + QStringLiteral("/data/") + setNumberText;
}

std::optional<QString> SignalFilePath(const QString &setNumberText, int remoteSlot, int buttonSlot)
{
    if (!SetNumber::fromText(setNumberText) || remoteSlot < 1 || remoteSlot > 3 || buttonSlot < 1 || buttonSlot > 12)
        return std::nullopt;
    return QDir::currentPath() + QStringLiteral("/data/") + setNumberText + QStringLiteral("/R")
           + QString::number(remoteSlot) + QStringLiteral("B") + QString::number(buttonSlot) + QStringLiteral(".blc");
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
