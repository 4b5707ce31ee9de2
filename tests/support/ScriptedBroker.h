#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

// A loopback MQTT 3.1.1 broker played by the test, for what a real broker
// does too fast to watch: it records every packet its clients send, in order,
// and answers subscriptions as told (grant, hold back until released, refuse).
// It routes nothing; the test sends messages to the clients itself.
//
//     ScriptedBroker broker;
//     broker.answer("quvo/rfid/#", ScriptedBroker::Hold);
//     client.setPort(broker.port()); client.connect();
//     QVERIFY(broker.waitForPacket(ScriptedBroker::Subscribe, "quvo/rfid/#"));
//     broker.release();                     // the held SUBACKs go out
class ScriptedBroker : public QTcpServer {
    Q_OBJECT
public:
    enum PacketType { Connect = 1, Publish = 3, Subscribe = 8, Unsubscribe = 10, PingRequest = 12, Disconnect = 14 };
    enum Answer { Grant, Hold, Refuse };

    struct Packet {
        int type = 0;
        QString topic;        // of a PUBLISH, or the filter of a (UN)SUBSCRIBE
        QByteArray payload;
        int qos = 0;
        bool retain = false;
    };

    explicit ScriptedBroker(QObject* parent = nullptr);

    quint16 port() const { return serverPort(); }
    // How SUBSCRIBE requests for this exact filter are answered from now on.
    void answer(const QString& filter, Answer how) { m_answers[filter] = how; }
    // Grants every subscription held back so far.
    void release();

    QList<Packet> packets() const { return m_packets; }
    // Index of the first packet of that type (and topic, if given) from index from on, or -1.
    int indexOf(int type, const QString& topic = QString(), int from = 0) const;
    bool waitForPacket(int type, const QString& topic = QString(), int msec = 5000) const;
    // Sends a PUBLISH (QoS 0) to every connected client.
    void publish(const QString& topic, const QByteArray& payload, bool retain = false);
    void clear() { m_packets.clear(); }

private:
    void onReadable(QTcpSocket* socket);
    void handle(QTcpSocket* socket, quint8 header, const QByteArray& body);

    struct Held {
        QPointer<QTcpSocket> socket;
        QByteArray packetId;
        int qos;
    };
    QMap<QString, Answer> m_answers;
    QList<Held> m_held;
    QList<Packet> m_packets;
    QList<QPointer<QTcpSocket>> m_clients;
    QMap<QTcpSocket*, QByteArray> m_buffers;
};
