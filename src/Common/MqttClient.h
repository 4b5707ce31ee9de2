#pragma once

#include "Deferred.h"
#include "MqttConnection.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <utility>
#include <vector>

namespace manager {

// The program's one connection to the local broker. Settings are held until
// the next connect(); once started it reconnects for ever, replays every
// subscription ever asked for on each connection, and broadcasts every
// incoming message through received().
class MqttClient : public QObject {
    Q_OBJECT
public:
    explicit MqttClient(QObject *parent = nullptr);
    ~MqttClient() override;

    void setHostname(const QString &hostname) { this->hostname = hostname; }
    void setPort(quint32 port) { this->port = port; }
    void setUsername(const QString &username) { this->username = username; }
    void setPassword(const QString &password) { this->password = password; }
    // Both the connect timeout and the pause before the next attempt.
    void setRetryMillis(int millis) { retryMillis = millis; }
    void setEncrypted(bool encrypted) { this->encrypted = encrypted; }
    void setCleanSession(bool cleanSession) { this->cleanSession = cleanSession; }
    void setClientId(const QString &clientId) { this->clientId = clientId; }
    void setKeepAlive(quint8 seconds) { keepAlive = seconds; }
    void setWillMessage(const QByteArray &message) { willMessage = message; }
    void setWillQoS(quint8 qos) { willQos = qos; }
    void setWillRetain(bool retain) { willRetain = retain; }
    void setWillTopic(const QString &topic) { willTopic = topic; }

    // The underlying connection, for diagnostics; null before the first connect().
    const MqttConnection *connection() const { return client.get(); }
    // Waits (and calls) whose timer still exists, for diagnostics.
    int pendingWaits() const { return waitTimers; }

public slots:
    void connect();
    void disconnect();
    void subscribe(const QString &topic, uchar qos = 0);
    bool publish(const QByteArray &data, const QString &topic, uchar qos = 0, bool retain = false);
    // A call: the request goes out as compact JSON on topic + "/request/" + rpcId
    // and the answer is awaited on topic + "/response/" + rpcId. Resolves with
    // the answer object; rejects with "Not connected", "Subscription failed",
    // "Timeout" or "Invalid response".
    Deferred<QJsonValue> executeRpc(const QString &topic, const QString &rpcId, const QJsonObject &request,
                                    int msec = 3000);
    // The next message on one exact topic, as a JSON object (an empty payload
    // counts as {}). msec 0 waits without a time limit.
    Deferred<QJsonValue> waitTopic(const QString &topic, int msec = 3000);

signals:
    void connected();
    void disconnected();
    void received(QByteArray data, QByteArray from);
    void error(QString error);

private slots:
    void onConnected();
    void onDisconnected();
    void onStateChanged(manager::MqttConnection::ClientState state);
    void onTimeout();
    void onReconnect();
    void onReceived(const QByteArray &message, const QString &topic);
    void onError(manager::MqttConnection::ClientError error);

private:
    void doSubscribe(const QString &filter, int qos);
    // Gives up one wait's share of its topic's subscription.
    void releaseWait(const QString &topic);

    std::unique_ptr<MqttConnection> client;
    std::unique_ptr<QTimer> connectionTimer;
    std::vector<std::pair<QString, int>> subsTopics;
    QString hostname = QStringLiteral("127.0.0.1");
    quint32 port = 1883;
    QString username;
    QString password;
    int retryMillis = 3000;
    bool encrypted = false;
    bool cleanSession = true;
    QString clientId;
    quint8 keepAlive = 5;
    QByteArray willMessage;
    quint8 willQos = 2;
    bool willRetain = true;
    QString willTopic;
    // Waits per topic that still need its subscription.
    QHash<QString, int> waitingTopics;
    int waitTimers = 0;
};

} // namespace manager

Q_DECLARE_METATYPE(Deferred<QJsonValue>)
