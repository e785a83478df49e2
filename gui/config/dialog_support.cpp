#include "config/dialog_support.h"

#include "store/data_paths.h"
#include "store/windows1252.h"

#include <QString>

namespace DialogSupport {

std::optional<int> drawNewSetNumber(const std::function<int()> &draw, const std::function<bool(int)> &taken)
{
    return brelo::formats::chooseNewSetNumber(draw, taken);
}

StoredCaptions storedCaptions(const QStringList &captions)
{
    StoredCaptions result;
    for (const QString &caption : captions) {
        result.texts.append(storedWindows1252Text(caption));
        for (const QString &character : unencodableCharacters(caption)) {
            if (!result.replaced.contains(character))
                result.replaced.append(character);
        }
    }
    return result;
}

QString replacedCharactersNote(const QStringList &replaced)
{
    if (replaced.isEmpty())
        return {};
    return QStringLiteral("Saved, but a remote-set file holds only Western European characters "
                          "(Windows-1252): %1 %2 saved as \"?\".")
        .arg(replaced.join(QStringLiteral(" ")), replaced.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"));
}

} // namespace DialogSupport
