/*
 * Keeps the program's title, name and version in one place: versionText joins the three numbers
 * from brelo/version.h, while applyToApplication hands Qt that header's finished text.
 */
#include "runtime/app_info.h"

#include <QCoreApplication>

#include "brelo/version.h"

namespace AppInfo {

QString title()
{
    return QStringLiteral("Brelo Control Software");
}

QString versionText()
{
    return QStringLiteral("Version %1.%2.%3")
        .arg(brelo::kVersionMajor)
        .arg(brelo::kVersionMinor)
        .arg(brelo::kVersionPatch);
}

void applyToApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("brelo"));
    QCoreApplication::setApplicationVersion(QLatin1String(brelo::kVersionText));
}

} // namespace AppInfo
