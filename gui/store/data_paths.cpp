#include "store/data_paths.h"

#include "brelo/formats/set_number.h"

#include <QDir>

#include <chrono>
#include <random>

namespace {

// A set-number text names a folder only when it is plain digits, so that a
// text from a remote-set file somebody else wrote never leads outside the
// data folder.
bool isPlainDecimal(const QString &text)
{
    return brelo::formats::isSetFolderName(text.toStdString());
}

} // namespace

QString DataFolderPath()
{
    return QDir::currentPath() + QStringLiteral("/data");
}

QString DefaultRemoteSetPath()
{
    return QDir::currentPath() + QStringLiteral("/remotes.blr");
}

bool NamesSet(const QString &setNumberText)
{
    return brelo::formats::namesSet(setNumberText.toStdString());
}

std::optional<QString> SetFolderPath(const QString &setNumberText)
{
    if (!isPlainDecimal(setNumberText))
        return std::nullopt;
    return QDir::currentPath() + QStringLiteral("/data/") + setNumberText;
}

std::optional<QString> SignalFilePath(const QString &setNumberText, int remoteSlot, int buttonSlot)
{
    if (!isPlainDecimal(setNumberText) || remoteSlot < 1 || remoteSlot > 3 || buttonSlot < 1
        || buttonSlot > 12)
        return std::nullopt;
    return QDir::currentPath() + QStringLiteral("/data/") + setNumberText + QStringLiteral("/R")
        + QString::number(remoteSlot) + QStringLiteral("B") + QString::number(buttonSlot)
        + QStringLiteral(".blc");
}

int DrawSetNumber()
{
    // Seeded afresh on every draw, so no generator state outlives the call.
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    std::seed_seq seed{static_cast<std::uint32_t>(ticks),
                       static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks) >> 32)};
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> draw(0, brelo::formats::kHighestSetNumber);
    return draw(generator);
}
