#pragma once

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A loopback TCP server that plays a broken broker: it accepts connections
// and either never says a word (Silent) or refuses every connection with the
// given CONNACK return code (1 to 5).
//
//     FakeBroker refuser(5);                 // "not authorized"
//     client.setPort(refuser.port());
class FakeBroker : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int Silent = -1;

    explicit FakeBroker(int connackCode = Silent, QObject *parent = nullptr);

    quint16 port() const { return serverPort(); }
    // Every connection accepted so far (null once the socket is gone).
    QList<QPointer<QTcpSocket>> connections() const { return m_connections; }

private:
    int m_connackCode;
    QList<QPointer<QTcpSocket>> m_connections;
};
