#include "store/state_text.h"

#include "store/remote_set.h"

std::optional<SetNumber> SetNumber::fromText(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar ch : text) {
        if (ch < u'0' || ch > u'9')
            return std::nullopt;
    }
    return SetNumber(text);
}

bool SetNumber::namesSet() const
{
    for (const QChar ch : m_text) {
        if (ch != u'0')
            return true;
    }
    return false;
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
