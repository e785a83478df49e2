/*
 * Chooses between the configured web address and the installed guide; the overload without
 * arguments passes the build's two settings and the running program's folder to the one that
 * decides.
 */
#include "main/web_site.h"

#include "web_site_config.h"

#include <QCoreApplication>
#include <QDir>

QUrl webSiteAddress(const QString &configuredSite, const QString &programFolder, const QString &guideFromProgram)
{
    if (!configuredSite.isEmpty())
        return QUrl(configuredSite);
    return QUrl::fromLocalFile(QDir::cleanPath(programFolder + QLatin1Char('/') + guideFromProgram));
}

QUrl webSiteAddress()
{
    return webSiteAddress(QString::fromUtf8(kConfiguredWebSite), QCoreApplication::applicationDirPath(),
                          QString::fromUtf8(kUserGuideFromProgram));
}
