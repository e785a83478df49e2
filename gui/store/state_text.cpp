#include "store/state_text.h"

#include "store/remote_set.h"

#include "brelo/formats/set_number.h"

std::optional<SetNumber> SetNumber::fromText(const QString &text)
{
    if (!brelo::formats::isSetFolderName(text.toStdString()))
        return std::nullopt;
    return SetNumber(text);
}

bool SetNumber::namesSet() const
{
    return brelo::formats::namesSet(m_text.toStdString());
}

bool namesSet(const QString &setNumberText)
{
    const std::optional<SetNumber> number = SetNumber::fromText(setNumberText);
    return number && number->namesSet();
}

std::optional<int> remoteSlotFromText(const QString &text)
{
    for (int slot = 1; slot <= RemoteSet::kRemotes; ++slot) {
        if (text == remoteSlotText(slot))
            return slot;
    }
    return std::nullopt;
}

QString remoteSlotText(int remoteSlot)
{
    return QString::number(remoteSlot);
}
