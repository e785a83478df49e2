#include "main/press_and_hold.h"

#include <QAbstractButton>

PressAndHold::PressAndHold(QAbstractButton *button, std::function<void()> click, std::function<bool()> hold,
                           std::function<void()> release)
    : QObject(button), m_button(button), m_click(std::move(click)), m_hold(std::move(hold)),
      m_release(std::move(release))
{
    m_delay.setSingleShot(true);
    connect(&m_delay, &QTimer::timeout, this, &PressAndHold::holdDelayPassed);
    connect(button, &QAbstractButton::pressed, this, &PressAndHold::pressed);
    connect(button, &QAbstractButton::released, this, &PressAndHold::released);
    connect(button, &QAbstractButton::clicked, this, &PressAndHold::clicked);
}

void PressAndHold::pressed()
{
    m_held = false;
    // Pressing it again while its own hold still ends is not a new press.
    if (!m_holding)
        m_delay.start(m_button->autoRepeatDelay());
}

void PressAndHold::released()
{
    m_delay.stop();
    if (m_holding)
        m_release();
}

void PressAndHold::clicked()
{
    if (m_held) {
        m_held = false;
        return;
    }
    m_click();
}

void PressAndHold::holdDelayPassed()
{
    if (!m_button->isDown())
        return;
    // Set first: the release, and the click that comes with it, arrive while
    // the hold runs.
    m_held = true;
    m_holding = true;
    const bool held = m_hold();
    m_holding = false;
    if (!held)
        m_held = false;
}
