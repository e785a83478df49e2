#include "about/key_value_source.h"

#include "commands/tool_lookup.h"

#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace {

const KeyValueSource *g_current = nullptr;

#ifdef Q_OS_WIN
class RegistrySource : public KeyValueSource
{
public:
    std::optional<QString> value(quint32 root, const QString &keyName, const QString &valueName) const override
    {
        if (root != kHKeyLocalMachine)
            return std::nullopt;
        QSettings key(QStringLiteral("HKEY_LOCAL_MACHINE\\") + keyName, QSettings::NativeFormat);
        const QVariant stored = key.value(valueName);
        if (!stored.isValid())
            return std::nullopt;
        return stored.toString();
    }
};
#endif

} // namespace

KeyValueSource::~KeyValueSource() = default;

const KeyValueSource &KeyValueSource::current()
{
#ifdef Q_OS_WIN
    static const RegistrySource platform;
#else
    static const SystemInfoProgramSource platform;
#endif
    return g_current ? *g_current : platform;
}

void KeyValueSource::setCurrent(const KeyValueSource *source)
{
    g_current = source;
}

SystemInfoProgramSource::SystemInfoProgramSource(QStringList programs) : m_programs(std::move(programs)) {}

std::optional<QString> SystemInfoProgramSource::value(quint32 root, const QString &keyName,
                                                      const QString &valueName) const
{
    if (root != kHKeyLocalMachine || keyName != QLatin1String("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO")
        || valueName != QLatin1String("PATH"))
        return std::nullopt;
    const QStringList folders = ToolLookup::pathFolders();
    for (const QString &program : m_programs) {
        if (const auto found = ToolLookup::findIn(program, folders))
            return found;
    }
    return std::nullopt;
}
