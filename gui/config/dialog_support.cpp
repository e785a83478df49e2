#include "config/dialog_support.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

#include <algorithm>

namespace DialogSupport {

int twipsToPixels(int twips, int dotsPerInch)
{
    return (twips * dotsPerInch + kTwipsPerInch / 2) / kTwipsPerInch;
}

void placeTwips(QWidget *widget, int leftTwips, int topTwips, int widthTwips, int heightTwips)
{
    const int dpiX = widget->logicalDpiX();
    const int dpiY = widget->logicalDpiY();
    widget->setGeometry(twipsToPixels(leftTwips, dpiX), twipsToPixels(topTwips, dpiY),
                        twipsToPixels(widthTwips, dpiX), twipsToPixels(heightTwips, dpiY));
}

void setClientSizeTwips(QWidget *window, int widthTwips, int heightTwips, bool fixed)
{
    const QSize size(twipsToPixels(widthTwips, window->logicalDpiX()),
                     twipsToPixels(heightTwips, window->logicalDpiY()));
    if (fixed)
        window->setFixedSize(size);
    else
        window->resize(size);
}

void setFontPoints(QWidget *widget, double points, bool bold)
{
    QFont font = widget->font();
    font.setPointSizeF(points);
    font.setBold(bold);
    widget->setFont(font);
}

void fitLabel(QLabel *label, int maxWidthTwips)
{
    auto textWidth = [label] { return QFontMetrics(label->font()).horizontalAdvance(label->text()) + 2; };
    const int maxWidth = twipsToPixels(maxWidthTwips, label->logicalDpiX());
    if (textWidth() > label->width())
        label->resize(std::min(maxWidth, std::max(label->width(), textWidth())), label->height());
    QFont font = label->font();
    while (textWidth() > label->width() && font.pointSizeF() > 6.0) {
        font.setPointSizeF(font.pointSizeF() - 0.25);
        label->setFont(font);
    }
}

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
