/*
 * Carries signals from the handler, where very little may be called, to the event loop through a
 * socket pair. The handler writes the signal's number as one byte; the notifier on the other end
 * then has the bytes read and a Qt signal emitted for each. The write descriptor and the saved
 * dispositions are file-level state, which a second live instance would overwrite.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Written by the handler, which may do nothing but write(2); read on the main thread.
volatile std::sig_atomic_t g_writeFd = -1;
struct sigaction g_previous[std::size(handledSignals)];

void onSignal(int number)
{
    // The write may change errno while the interrupted code has yet to read its own.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (g_writeFd >= 0)
        (void)!::write(g_writeFd, &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_fds) != 0) {
        m_fds[0] = m_fds[1] = -1;
        return; // the signals keep their usual effect
    }
    m_notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
    // Set before the handlers are installed, so the first signal already finds it.
    g_writeFd = m_fds[0];
    for (std::size_t i = 0; i < std::size(handledSignals); ++i) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(handledSignals[i], &action, &g_previous[i]);
    }
}

TerminationSignals::~TerminationSignals()
{
    if (m_fds[0] < 0)
        return;
    // The handlers go before the descriptors close, or a late signal could write to a closed one.
    for (std::size_t i = 0; i < std::size(handledSignals); ++i)
        ::sigaction(handledSignals[i], &g_previous[i], nullptr);
    g_writeFd = -1;
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

void TerminationSignals::readPending()
{
    unsigned char bytes[16];
    ssize_t count;
    // The socket does not block, so the loop ends once it is empty. SIGINT then SIGTERM waiting
    // together arrive as bytes 2 and 15 and give two emissions.
    while ((count = ::read(m_fds[1], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < count; ++i)
            emit terminationRequested(int(bytes[i]));
}
