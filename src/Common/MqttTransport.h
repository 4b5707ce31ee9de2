#pragma once

#include <QObject>

class QSocketNotifier;

namespace manager {

// The socket of one connection attempt as the event loop sees it. A new
// transport is made for every attempt, because the next socket may get the
// same descriptor number while the old notifiers are still around.
class MqttTransport : public QObject {
    Q_OBJECT
public:
    MqttTransport(int socket, QObject *parent = nullptr);

    int socketDescriptor() const { return m_socket; }
    bool isOpen() const { return m_open; }

public slots:
    // Drops the connection at once, without a goodbye to the broker (so the
    // broker publishes the last will). The connection ends in Disconnected.
    void close();

signals:
    void readyRead();
    void readyWrite();
    void closeRequested();

private:
    friend class MqttConnection;
    void setWriteWanted(bool wanted);
    // The socket is gone already: stop watching it without touching it.
    void detach();

    int m_socket;
    bool m_open = true;
    QSocketNotifier *m_readNotifier;
    QSocketNotifier *m_writeNotifier;
};

} // namespace manager
