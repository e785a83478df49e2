#pragma once

#include "signal_view/waveform_content.h"

#include <QWidget>

// Draws a recording as a two-level trace (high = IR) over a time axis, with
// its frames shaded and the gaps between them labelled. The view shows a
// window of the recording: from visibleStartUs(), visibleSpanUs() wide.
//
// Zoom: Ctrl + wheel (around the pointer), zoomIn()/zoomOut(), fit().
// Scroll: the wheel, dragging with the left button, the arrow keys, Page Up/Down,
// Home/End, setVisibleStartUs().
// The view never leaves the recording: the span is at most the whole
// recording and at least 1/kMaxPixelsPerSample of a sample per pixel.
//
// Only the runs inside the window are visited, and runs narrower than a
// pixel are drawn as one vertical stroke per pixel column, so a full
// 400000-sample recording draws as fast as a short one.
class WaveformWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr double kMaxPixelsPerSample = 20.0;
    static constexpr double kZoomStep = 2.0;

    explicit WaveformWidget(QWidget *parent = nullptr);

    // Shows `content` whole (fit()).
    void setContent(WaveformContent content);
    const WaveformContent &content() const { return m_content; }

    // Draws the samples as recorded in a second lane below the marks and spaces.
    void setRawShown(bool shown);
    bool rawShown() const { return m_rawShown; }

    double totalUs() const { return m_content.totalUs(); }
    double visibleStartUs() const { return m_startUs; }
    double visibleSpanUs() const { return m_usPerPixel * plotWidth(); }
    double usPerPixel() const { return m_usPerPixel; }
    // The widest and the narrowest zoom the view allows, in µs per pixel.
    double fitUsPerPixel() const;
    double minUsPerPixel() const;
    bool canZoomIn() const;
    bool canZoomOut() const;

    // Width of the drawing area in pixels (the widget less its margins).
    int plotWidth() const;
    // Time at widget x, and x of a time; both clamp nothing.
    double timeAtX(double x) const;
    double xOfTime(double us) const;

    // What lies under widget x: "12345 µs: mark of 560 µs (frame 1)", "" outside the recording.
    QString describeAt(double x) const;

public slots:
    void zoomIn();
    void zoomOut();
    void fit();
    // Multiplies the pixels per µs by `factor` (> 1 zooms in), keeping
    // `anchorUs` at the same place on screen; clamped to the allowed zoom.
    void zoomAround(double factor, double anchorUs);
    void setVisibleStartUs(double startUs);

signals:
    // The visible window moved or changed width.
    void viewChanged();
    // describeAt() for the pointer; "" when it leaves.
    void hoverTextChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    struct Lane
    {
        int top;
        int bottom;
    };
    QRect plotRect() const;
    Lane marksLane() const;
    Lane rawLane() const;
    void setView(double usPerPixel, double startUs);
    void drawFrames(QPainter &painter) const;
    void drawTrace(QPainter &painter, const WaveformTrace &trace, Lane lane, const QColor &line,
                   const QColor &fill) const;
    void drawAxis(QPainter &painter) const;
    double sampleAtX(double x) const;

    WaveformContent m_content;
    bool m_rawShown = false;
    bool m_fitted = true;
    double m_usPerPixel = 1.0;
    double m_startUs = 0.0;
    bool m_dragging = false;
    double m_dragStartX = 0.0;
    double m_dragStartUs = 0.0;
};
