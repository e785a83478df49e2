#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Where the About box learns the path of the system information tool: the
// platform registry where there is one. Linux has none; its equivalent answers
// the tool-path value with the first system information program on PATH.
class KeyValueSource
{
public:
    virtual ~KeyValueSource();

    // The text of value `valueName` of key `keyName` under root `root`;
    // nullopt when there is no such value or it cannot be read.
    virtual std::optional<QString> value(quint32 root, const QString &keyName, const QString &valueName) const = 0;

    // The source in force (the platform's unless replaced); not owned.
    static const KeyValueSource &current();
    static void setCurrent(const KeyValueSource *source); // nullptr: the platform's
};

inline constexpr quint32 kHKeyLocalMachine = 0x80000002u;

// System information programs packaged for Debian, most capable first.
inline const QStringList kSystemInfoPrograms = {
    QStringLiteral("hardinfo2"), QStringLiteral("hardinfo"), QStringLiteral("kinfocenter"),
    QStringLiteral("cpu-x"),     QStringLiteral("lshw-gtk"),
};

// Linux: HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\Shared Tools\MSINFO" "PATH" is
// the first of `programs` found in the absolute folders of PATH. Nothing else
// has a value.
class SystemInfoProgramSource : public KeyValueSource
{
public:
    explicit SystemInfoProgramSource(QStringList programs = kSystemInfoPrograms);
    std::optional<QString> value(quint32 root, const QString &keyName, const QString &valueName) const override;

private:
    QStringList m_programs;
};
