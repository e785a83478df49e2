#include "store/windows1252.h"

#include <array>

namespace {

// Bytes 0x80 to 0x9F; every other byte is the character of the same value.
constexpr std::array<char16_t, 32> kHighControlsToUnicode = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98..9F
};

constexpr char kReplacementByte = '?';

char encodeUnit(char16_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<char>(unit);
    for (std::size_t i = 0; i < kHighControlsToUnicode.size(); ++i) {
        if (kHighControlsToUnicode[i] == unit)
            return static_cast<char>(0x80 + i);
    }
    return kReplacementByte;
}

} // namespace

QByteArray toWindows1252(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i; // a pair is one character, so one '?'
            bytes.append(kReplacementByte);
        } else if (ch.isSurrogate()) {
            bytes.append(kReplacementByte);
        } else {
            bytes.append(encodeUnit(ch.unicode()));
        }
    }
    return bytes;
}

QString fromWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        out[i] = (byte >= 0x80 && byte <= 0x9F) ? QChar(kHighControlsToUnicode[byte - 0x80])
                                                : QChar(static_cast<char16_t>(byte));
    }
    return text;
}

qsizetype windows1252Length(const QString &text)
{
    qsizetype length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++length;
    }
    return length;
}

QString storedWindows1252Text(const QString &text)
{
    return fromWindows1252(toWindows1252(text));
}

QStringList unencodableCharacters(const QString &text)
{
    QStringList found;
    auto note = [&found](const QString &character) {
        if (!found.contains(character))
            found.append(character);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            note(text.mid(i, 2));
            ++i;
        } else if (ch.isSurrogate()) {
            note(QString(QChar::ReplacementCharacter));
        } else if (encodeUnit(ch.unicode()) == kReplacementByte && ch != QLatin1Char(kReplacementByte)) {
            note(QString(ch));
        }
    }
    return found;
}
