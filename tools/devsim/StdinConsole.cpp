#include "StdinConsole.h"

#include <QDebug>

#include <cerrno>
#include <unistd.h>

StdinConsole::StdinConsole(int fd, QObject* parent)
    : QObject(parent), m_fd(fd), m_notifier(fd, QSocketNotifier::Read)
{
    connect(&m_notifier, &QSocketNotifier::activated, this, &StdinConsole::onReadable);
}

void StdinConsole::onReadable()
{
    char chunk[4096];
    const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        m_notifier.setEnabled(false);
        if (!m_buffer.trimmed().isEmpty())
            emit lineEntered(QString::fromUtf8(m_buffer));
        m_buffer.clear();
        qInfo().noquote().nospace() << "[Sim] End of console input; control topic only from now on";
        return;
    }
    m_buffer.append(chunk, int(n));
    int end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        emit lineEntered(QString::fromUtf8(line).trimmed());
    }
}
