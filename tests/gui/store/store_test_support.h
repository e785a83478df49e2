#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Fixture files live in data/ beside the tests; make_fixtures.py wrote them.
inline QString fixturePath(const char *name)
{
    return QStringLiteral(BRELO_STORE_FIXTURES "/") + QString::fromUtf8(name);
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline QByteArray hexBytes(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

// "08 00 02 00 54 56" style, for readable failure messages.
inline std::string spaced(const QByteArray &bytes)
{
    return bytes.toHex(' ').toUpper().toStdString();
}

inline std::string str(const QString &text)
{
    return text.toStdString();
}
