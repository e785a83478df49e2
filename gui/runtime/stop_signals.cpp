/*
 * Carries stop signals from a signal handler to the event loop through a non-blocking pipe. The
 * descriptors and previous handlers are at file scope because the handler receives only a number.
 * The constructor makes the pipe, installs the handlers and then adds the notifier; the destructor
 * restores the handlers before it closes the pipe.
 */
#include "runtime/stop_signals.h"

#include <QSocketNotifier>

#include <array>
#include <utility>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array kStopSignals{SIGTERM, SIGHUP, SIGINT};

// The pipe's ends; -1 while no instance lives. Read by the handler.
volatile sig_atomic_t g_writeEnd = -1;
int g_readEnd = -1;
// Entry i belongs to kStopSignals[i]; the destructor relies on that order.
struct sigaction g_previous[kStopSignals.size()];

// Runs in the middle of arbitrary code, so it may use only async-signal-safe calls such as
// write(), and no Qt.
extern "C" void onStopSignal(int number)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing to do when the pipe is full: a stop is already pending.
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

StopSignals::StopSignals(std::function<void(int)> onStop, QObject *parent)
    : QObject(parent), m_onStop(std::move(onStop))
{
    // A second instance gets no notifier, so it stays inactive and its destructor touches nothing.
    if (g_readEnd >= 0)
        return;
    int ends[2];
    // Close-on-exec: the tools this program starts must not hold the pipe.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // Both ends must be set before the handlers are installed, as a signal may arrive at once.
    g_readEnd = ends[0];
    g_writeEnd = ends[1];

    struct sigaction action
    {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kStopSignals.size(); ++i)
        ::sigaction(kStopSignals[i], &action, &g_previous[i]);

    m_notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readPending);
}

StopSignals::~StopSignals()
{
    if (!m_notifier)
        return;
    // Handlers go first; otherwise a late signal would write to a closed descriptor.
    for (size_t i = 0; i < kStopSignals.size(); ++i)
        ::sigaction(kStopSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_readEnd);
    ::close(g_writeEnd);
    g_readEnd = -1;
    g_writeEnd = -1;
}

void StopSignals::readPending()
{
    // Takes up to 16 signals at a time; if more are waiting, the notifier fires again. A failed
    // read gives -1 and the loop is skipped.
    unsigned char numbers[16];
    const ssize_t got = ::read(g_readEnd, numbers, sizeof numbers);
    for (ssize_t i = 0; i < got; ++i) {
        if (m_onStop)
            m_onStop(numbers[i]);
    }
}
