#include "store/windows1252.h"

#include "brelo/formats/windows1252.h"

namespace {

using brelo::formats::codePointToWindows1252;
constexpr char kReplacementByte = brelo::formats::kWindows1252Replacement;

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
            bytes.append(codePointToWindows1252(ch.unicode()));
        }
    }
    return bytes;
}

QString fromWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        out[i] = QChar(
            static_cast<char16_t>(brelo::formats::windows1252ToCodePoint(static_cast<unsigned char>(bytes[i]))));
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
        } else if (codePointToWindows1252(ch.unicode()) == kReplacementByte && ch != QLatin1Char(kReplacementByte)) {
            note(QString(ch));
        }
    }
    return found;
}
