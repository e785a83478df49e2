#include "config/dialog_support.h"

#include <QString>

namespace DialogSupport {

bool namesSet(const QString &setNumberText)
{
    bool nonZero = false;
    for (const QChar c : setNumberText) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        nonZero = nonZero || c != QLatin1Char('0');
    }
    return nonZero;
}

std::optional<int> drawNewSetNumber(const std::function<int()> &draw, const std::function<bool(int)> &taken)
{
    for (int attempt = 0; attempt < kRandomDrawAttempts; ++attempt) {
        const int number = draw();
        if (number != 0 && !taken(number))
            return number;
    }
    // Nearly every number is taken: look in order, from a random place, so
    // that the lowest free number is not always the one chosen.
    const int start = draw();
    for (int step = 0; step < kHighestSetNumber; ++step) {
        const int number = 1 + (start + step) % kHighestSetNumber;
        if (!taken(number))
            return number;
    }
    return std::nullopt;
}

} // namespace DialogSupport
