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

// A test with a temporary folder of its own, removed afterwards, where it
// writes files and keeps copies of fixtures.
class StoreFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const char *name = "remotes.blr") const { return m_dir.filePath(QString::fromUtf8(name)); }

    // A writable copy of a fixture, so tests that write never touch the
    // original (which may be read-only in a source checkout).
    QString copyOf(const char *fixture)
    {
        const QString copy = path(fixture);
        EXPECT_TRUE(QFile::copy(fixturePath(fixture), copy)) << fixture;
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        return copy;
    }

    QTemporaryDir m_dir;
};
