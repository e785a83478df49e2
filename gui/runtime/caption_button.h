#pragma once

#include <QPushButton>

// A push button for captions the user chose, which may be longer than the
// button is wide: such a caption is cut at its end ("Lautst…") rather than
// clipped at both sides, and the whole caption shows as the tooltip.
//
// text() stays the whole caption, as set: the windows share captions through
// it. Only the painting and the tooltip differ.
class CaptionButton : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;

    // The caption as painted: text(), cut at the end to fit the button. An
    // "&" marks an access key as in any button text.
    QString shownText() const;

    // The caption as the tooltip shows it: access-key marks removed. Empty
    // while the whole caption fits, or when a tooltip of its own was set.
    QString captionToolTip() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
