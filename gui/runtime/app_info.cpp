#include "runtime/app_info.h"

namespace AppInfo {

QString title()
{
    return QStringLiteral("Brelo Control Software");
}

QString versionText()
{
    return QStringLiteral("Version %1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision);
}

} // namespace AppInfo
