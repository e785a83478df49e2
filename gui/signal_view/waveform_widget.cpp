/*
 * Draws two-level traces over a time axis and lets buttons, wheel, keys and dragging scroll and
 * zoom them. The view is held in two numbers, the µs per pixel and the time at the plot's left
 * edge; timeAtX() and xOfTime() convert through them, and edges stored as sample indexes become
 * times through the sample period. Zooming and scrolling end in setView(), which clamps both
 * numbers to the recording, repaints and emits viewChanged. Painting only reads this state: frame
 * bands first, then the traces, their names and the axis.
 */
#include "signal_view/waveform_widget.h"

#include "signal_view/signal_text.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QList>
#include <QPolygonF>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <utility>
#include <cmath>

namespace {

constexpr int kMarginLeftPx = 12;
constexpr int kMarginRightPx = 12;
constexpr int kLabelRowPx = 22; // frame and gap labels above the trace
constexpr int kAxisPx = 30;     // ticks and their times below it
constexpr int kLaneGapPx = 12;
constexpr int kLevelInsetPx = 6; // room between a lane's edge and its high or low line
constexpr int kMinTickSpacingPx = 90;
constexpr double kWheelNotch = 120.0;
// One wheel notch zooms by the square root of two: two notches make one zoom step.
constexpr double kWheelZoomPerNotch = 1.41421356237;
constexpr double kWheelScrollShare = 0.1; // of the visible span per notch
constexpr double kKeyScrollShare = 0.1;   // of the visible span per arrow key

const QColor kTraceColor(0x1a, 0x4f, 0x9c);
const QColor kTraceFill(0x1a, 0x4f, 0x9c, 90);
const QColor kRawColor(0x8a, 0x3b, 0x12);
const QColor kRawFill(0x8a, 0x3b, 0x12, 50);
const QColor kFrameShades[] = {QColor(0xff, 0xe8, 0xa8, 150), QColor(0xc8, 0xe6, 0xc9, 150)};
const QColor kGapText(0x60, 0x60, 0x60);

// 1, 2 or 5 times a power of ten, at least `minimum`.
double niceStep(double minimum)
{
    // A minimum of 1800 gives the power 1000, and 2 is the first factor that reaches it: 2000. The
    // minimum must be above zero for the logarithm.
    const double power = std::pow(10.0, std::floor(std::log10(minimum)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= minimum)
            return factor * power;
    }
    return 10.0 * power;
}

// Tick labels in the unit that suits the step, with as many decimals as the step needs.
QString tickText(double us, double stepUs)
{
    double value = us;
    double step = stepUs;
    QString unit = QStringLiteral("µs");
    if (stepUs >= 1e6) {
        value /= 1e6;
        step /= 1e6;
        unit = QStringLiteral("s");
    } else if (stepUs >= 1000.0) {
        value /= 1000.0;
        step /= 1000.0;
        unit = QStringLiteral("ms");
    }
    // A step of 0.2 µs has the logarithm -0.7, floor -1, so one decimal; steps of 1 or more need
    // none. The small addend keeps an exact power such as 0.001 from falling just below -3 and
    // gaining a digit.
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    return QStringLiteral("%1 %2").arg(value, 0, 'f', decimals).arg(unit);
}

} // namespace

WaveformWidget::WaveformWidget(QWidget *parent) : QWidget(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and the hover text would
    // stop following the pointer.
    setMouseTracking(true);
    setMinimumSize(240, 150);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setCursor(Qt::OpenHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void WaveformWidget::setContent(WaveformContent content)
{
    // The content goes in first because fitUsPerPixel() measures it. The view is set directly and
    // not through setView(), which returns early when scale and start are unchanged and would then
    // leave the old recording on screen.
    m_content = std::move(content);
    m_usPerPixel = fitUsPerPixel();
    m_startUs = 0.0;
    m_fitted = true;
    update();
    emit viewChanged();
}

void WaveformWidget::setRawShown(bool shown)
{
    if (m_rawShown == shown)
        return;
    m_rawShown = shown;
    update();
}

int WaveformWidget::plotWidth() const
{
    return std::max(1, width() - kMarginLeftPx - kMarginRightPx);
}

QRect WaveformWidget::plotRect() const
{
    return QRect(kMarginLeftPx, kLabelRowPx, plotWidth(), std::max(1, height() - kLabelRowPx - kAxisPx));
}

WaveformWidget::Lane WaveformWidget::marksLane() const
{
    const QRect plot = plotRect();
    if (!m_rawShown)
        return {plot.top(), plot.bottom()};
    // In a widget 300 pixels high the plot runs from 22 to 269; split, the marks get 22 to 140 and
    // the raw trace 152 to 269.
    return {plot.top(), plot.top() + (plot.height() - kLaneGapPx) / 2};
}

WaveformWidget::Lane WaveformWidget::rawLane() const
{
    const QRect plot = plotRect();
    return {marksLane().bottom + kLaneGapPx, plot.bottom()};
}

double WaveformWidget::minUsPerPixel() const
{
    return m_content.samplePeriodUs / kMaxPixelsPerSample;
}

double WaveformWidget::fitUsPerPixel() const
{
    // The lower bound stops a very short or empty recording from being stretched past the zoom
    // limit. It also keeps the limits in order for std::clamp, which needs its low bound not above
    // the high one.
    return std::max(totalUs() / plotWidth(), minUsPerPixel());
}

bool WaveformWidget::canZoomIn() const
{
    return m_usPerPixel > minUsPerPixel() * (1.0 + 1e-9);
}

bool WaveformWidget::canZoomOut() const
{
    return m_usPerPixel < fitUsPerPixel() * (1.0 - 1e-9);
}

double WaveformWidget::timeAtX(double x) const
{
    // With the view starting at 3000 µs and 20 µs per pixel, x = 112 is 100 pixels into the plot
    // and means 5000 µs. The result is not clamped: x in the left margin can give a negative time,
    // which callers must handle.
    return m_startUs + (x - kMarginLeftPx) * m_usPerPixel;
}

double WaveformWidget::xOfTime(double us) const
{
    return kMarginLeftPx + (us - m_startUs) / m_usPerPixel;
}

double WaveformWidget::sampleAtX(double x) const
{
    return timeAtX(x) / m_content.samplePeriodUs;
}

void WaveformWidget::setView(double usPerPixel, double startUs)
{
    const double fitted = fitUsPerPixel();
    const double scale = std::clamp(usPerPixel, minUsPerPixel(), fitted);
    // The last start that still fills the plot: with 100000 µs, 20 µs per pixel and 800 pixels it
    // is 84000, so a requested start of 90000 becomes 84000. When everything fits it is 0.
    const double lastStart = std::max(0.0, totalUs() - scale * plotWidth());
    const double start = std::clamp(startUs, 0.0, lastStart);
    // Worked out before the early return, so the flag is right even when neither number changes;
    // resizeEvent() clears it and relies on that.
    m_fitted = scale >= fitted * (1.0 - 1e-9);
    if (scale == m_usPerPixel && start == m_startUs)
        return;
    m_usPerPixel = scale;
    m_startUs = start;
    update();
    emit viewChanged();
}

void WaveformWidget::zoomIn()
{
    zoomAround(kZoomStep, m_startUs + visibleSpanUs() / 2);
}

void WaveformWidget::zoomOut()
{
    zoomAround(1.0 / kZoomStep, m_startUs + visibleSpanUs() / 2);
}

void WaveformWidget::fit()
{
    setView(fitUsPerPixel(), 0.0);
}

void WaveformWidget::zoomAround(double factor, double anchorUs)
{
    if (factor <= 0.0)
        return;
    // Keeps the anchor time at its pixel. From start 3000 µs at 20 µs per pixel, an anchor of
    // 11000 lies 400 pixels in; factor 2 gives 10 µs per pixel and a start of 11000 - 4000 = 7000.
    const double anchorOffsetPx = (anchorUs - m_startUs) / m_usPerPixel;
    // Clamped here as well as in setView(), because the new start depends on the scale really
    // used; with an unclamped scale, zooming at the limit would slide the view sideways.
    const double scale = std::clamp(m_usPerPixel / factor, minUsPerPixel(), fitUsPerPixel());
    setView(scale, anchorUs - anchorOffsetPx * scale);
}

void WaveformWidget::setVisibleStartUs(double startUs)
{
    setView(m_usPerPixel, startUs);
}

QString WaveformWidget::describeAt(double x) const
{
    const double us = timeAtX(x);
    if (m_content.totalSamples == 0 || us < 0.0 || us >= totalUs())
        return {};
    const double period = m_content.samplePeriodUs;
    const auto sample = static_cast<std::uint64_t>(us / period);
    const WaveformTrace &trace = m_content.marks;
    // The run around the sample lies between the edge before it and the next one, with the
    // recording's ends standing in for missing edges. Edges 10 and 25 at 20 µs: sample 12 gives
    // next = 1, a run of 15 samples and a mark of 300 µs.
    const std::size_t next = trace.firstEdgeAfter(sample);
    const std::uint64_t runStart = next == 0 ? 0 : trace.edges[next - 1];
    const std::uint64_t runEnd = next < trace.edges.size() ? trace.edges[next] : m_content.totalSamples;
    const double runUs = static_cast<double>(runEnd - runStart) * period;
    QString what;
    if (trace.levelAt(sample))
        what = QStringLiteral("mark of %1").arg(durationText(runUs));
    else if (next == 0 || next == trace.edges.size())
        what = QStringLiteral("silence");
    else
        what = QStringLiteral("space of %1").arg(durationText(runUs));
    QString text = QStringLiteral("%1 µs: %2").arg(std::llround(us)).arg(what);
    for (std::size_t i = 0; i < m_content.frames.size(); ++i) {
        const WaveformFrame &frame = m_content.frames[i];
        if (sample >= frame.firstSample && sample < frame.endSample)
            text += QStringLiteral(" (frame %1)").arg(i + 1);
    }
    return text;
}

void WaveformWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A fitted view stays fitted; otherwise the zoom stays and the window is
    // pulled back inside the recording.
    const double wanted = m_fitted ? fitUsPerPixel() : m_usPerPixel;
    m_fitted = false;
    setView(wanted, m_startUs);
    // Emitted even when setView() changed nothing, because the scroll bar's page and range depend
    // on the plot's width.
    emit viewChanged();
}

void WaveformWidget::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    if (event->modifiers() & Qt::ControlModifier) {
        // Fine wheels and touchpads send parts of a notch, so this stays fractional. Two notches
        // up give a factor of 2, one down about 0.71, and the time under the pointer keeps its
        // place.
        const double notches = delta.y() / kWheelNotch;
        zoomAround(std::pow(kWheelZoomPerNotch, notches), timeAtX(event->position().x()));
    } else {
        // Vertical or horizontal wheel: both move along the time axis.
        const int along = delta.x() != 0 ? delta.x() : delta.y();
        setVisibleStartUs(m_startUs - along / kWheelNotch * kWheelScrollShare * visibleSpanUs());
    }
    event->accept();
}

void WaveformWidget::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        setVisibleStartUs(m_startUs - kKeyScrollShare * visibleSpanUs());
        break;
    case Qt::Key_Right:
        setVisibleStartUs(m_startUs + kKeyScrollShare * visibleSpanUs());
        break;
    case Qt::Key_PageUp:
        setVisibleStartUs(m_startUs - visibleSpanUs());
        break;
    case Qt::Key_PageDown:
        setVisibleStartUs(m_startUs + visibleSpanUs());
        break;
    case Qt::Key_Home:
        setVisibleStartUs(0.0);
        break;
    case Qt::Key_End:
        // Asks for a start past the last possible one; setView() pulls it back so that the
        // recording ends at the right edge.
        setVisibleStartUs(totalUs());
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void WaveformWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragging = true;
    m_dragStartX = event->position().x();
    // The drag is measured from this fixed start and not from move to move, so rounding does not
    // add up, and after overshooting an end the content picks up again under the same pointer
    // position.
    m_dragStartUs = m_startUs;
    setCursor(Qt::ClosedHandCursor);
}

void WaveformWidget::mouseMoveEvent(QMouseEvent *event)
{
    const double x = event->position().x();
    if (m_dragging)
        setVisibleStartUs(m_dragStartUs - (x - m_dragStartX) * m_usPerPixel);
    emit hoverTextChanged(describeAt(x));
}

void WaveformWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        setCursor(Qt::OpenHandCursor);
    }
}

void WaveformWidget::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    emit hoverTextChanged(QString());
}

void WaveformWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect plot = plotRect();
    // Clips the sides only, from the top of the widget, as the frame labels sit above the plot.
    // The axis is drawn unclipped because its labels may reach into the margins.
    painter.setClipRect(QRect(plot.left(), 0, plot.width(), height()));
    drawFrames(painter);
    drawTrace(painter, m_content.marks, marksLane(), kTraceColor, kTraceFill);
    if (m_rawShown)
        drawTrace(painter, m_content.raw, rawLane(), kRawColor, kRawFill);
    painter.setClipping(false);
    if (m_rawShown) {
        // Lane names on a plate of their own, readable over a solid block of IR.
        const QFontMetrics metrics = painter.fontMetrics();
        for (const auto &[lane, name] :
             {std::pair{marksLane(), QStringLiteral("as read")}, std::pair{rawLane(), QStringLiteral("as recorded")}}) {
            const QRect plate(plot.left() + 2, lane.top, metrics.horizontalAdvance(name) + 8, metrics.height());
            QColor background = palette().color(QPalette::Base);
            background.setAlpha(220);
            painter.fillRect(plate, background);
            painter.setPen(palette().color(QPalette::Text));
            painter.drawText(plate, Qt::AlignCenter, name);
        }
    }
    drawAxis(painter);
}

void WaveformWidget::drawFrames(QPainter &painter) const
{
    const QRect plot = plotRect();
    const double period = m_content.samplePeriodUs;
    const QFontMetrics metrics = painter.fontMetrics();
    const int textY = kLabelRowPx - metrics.descent() - 4;
    const auto &frames = m_content.frames;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const double left = xOfTime(static_cast<double>(frames[i].firstSample) * period);
        const double right = xOfTime(static_cast<double>(frames[i].endSample) * period);
        if (right >= plot.left() && left <= plot.right()) {
            const QRectF band(QPointF(left, 0), QPointF(std::max(right, left + 1.0), plot.bottom()));
            painter.fillRect(band, kFrameShades[i % 2]);
            // The label sits at the visible part of the band, so a frame scrolled
            // half out of view keeps its number.
            const double textLeft = std::max(left, double(plot.left())) + 3;
            const double room = std::min(right, double(plot.right())) - textLeft - 3;
            const QString full = QStringLiteral("%1  %2").arg(i + 1).arg(frames[i].protocol);
            const QString number = QString::number(i + 1);
            const QString label = metrics.horizontalAdvance(full) <= room     ? full
                                  : metrics.horizontalAdvance(number) <= room ? number
                                                                              : QString();
            painter.setPen(palette().color(QPalette::Text));
            painter.drawText(QPointF(textLeft, textY), label);
        }
        if (i + 1 < frames.size()) {
            const double gapRight = xOfTime(static_cast<double>(frames[i + 1].firstSample) * period);
            if (gapRight < plot.left() || right > plot.right())
                continue;
            // Frames must be in ascending order without overlap, or this unsigned difference would
            // wrap.
            const double gapUs = static_cast<double>(frames[i + 1].firstSample - frames[i].endSample) * period;
            const QString label = QStringLiteral("gap %1").arg(durationText(gapUs));
            const double visibleLeft = std::max(right, double(plot.left()));
            const double visibleRight = std::min(gapRight, double(plot.right()));
            const int width = metrics.horizontalAdvance(label);
            if (visibleRight - visibleLeft < width + 6)
                continue;
            painter.setPen(kGapText);
            painter.drawText(QPointF((visibleLeft + visibleRight - width) / 2, textY), label);
        }
    }
}

void WaveformWidget::drawTrace(QPainter &painter, const WaveformTrace &trace, Lane lane, const QColor &line,
                               const QColor &fill) const
{
    const QRect plot = plotRect();
    if (m_content.totalSamples == 0 || lane.bottom - lane.top < 2 * kLevelInsetPx)
        return;
    const double yHigh = lane.top + kLevelInsetPx + 0.5;
    const double yLow = lane.bottom - kLevelInsetPx + 0.5;
    const auto y = [&](bool high) { return high ? yHigh : yLow; };
    const double period = m_content.samplePeriodUs;
    const auto xOfSample = [&](std::uint64_t sample) { return xOfTime(static_cast<double>(sample) * period); };

    const double xBegin = std::max(double(plot.left()), xOfSample(0));
    const double xEnd = std::min(double(plot.right() + 1), xOfSample(m_content.totalSamples));
    // Clamped to zero before the cast, as a negative double has no defined conversion to an
    // unsigned integer.
    const std::uint64_t firstSample = static_cast<std::uint64_t>(std::max(0.0, sampleAtX(plot.left())));
    const double lastSample = sampleAtX(plot.right() + 1);
    // The level at the left edge sums up all earlier edges, so the loop below can start at the
    // first one in view.
    bool level = trace.levelAt(firstSample);

    QPolygonF points;
    points << QPointF(xBegin, y(level));
    // Transitions that fall into one pixel column become one vertical stroke
    // from low to high: the column is drawn once, however many runs it holds.
    // Marks are filled as rectangles, neighbouring ones merged, which the
    // raster engine fills far faster than one polygon of thousands of points.
    QList<QRectF> fills;
    const auto addFill = [&](double left, double right) {
        if (right <= left)
            return;
        if (!fills.isEmpty() && left - fills.last().right() < 1.0)
            fills.last().setRight(std::max(fills.last().right(), right));
        else
            fills.append(QRectF(QPointF(left, yHigh), QPointF(right, yLow)));
    };
    double highFrom = xBegin;
    long long column = LLONG_MIN;
    int transitions = 0;
    bool levelBefore = level;
    double firstX = 0.0;
    // Closes the current column. One transition is drawn at its own x; several become one stroke
    // of full height and a filled pixel. Three flips from low in column 200 draw low, high, low,
    // high at x 200.5, fill 200 to 201, and leave an open mark from 201. Before the first edge the
    // count is zero and nothing is drawn.
    const auto flush = [&] {
        if (transitions == 1) {
            points << QPointF(firstX, y(levelBefore)) << QPointF(firstX, y(level));
            if (levelBefore)
                addFill(highFrom, firstX);
            highFrom = firstX;
        } else if (transitions > 1) {
            const double x = static_cast<double>(column) + 0.5;
            points << QPointF(x, y(levelBefore)) << QPointF(x, yHigh) << QPointF(x, yLow) << QPointF(x, y(level));
            if (levelBefore)
                addFill(highFrom, x - 0.5);
            addFill(x - 0.5, x + 0.5);
            highFrom = x + 0.5;
        }
        transitions = 0;
    };
    for (std::size_t i = trace.firstEdgeAfter(firstSample); i < trace.edges.size(); ++i) {
        const std::uint64_t edge = trace.edges[i];
        if (static_cast<double>(edge) > lastSample)
            break;
        const double x = std::round(xOfSample(edge)) + 0.5;
        const auto edgeColumn = static_cast<long long>(std::floor(x));
        if (edgeColumn != column) {
            flush();
            column = edgeColumn;
            levelBefore = level;
            firstX = x;
        }
        level = !level;
        ++transitions;
    }
    flush();
    points << QPointF(xEnd, y(level));
    // A mark that runs past the right side or to the recording's end is still open here.
    if (level)
        addFill(highFrom, xEnd);

    for (const QRectF &rect : fills)
        painter.fillRect(rect, fill);
    painter.setPen(QPen(line, 1));
    painter.drawPolyline(points);
    // The low line is the time axis of the lane: drawn faintly across the whole recording.
    painter.setPen(QPen(QColor(line.red(), line.green(), line.blue(), 60), 1, Qt::DotLine));
    painter.drawLine(QPointF(xBegin, yLow), QPointF(xEnd, yLow));
}

void WaveformWidget::drawAxis(QPainter &painter) const
{
    const QRect plot = plotRect();
    const int axisY = plot.bottom() + 1;
    const QColor text = palette().color(QPalette::Text);
    painter.setPen(text);
    painter.drawLine(plot.left(), axisY, plot.right(), axisY);
    if (m_content.totalSamples == 0)
        return;
    // At 20 µs per pixel, 90 pixels are 1800 µs, so the step is 2000 µs and ticks stand 100 pixels
    // apart. A start of 3000 µs puts the first tick at 4000.
    const double step = niceStep(m_usPerPixel * kMinTickSpacingPx);
    const double first = std::ceil(m_startUs / step) * step;
    const double last = std::min(m_startUs + visibleSpanUs(), totalUs());
    const QFontMetrics metrics = painter.fontMetrics();
    // The margin keeps a tick that falls on the end even after rounding from the repeated
    // additions.
    for (double tick = first; tick <= last + step * 1e-9; tick += step) {
        const double x = std::round(xOfTime(tick)) + 0.5;
        painter.drawLine(QPointF(x, axisY), QPointF(x, axisY + 5));
        const QString label = tickText(tick, step);
        const int width = metrics.horizontalAdvance(label);
        // Labels are centred on their tick but held inside the widget: at x = 12.5 a label 40
        // pixels wide would begin at -7.5 and is moved to 0.
        const double left = std::clamp(x - width / 2.0, 0.0, double(this->width() - width));
        painter.drawText(QPointF(left, axisY + 6 + metrics.ascent()), label);
    }
}
