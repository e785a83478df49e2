#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QAbstractButton;

// Tells a click from a held press on a button. A press released before the
// hold delay (the button's autoRepeatDelay(): the platform's auto-repeat
// delay) is a click and runs `click`, as the button's clicked signal did. A
// press kept past it runs `hold`, which returns once the hold has ended, true,
// or at once, false, when it would not hold (the press then stays a click);
// the button's release (the mouse released or leaving it, Space released, the
// focus lost with the window) runs `release` meanwhile, and a press that held
// clicks nothing. Space held on the focused button does the same as the mouse.
// Owned by the button.
class PressAndHold : public QObject
{
    Q_OBJECT

public:
    PressAndHold(QAbstractButton *button, std::function<void()> click, std::function<bool()> hold,
                 std::function<void()> release);

private:
    void pressed();
    void released();
    void clicked();
    void holdDelayPassed();

    QAbstractButton *m_button;
    std::function<void()> m_click;
    std::function<bool()> m_hold;
    std::function<void()> m_release;
    QTimer m_delay;
    bool m_held = false;    // this press became a hold: its click is no click
    bool m_holding = false; // the hold runs
};
