#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// Windows-1252 for QString, over the one table in brelo/formats/windows1252.h:
// the single-byte code page of remote-set files written on
// Western-language systems. An explicit table rather than Qt's ICU-backed
// "windows-1252" converter: that one puts the control byte 0x1A where a
// character does not fit, and a caption should show "?" there instead.
//
// Every byte decodes to exactly one character (0x81, 0x8D, 0x8F, 0x90 and 0x9D,
// unassigned in the code page, decode to the C1 controls of the same value, as
// Windows does), so decoding and re-encoding gives the bytes back unchanged.

// One byte per character; a character the code page cannot hold, including
// one outside the Basic Multilingual Plane or a lone surrogate, becomes one '?'.
QByteArray toWindows1252(const QString &text);

QString fromWindows1252(QByteArrayView bytes);

// The number of bytes toWindows1252(text) gives, without building them.
qsizetype windows1252Length(const QString &text);

// What a remote-set file gives back for `text`: every character the code page
// cannot hold shown as the "?" that was stored.
QString storedWindows1252Text(const QString &text);

// The characters of `text` that the code page cannot hold, each once, in the
// order they first appear (a surrogate pair is one character; a lone
// surrogate is shown as U+FFFD). Empty when all of it can be stored.
QStringList unencodableCharacters(const QString &text);
