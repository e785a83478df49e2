#include "runtime/app_info.h"

#include <QCoreApplication>

namespace AppInfo {

QString title()
{
    return QStringLiteral("Brelo Control Software");
}

QString versionText()
{
    return QStringLiteral("Version %1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision);
}

void applyToApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("brelo"));
    QCoreApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision));
}

} // namespace AppInfo
