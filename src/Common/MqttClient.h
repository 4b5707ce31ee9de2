#pragma once

#include "MqttConnection.h"

#include <QByteArray>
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

public slots:
    void connect();
    void disconnect();
    void subscribe(const QString &topic, uchar qos = 0);
    bool publish(const QByteArray &data, const QString &topic, uchar qos = 0, bool retain = false);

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
};

} // namespace manager
