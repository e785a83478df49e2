#include "config/dialog_support.h"

#include <QFont>
#include <QWidget>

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

} // namespace DialogSupport
