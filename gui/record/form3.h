#pragma once

#include "runtime/single_form.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QTimer;

// "Waiting for User Input": shown while rxbeam records one signal into the
// path in Text1. Half a second after it loads (Timer1) it runs the recorder
// and waits for it, then unloads itself. The Record Signal dialog takes no
// input while this dialog is loaded.
//
// Its close control ends a running recorder: rxbeam replaces the signal file
// only when it has received a signal, so the old file stays as it was.
//
// A capture that ends by itself without writing the file says why, in a
// message box over the Record Signal dialog: "No signal was recorded: " and
// the cause. One the user closed, or the program's end, stays silent. One
// that stored a signal hands it to the Record Signal dialog, which says what
// it learned.
class Form3 : public QWidget, public SingleForm<Form3>
{
    Q_OBJECT

public:
    static constexpr int kStartDelayMs = 500;

    Form3();

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Text1 = nullptr; // hidden: the signal path to record
    QTimer *Timer1 = nullptr;   // starts the capture, once

    void Form_Load();
    void Form_Unload();

    // True from the moment the recorder is started until it has ended.
    bool capturing() const { return m_capturing; }

public slots:
    void Timer1_Timer();

private:
    bool m_capturing = false;
};
