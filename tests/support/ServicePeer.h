#pragma once

#include "MqttConnection.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

// A device service played by the test: its own connection to the broker,
// a record of everything it receives, publishing, and answers to calls
// (a request on "<operation>/request/<id>" is answered on
// "<operation>/response/<id>").
//
//     ServicePeer peer(broker.port());
//     QVERIFY(peer.connectToBroker());
//     peer.serve("quvo/dispenser/issue", [](const QString &, const QByteArray &) {
//         return ServicePeer::Reply::answer(R"({"completed": true})", 50);
//     });
//     QVERIFY(peer.subscribe("quvo/ui/#"));
//     QVERIFY(peer.waitForMessages("quvo/ui/status"));
//     QCOMPARE(peer.messagesOn("quvo/ui/status").last().payload, ...);
//
// Every wait runs the event loop and gives up after msec.
class ServicePeer : public QObject {
    Q_OBJECT
public:
    struct Message {
        QString topic;
        QByteArray payload;
        bool retain = false;
        int qos = 0;
    };

    // What the peer does with one request.
    struct Reply {
        bool silent = false;
        QByteArray payload;
        int delayMillis = 0;
        int copies = 1;

        // Publish payload on the response topic after delayMillis, copies times.
        static Reply answer(const QByteArray &payload, int delayMillis = 0, int copies = 1);
        static Reply silence();
    };
    // Called with the call identifier and the request payload.
    using Handler = std::function<Reply(const QString &id, const QByteArray &request)>;

    explicit ServicePeer(quint16 port, const QString &clientId = QString(), QObject *parent = nullptr);

    bool connectToBroker(int msec = 5000);
    void disconnectFromBroker();
    bool isConnected() const;

    // Returns once the broker has granted the subscription.
    bool subscribe(const QString &filter, quint8 qos = 0, int msec = 5000);
    // QoS 1 and 2 return once the broker has acknowledged.
    bool publish(const QString &topic, const QByteArray &payload, quint8 qos = 0, bool retain = false,
                 int msec = 5000);
    // Answers calls of one operation from now on; a later serve() of the
    // same operation replaces the handler.
    bool serve(const QString &operation, Handler handler, int msec = 5000);

    QList<Message> messages() const { return m_messages; }
    QList<Message> messagesOn(const QString &topic) const;
    // True once at least count messages have arrived on topic (since the last clear()).
    bool waitForMessages(const QString &topic, int count = 1, int msec = 5000);
    void clear() { m_messages.clear(); }
    // Requests seen per operation, answered or not.
    int requestCount(const QString &operation) const { return m_requestCounts.value(operation); }

    manager::MqttConnection &connection() { return m_connection; }

private:
    void onMessage(const manager::MqttMessage &message);

    manager::MqttConnection m_connection;
    QList<Message> m_messages;
    QMap<QString, Handler> m_handlers;
    QMap<QString, int> m_requestCounts;
};
