#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

// Reads command lines from standard input without blocking the event loop.
// At the end of input it falls silent; the simulator keeps running (it is
// often started with no input at all).
class StdinConsole : public QObject {
    Q_OBJECT
public:
    explicit StdinConsole(int fd = 0, QObject* parent = nullptr);

signals:
    void lineEntered(const QString& line);

private:
    void onReadable();

    int m_fd;
    QByteArray m_buffer;
    QSocketNotifier m_notifier;
};
