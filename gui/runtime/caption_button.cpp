/*
 * Draws a push button whose caption is cut with an ellipsis when it is too wide, and then offers
 * the whole caption as a tool tip. shownText decides for both: paintEvent draws its result, and
 * captionToolTip compares it with the full text. A tool tip set on the button itself takes
 * precedence and is left to QPushButton.
 */
#include "runtime/caption_button.h"

#include <QHelpEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolTip>

namespace {

// "Tom && Jerry" shows as "Tom & Jerry", "&Power" as "Power".
QString withoutAccessKeys(const QString &text)
{
    QString plain;
    plain.reserve(text.size());
    // The character after an ampersand is copied unexamined, so "&&" leaves one; a single
    // ampersand at the very end stays.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        plain.append(text.at(i));
    }
    return plain;
}

} // namespace

QString CaptionButton::shownText() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    // Where the style puts the label; a text wider than that is clipped on
    // both sides, as it stays centred.
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // TextShowMnemonic keeps the ampersands of access keys out of the measured width.
    return option.fontMetrics.elidedText(text(), Qt::ElideRight, contents.width(), Qt::TextShowMnemonic);
}

QString CaptionButton::captionToolTip() const
{
    if (!toolTip().isEmpty() || shownText() == text())
        return {};
    return withoutAccessKeys(text());
}

bool CaptionButton::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const QString tip = captionToolTip();
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), tip, this);
        }
        return true;
    }
    return QPushButton::event(event);
}

void CaptionButton::paintEvent(QPaintEvent * /*event*/)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = shownText();
    painter.drawControl(QStyle::CE_PushButton, option);
}
