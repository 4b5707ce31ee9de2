/*
 * Forwards Unix signals into the event loop through a socket pair. The handler writes the signal
 * number as one byte to one end. A socket notifier watches the other end, and onReadable emits
 * unixSignal for each byte. One file-scope descriptor links the handler to the single active
 * watcher, so a second watcher stays inert and its watch() returns false.
 */
#include "UnixSignalWatcher.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Set by the constructor and cleared by the destructor, and read by the handler. -1 means no
// watcher, and the handler then drops the signal.
volatile sig_atomic_t g_writeFd = -1;

} // namespace

UnixSignalWatcher::UnixSignalWatcher(QObject* parent)
    : QObject(parent)
{
    if (g_writeFd != -1) {
        qWarning().noquote().nospace() << "[UnixSignalWatcher] WARN: Another watcher is active, signals stay with it";
        return;
    }
    // Both ends are non-blocking: with a full buffer the handler's write fails instead of hanging,
    // and the read loop stops once the socket is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_fds) != 0) {
        qWarning().noquote().nospace() << "[UnixSignalWatcher] WARN: Cannot create signal pipe : "
                                       << std::strerror(errno);
        m_fds[0] = m_fds[1] = -1;
        return;
    }
    g_writeFd = m_fds[1];
    m_notifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::onReadable);
}

UnixSignalWatcher::~UnixSignalWatcher()
{
    for (int signum : qAsConst(m_watched))
        std::signal(signum, SIG_DFL);
    if (m_fds[1] != -1) {
        g_writeFd = -1;
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
}

bool UnixSignalWatcher::watch(int signum)
{
    if (m_fds[1] == -1)
        return false;
    struct sigaction action {};
    action.sa_handler = &UnixSignalWatcher::handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(signum, &action, nullptr) != 0) {
        qWarning().noquote().nospace() << "[UnixSignalWatcher] WARN: Cannot watch signal " << signum << " : "
                                       << std::strerror(errno);
        return false;
    }
    m_watched.append(signum);
    return true;
}

void UnixSignalWatcher::handler(int signum)
{
    // errno is restored because write may change it while the interrupted code sits between a call
    // and its errno check.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signum);
    if (g_writeFd != -1) {
        // Nothing useful can be done inside a handler when the pipe is full.
        const ssize_t written = ::write(g_writeFd, &byte, 1);
        (void)written;
    }
    errno = savedErrno;
}

void UnixSignalWatcher::onReadable()
{
    unsigned char byte = 0;
    // Reads until the socket is empty, so several signals that arrive before the notifier fires
    // are each emitted, in order.
    while (::read(m_fds[0], &byte, 1) == 1) {
        qInfo().noquote().nospace() << "[UnixSignalWatcher] Received signal " << int(byte) << " (" << strsignal(byte)
                                    << ")";
        emit unixSignal(int(byte));
    }
}
