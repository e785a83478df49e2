/*
 * Converts design measurements to pixels and applies them to widgets, and fits type to the space
 * available. The placing and sizing functions all go through twipsToPixels(), so their rounding
 * agrees.
 */
#include "runtime/form_layout.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

#include <algorithm>

namespace FormLayout {

int twipsToPixels(int twips, int dotsPerInch)
{
    // Half the divisor is added first because integer division truncates: 100 twips at 96 dpi are
    // 6.67 pixels, and (9600 + 720) / 1440 gives 7.
    return (twips * dotsPerInch + kTwipsPerInch / 2) / kTwipsPerInch;
}

void placeTwips(QWidget *widget, int leftTwips, int topTwips, int widthTwips, int heightTwips)
{
    const int dpiX = widget->logicalDpiX();
    const int dpiY = widget->logicalDpiY();
    widget->setGeometry(twipsToPixels(leftTwips, dpiX), twipsToPixels(topTwips, dpiY), twipsToPixels(widthTwips, dpiX),
                        twipsToPixels(heightTwips, dpiY));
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
    // Starting from the current font keeps its family and other attributes.
    QFont font = widget->font();
    font.setPointSizeF(points);
    font.setBold(bold);
    widget->setFont(font);
}

void fitLabel(QLabel *label, int maxWidthTwips)
{
    // Measures afresh on each call, so the loop below sees every smaller font it sets. The 2
    // leaves two spare pixels.
    auto textWidth = [label] { return QFontMetrics(label->font()).horizontalAdvance(label->text()) + 2; };
    const int maxWidth = twipsToPixels(maxWidthTwips, label->logicalDpiX());
    // A label 100 pixels wide that needs 130, with a maximum of 120, becomes 120; the loop then
    // lowers the type.
    if (textWidth() > label->width())
        label->resize(std::min(maxWidth, std::max(label->width(), textWidth())), label->height());
    QFont font = label->font();
    // Stops at 6 points even if the text is still too wide; from 8.25 that is at most nine steps.
    while (textWidth() > label->width() && font.pointSizeF() > 6.0) {
        font.setPointSizeF(font.pointSizeF() - 0.25);
        label->setFont(font);
    }
}

} // namespace FormLayout
