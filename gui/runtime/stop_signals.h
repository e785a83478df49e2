#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns the requests to end that a desktop session or a terminal sends
// (SIGTERM, SIGHUP, SIGINT) into a call on the GUI thread, so the program can
// end the way its Exit entry does: the running tool stopped, every window
// unloaded. The signal handler only writes a byte to a pipe; a socket notifier
// reads it in the event loop.
//
// One instance at a time. While it lives these three signals no longer end
// the process by themselves; its destructor restores their previous handling.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    // `onStop` runs with the signal's number, once per signal received.
    explicit StopSignals(std::function<void(int)> onStop, QObject *parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // False when the pipe or a handler could not be set up (the signals then
    // keep their previous handling).
    bool isActive() const { return m_notifier != nullptr; }

private:
    void readPending();

    std::function<void(int)> m_onStop;
    QSocketNotifier *m_notifier = nullptr;
};
