/*
 * Runs the windows that show recorded signals and keeps a process-wide list of those still open. A
 * request either finds the window already showing that recording or builds a new one; both ways
 * lead to load(), which checks the path, has the file inspected and then fills either the message
 * page or the signal page. The waveform announces changes of its visible range, from which the
 * scroll bar and span label are set; the scroll bar in turn moves the waveform, and m_syncing
 * keeps the two from chasing each other. The constructor must build the widgets before the first
 * reload().
 */
#include "signal_view/signal_view.h"

#include "signal_view/signal_text.h"
#include "signal_view/waveform_content.h"
#include "signal_view/waveform_widget.h"

#include "brelo/signal/signal_file.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <system_error>

namespace sig = brelo::signal;

namespace {

constexpr int kPeriodDecimals = 3;
constexpr QSize kInitialSize(920, 460);

// Entries stand in the order the windows were built. A QPointer turns null when its window is
// destroyed, so readers must skip null entries.
QList<QPointer<SignalView>> &views()
{
    static QList<QPointer<SignalView>> list;
    return list;
}

// A path on either side decides alone: two recordings with the same path match whatever their
// captions, and one with a path never matches one without. Button slots are compared only when
// both lack a path.
bool sameRecording(const ButtonRecording &a, const ButtonRecording &b)
{
    if (a.path || b.path)
        return a.path == b.path;
    return a.buttonSlot == b.buttonSlot;
}

// As the player sees it: a folder in the recording's place is no recording.
bool isRecorded(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

QString titleOf(const ButtonRecording &recording)
{
    const QString button = recording.buttonCaption.isEmpty() ? QStringLiteral("Button %1").arg(recording.buttonSlot)
                                                             : recording.buttonCaption;
    if (recording.remoteCaption.isEmpty())
        return QStringLiteral("Signal of %1").arg(button);
    // Both captions go in with one arg() call, so a %1 or %2 inside a caption is left as it is.
    return QStringLiteral("Signal of %1 on %2").arg(button, recording.remoteCaption);
}

// The result is rich text for m_periodNote, so plain text put into it must be escaped first.
QString periodNoteText(const sig::LoadedSignal &signal)
{
    switch (signal.period.source) {
    case sig::PeriodSource::Measured:
        return QStringLiteral("measured by the recorder: the times are true.");
    case sig::PeriodSource::Given:
        return QStringLiteral("<b>Times are estimates</b>: the period is the one typed here. "
                              "Reload reads the recording with its own period again.");
    case sig::PeriodSource::Assumed:
        break;
    }
    return QStringLiteral("<b>Times are estimates</b> (%1): %2 µs per sample is assumed. "
                          "Type the sample period of your device here to read the right times; "
                          "a newer recording's .timing file shows it.")
        .arg(QString::fromStdString(signal.periodNote).toHtmlEscaped())
        .arg(signal.period.microseconds);
}

QString detailsText(const sig::Inspection &inspection)
{
    const sig::Analysis &analysis = inspection.analysis;
    const double period = inspection.signal.period.microseconds;
    // Lengths are counted in samples and become µs by multiplying with the period: 20000 samples
    // at 25 µs are 500000 µs.
    const double recordingUs = static_cast<double>(analysis.totalSamples) * period;
    if (analysis.durations.empty()) {
        return QStringLiteral("%1 samples, %2, and no IR in any of them.")
            .arg(analysis.totalSamples)
            .arg(durationText(recordingUs));
    }
    // The runs are 32-bit numbers; their sum is kept in 64 bits so that a long recording does not
    // wrap it. Silence before the first and after the last mark is held in fields of its own and
    // is not part of this sum.
    std::uint64_t signalSamples = 0;
    for (std::uint32_t duration : analysis.durations)
        signalSamples += duration;
    const std::size_t frames = analysis.frames.size();
    const std::size_t marks = analysis.markCount();
    QString text = QStringLiteral("%1 %2, %3 %4, %5 from the first mark to the end of the last (recording %6); %7")
                       .arg(frames)
                       .arg(frames == 1 ? QStringLiteral("frame") : QStringLiteral("frames"))
                       .arg(marks)
                       .arg(marks == 1 ? QStringLiteral("mark") : QStringLiteral("marks"))
                       .arg(durationText(static_cast<double>(signalSamples) * period))
                       .arg(durationText(recordingUs))
                       .arg(carrierText(analysis.carrier));
    if (analysis.glitchesRemoved == 1)
        text += QStringLiteral("; 1 noise spike or dropout ignored");
    else if (analysis.glitchesRemoved > 1)
        text += QStringLiteral("; %1 noise spikes or dropouts ignored").arg(analysis.glitchesRemoved);
    return text + QLatin1Char('.');
}

QToolButton *toolButton(const QString &text, const QString &tip, const QKeySequence &keys, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(QStringLiteral("%1 (%2)").arg(tip, keys.toString(QKeySequence::NativeText)));
    // setText() on a Qt button replaces its shortcut, so the shortcut has to be set after the
    // text.
    button->setShortcut(keys);
    button->setAutoRaise(false);
    button->setMinimumWidth(36);
    return button;
}

} // namespace

// The returned window owns itself: closing it deletes it, so a caller that keeps the pointer needs
// a QPointer. Must run after the QApplication exists, since the quit handler is tied to qApp.
SignalView *SignalView::showRecording(const ButtonRecording &recording)
{
    static bool closesAtQuit = false;
    if (!closesAtQuit) {
        // The views are nobody's children: the end of the program closes them.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, &SignalView::closeAll);
        closesAtQuit = true;
    }
    SignalView *view = nullptr;
    for (const QPointer<SignalView> &open : views()) {
        if (open && sameRecording(open->recording(), recording)) {
            view = open.data();
            // The path may match while captions have changed, so the stored recording and the
            // title are renewed before reloading. The reload also drops a sample period typed into
            // this window.
            view->m_recording = recording;
            view->setWindowTitle(titleOf(recording));
            view->reload();
            break;
        }
    }
    if (!view)
        view = new SignalView(recording);
    view->show();
    view->raise();
    view->activateWindow();
    return view;
}

QList<SignalView *> SignalView::openViews()
{
    QList<SignalView *> list;
    for (const QPointer<SignalView> &view : views()) {
        if (view)
            list.append(view.data());
    }
    return list;
}

void SignalView::closeAll()
{
    // Deleting a window takes its entry out of views(), so the loop runs over a copy and not over
    // the list that shrinks under it.
    const QList<SignalView *> open = openViews();
    for (SignalView *view : open)
        delete view;
}

SignalView::SignalView(const ButtonRecording &recording) : m_recording(recording)
{
    // Since close() deletes the window, it must be created with new and not on the stack.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(titleOf(recording));
    setWindowIcon(QApplication::windowIcon());

    m_pages = new QStackedWidget(this);
    m_signalPage = new QWidget(m_pages);
    auto *signalLayout = new QVBoxLayout(m_signalPage);
    signalLayout->setContentsMargins(0, 0, 0, 0);
    // Both builders append to signalLayout through page->layout(), so the layout must already be
    // installed, and the header comes first to sit above the waveform.
    createHeader(m_signalPage);
    createWaveformArea(m_signalPage);
    m_pages->addWidget(m_signalPage);

    m_message = new QLabel(m_pages);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont messageFont = m_message->font();
    messageFont.setPointSizeF(messageFont.pointSizeF() * 1.2);
    m_message->setFont(messageFont);
    m_pages->addWidget(m_message);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    createFooter();

    resize(kInitialSize);
    m_waveform->setFocus();
    views().append(this);
    // Comes last because load() writes to the footer's path label, the message label and the
    // waveform, which must exist by then.
    reload();
}

SignalView::~SignalView()
{
    // The QPointer to this view is cleared only by the base class destructors, which run after
    // this body, so comparing with `this` still finds it. The second pass drops entries that are
    // already null.
    views().removeAll(QPointer<SignalView>(this));
    views().removeIf([](const QPointer<SignalView> &view) { return view.isNull(); });
}

void SignalView::createHeader(QWidget *page)
{
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    m_codeLabel = new QLabel(page);
    QFont codeFont = m_codeLabel->font();
    codeFont.setBold(true);
    codeFont.setPointSizeF(codeFont.pointSizeF() * 1.2);
    m_codeLabel->setFont(codeFont);
    m_codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_codeLabel->setWordWrap(true);
    layout->addWidget(m_codeLabel);

    m_detailsLabel = new QLabel(page);
    m_detailsLabel->setWordWrap(true);
    m_detailsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_detailsLabel);

    auto *periodRow = new QHBoxLayout;
    auto *periodCaption = new QLabel(QStringLiteral("Sample &period:"), page);
    m_periodBox = new QDoubleSpinBox(page);
    m_periodBox->setRange(sig::kMinSamplePeriodUs, sig::kMaxSamplePeriodUs);
    m_periodBox->setDecimals(kPeriodDecimals);
    m_periodBox->setSingleStep(0.1);
    m_periodBox->setSuffix(QStringLiteral(" µs"));
    // Every change reads the file again: only a finished entry counts.
    m_periodBox->setKeyboardTracking(false);
    m_periodBox->setToolTip(QStringLiteral("Time between two samples of this recording"));
    periodCaption->setBuddy(m_periodBox);
    m_periodNote = new QLabel(page);
    m_periodNote->setWordWrap(true);
    m_periodNote->setTextFormat(Qt::RichText);
    periodRow->addWidget(periodCaption);
    periodRow->addWidget(m_periodBox);
    periodRow->addWidget(m_periodNote, 1);
    layout->addLayout(periodRow);
    // Connected after the range is set: setRange() may move the value into the range and emit
    // valueChanged, which would call load() while the waveform and the footer do not exist yet.
    connect(m_periodBox, &QDoubleSpinBox::valueChanged, this, &SignalView::useSamplePeriod);
}

void SignalView::createWaveformArea(QWidget *page)
{
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    auto *tools = new QHBoxLayout;
    m_zoomOut = toolButton(QStringLiteral("−"), QStringLiteral("Zoom out"), QKeySequence::ZoomOut, page);
    m_zoomIn = toolButton(QStringLiteral("+"), QStringLiteral("Zoom in"), QKeySequence::ZoomIn, page);
    m_fit = toolButton(QStringLiteral("Fit"), QStringLiteral("Show the whole recording"),
                       QKeySequence(Qt::CTRL | Qt::Key_0), page);
    m_rawBox = new QCheckBox(QStringLiteral("Show the samples as &recorded"), page);
    m_rawBox->setToolTip(QStringLiteral("A second trace with every sample: carrier pulses and noise included"));
    m_spanLabel = new QLabel(page);
    m_spanLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tools->addWidget(m_zoomOut);
    tools->addWidget(m_zoomIn);
    tools->addWidget(m_fit);
    tools->addSpacing(12);
    tools->addWidget(m_rawBox);
    tools->addStretch(1);
    tools->addWidget(m_spanLabel);
    layout->addLayout(tools);

    m_waveform = new WaveformWidget(page);
    m_waveform->setToolTip(QStringLiteral("Ctrl + wheel zooms, the wheel or dragging scrolls"));
    layout->addWidget(m_waveform, 1);
    m_scroll = new QScrollBar(Qt::Horizontal, page);
    layout->addWidget(m_scroll);
    m_hoverLabel = new QLabel(page);
    m_hoverLabel->setText(QStringLiteral(" "));
    layout->addWidget(m_hoverLabel);

    connect(m_zoomIn, &QToolButton::clicked, m_waveform, &WaveformWidget::zoomIn);
    connect(m_zoomOut, &QToolButton::clicked, m_waveform, &WaveformWidget::zoomOut);
    connect(m_fit, &QToolButton::clicked, m_waveform, &WaveformWidget::fit);
    connect(m_rawBox, &QCheckBox::toggled, m_waveform, &WaveformWidget::setRawShown);
    connect(m_waveform, &WaveformWidget::viewChanged, this, [this] {
        syncScrollBar();
        updateSpanLabel();
    });
    connect(m_waveform, &WaveformWidget::hoverTextChanged, this, [this](const QString &text) {
        // A blank keeps the label's height while the pointer is elsewhere.
        m_hoverLabel->setText(text.isEmpty() ? QStringLiteral(" ") : text);
    });
    connect(m_scroll, &QScrollBar::valueChanged, this, [this](int value) {
        // One scroll bar unit is one pixel: value 150 at 20 µs per pixel starts the view at 3000
        // µs. While syncScrollBar() sets the bar the change is ignored; otherwise a start of 3007
        // µs, rounded to 150 pixels, would come back as 3000 and shift the view.
        if (!m_syncing)
            m_waveform->setVisibleStartUs(value * m_waveform->usPerPixel());
    });
}

void SignalView::createFooter()
{
    auto *row = new QHBoxLayout;
    m_pathLabel = new QLabel(this);
    m_pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // An ignored width hint keeps a long path from forcing the window wide; the label takes the
    // room the buttons leave.
    m_pathLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_reload = new QPushButton(QStringLiteral("Re&load"), this);
    m_reload->setToolTip(QStringLiteral("Read the recording again, with its own sample period"));
    auto *close = new QPushButton(QStringLiteral("&Close"), this);
    row->addWidget(m_pathLabel, 1);
    row->addWidget(m_reload);
    row->addWidget(close);
    static_cast<QVBoxLayout *>(layout())->addLayout(row);
    connect(m_reload, &QPushButton::clicked, this, &SignalView::reload);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

bool SignalView::showsSignal() const
{
    return m_pages->currentWidget() == m_signalPage;
}

void SignalView::reload()
{
    // Without a given period the recording is read with its own, so a typed value is forgotten.
    load(std::nullopt);
}

void SignalView::useSamplePeriod(double periodUs)
{
    if (!sig::isUsableSamplePeriod(periodUs))
        return;
    load(periodUs);
}

void SignalView::load(std::optional<double> givenPeriodUs)
{
    // Emptied first, so after each early return below inspection() is nullopt and does not
    // describe an older reading.
    m_inspection.reset();
    m_pathLabel->setText(m_recording.path.value_or(QString()));
    if (!m_recording.path || !isRecorded(*m_recording.path)) {
        const QString hint = m_recording.path ? QStringLiteral("Record it with Remotes > Record.")
                                              : QStringLiteral("Choose a remote in the Remotes menu, then record the "
                                                               "button with Remotes > Record.");
        showMessage(QStringLiteral("This button has no recording yet.\n%1").arg(hint));
        return;
    }
    const std::filesystem::path file = QFile::encodeName(*m_recording.path).toStdString();
    // Receiving the error here keeps is_regular_file() from throwing; on an error it returns false
    // and the message below appears.
    std::error_code kind;
    // Opening a pipe or a device to read would block the window, or read forever.
    if (!std::filesystem::is_regular_file(file, kind)) {
        showMessage(QStringLiteral("The recording cannot be read: %1 is not an ordinary file.\n"
                                   "Record the button again to replace it.")
                        .arg(*m_recording.path));
        return;
    }
    std::string error;
    auto inspection = sig::inspectSignalFile(file, givenPeriodUs, &error);
    if (!inspection) {
        showMessage(QStringLiteral("The recording cannot be read: %1.\nCheck that you may read the file, "
                                   "then press Reload.")
                        .arg(QString::fromStdString(error)));
        return;
    }
    m_inspection = std::move(*inspection);
    showInspection();
}

void SignalView::showMessage(const QString &text)
{
    m_message->setText(text);
    m_pages->setCurrentWidget(m_message);
    // Empty content makes the waveform emit viewChanged, so the scroll bar and span label are
    // reset too and the old recording's trace is let go.
    m_waveform->setContent(WaveformContent{});
}

void SignalView::showInspection()
{
    const sig::Inspection &inspection = *m_inspection;
    m_codeLabel->setText(inspection.analysis.durations.empty()
                             ? QStringLiteral("No IR in this recording")
                             : codeText(inspection.decode) + toggleMarkText(inspection.signal.toggle));
    m_detailsLabel->setText(detailsText(inspection));
    {
        // Without the blocker setValue() would emit valueChanged and load the recording a second
        // time, with its own period, rounded to three decimals, taken as if it had been typed. The
        // inner scope ends the blocking right after.
        const QSignalBlocker blocker(m_periodBox);
        m_periodBox->setValue(inspection.signal.period.microseconds);
    }
    const QString note = periodNoteText(inspection.signal);
    m_periodNote->setText(inspection.signal.period.isEstimate()
                              ? QStringLiteral("<span style=\"color:#9a4a00\">%1</span>").arg(note)
                              : note);
    m_waveform->setContent(waveformContentOf(inspection));
    m_pages->setCurrentWidget(m_signalPage);
}

void SignalView::syncScrollBar()
{
    // The bar works in pixels at the current zoom. With 100000 µs in all, 20 µs per pixel and a
    // plot 800 pixels wide, 16000 µs are visible and 84000 hidden: the range is 0 to 4200, the
    // page 800, the single step 80. In a fitted view nothing is hidden and the range shrinks to 0.
    const double scale = m_waveform->usPerPixel();
    const int page = m_waveform->plotWidth();
    const double hiddenUs = std::max(0.0, m_waveform->totalUs() - m_waveform->visibleSpanUs());
    // Set before setRange(), which may itself clamp the old value and emit valueChanged.
    m_syncing = true;
    m_scroll->setRange(0, static_cast<int>(std::lround(hiddenUs / scale)));
    m_scroll->setPageStep(page);
    m_scroll->setSingleStep(std::max(1, page / 10));
    m_scroll->setValue(static_cast<int>(std::lround(m_waveform->visibleStartUs() / scale)));
    m_syncing = false;
    m_zoomIn->setEnabled(m_waveform->canZoomIn());
    m_zoomOut->setEnabled(m_waveform->canZoomOut());
    m_fit->setEnabled(m_waveform->canZoomOut() || m_waveform->visibleStartUs() > 0.0);
}

void SignalView::updateSpanLabel()
{
    const double start = m_waveform->visibleStartUs();
    // A very short recording can end before the right edge of the plot, because zooming in has a
    // limit; then the recording's end is named: start 0, span 8000 and total 5000 µs give 5000.
    const double end = std::min(m_waveform->totalUs(), start + m_waveform->visibleSpanUs());
    m_spanLabel->setText(QStringLiteral("%1 to %2 of %3")
                             .arg(durationText(start), durationText(end), durationText(m_waveform->totalUs())));
}
