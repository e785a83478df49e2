#pragma once

#include "signal_view/button_recording.h"

#include "brelo/signal/signal_report.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QStackedWidget;
class QToolButton;
class WaveformWidget;

// A window that shows one button's recorded signal: the waveform over time in
// µs, its frames, the decoded protocol, carrier and sample period. It reads
// the signal file and its timing file and nothing else; it never touches the
// port, never disables another window and knows no other window: it is
// handed the recording to show.
//
// One window per recording: asking again for a recording already shown reads
// it again and raises that window. Each window is freed when closed.
class SignalView : public QWidget
{
    Q_OBJECT

public:
    // Opens (or raises and reloads) the view of `recording`.
    static SignalView *showRecording(const ButtonRecording &recording);
    // Views now open, oldest first.
    static QList<SignalView *> openViews();
    static void closeAll();

    explicit SignalView(const ButtonRecording &recording);
    ~SignalView() override;

    const ButtonRecording &recording() const { return m_recording; }

    // Reads the recording again with its own period (timing file or estimate).
    void reload();
    // Reads the recording again as sampled every `periodUs` microseconds.
    void useSamplePeriod(double periodUs);

    // The inspection shown; nullopt when there is no recording to show.
    const std::optional<brelo::signal::Inspection> &inspection() const { return m_inspection; }

    // Controls, for tests and screenshots.
    QLabel *codeLabel() const { return m_codeLabel; }
    QLabel *detailsLabel() const { return m_detailsLabel; }
    QLabel *periodNoteLabel() const { return m_periodNote; }
    QLabel *messageLabel() const { return m_message; }
    QDoubleSpinBox *periodBox() const { return m_periodBox; }
    WaveformWidget *waveform() const { return m_waveform; }
    QScrollBar *scrollBar() const { return m_scroll; }
    QToolButton *zoomInButton() const { return m_zoomIn; }
    QToolButton *zoomOutButton() const { return m_zoomOut; }
    QToolButton *fitButton() const { return m_fit; }
    QCheckBox *rawBox() const { return m_rawBox; }
    // True while the view shows a waveform, false while it shows a message.
    bool showsSignal() const;

private:
    void createHeader(QWidget *page);
    void createWaveformArea(QWidget *page);
    void createFooter();
    void load(std::optional<double> givenPeriodUs);
    void showMessage(const QString &text);
    void showInspection();
    void syncScrollBar();
    void updateSpanLabel();

    ButtonRecording m_recording;
    std::optional<brelo::signal::Inspection> m_inspection;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_signalPage = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_codeLabel = nullptr;
    QLabel *m_detailsLabel = nullptr;
    QDoubleSpinBox *m_periodBox = nullptr;
    QLabel *m_periodNote = nullptr;
    QToolButton *m_zoomOut = nullptr;
    QToolButton *m_zoomIn = nullptr;
    QToolButton *m_fit = nullptr;
    QCheckBox *m_rawBox = nullptr;
    QLabel *m_spanLabel = nullptr;
    WaveformWidget *m_waveform = nullptr;
    QScrollBar *m_scroll = nullptr;
    QLabel *m_hoverLabel = nullptr;
    QLabel *m_pathLabel = nullptr;
    QPushButton *m_reload = nullptr;
    bool m_syncing = false;
};
