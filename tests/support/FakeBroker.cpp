/*
 * Listens on a free loopback port and records every accepted socket. Unless silent, it answers
 * each chunk a client sends with four fixed bytes whose last byte is the configured code.
 */
#include "FakeBroker.h"

FakeBroker::FakeBroker(int connackCode, QObject *parent) : QTcpServer(parent), m_connackCode(connackCode)
{
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = nextPendingConnection()) {
            m_connections.append(socket);
            if (m_connackCode == Silent)
                continue;
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                socket->readAll();
                socket->write(QByteArray("\x20\x02\x00", 3) + char(m_connackCode));
            });
        }
    });
}
