#pragma once

#include <QString>
#include <QUrl>

// What Help > WebSite opens. `configuredSite` is the project's web site as the
// build names it; when empty, the user's guide installed with the program is
// opened instead: `guideFromProgram` is where the guide's first page lies
// relative to `programFolder`, the folder of the running program (the build
// tree lays the guide out the same way, so both places work).
QUrl webSiteAddress(const QString &configuredSite, const QString &programFolder, const QString &guideFromProgram);

// The address for this build's settings and the running program.
QUrl webSiteAddress();
