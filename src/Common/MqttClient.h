#pragma once

#include "Deferred.h"
#include "MqttConnection.h"
#include "MqttSubscription.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace manager {

// The program's one connection to the local broker. Settings are held until
// the next connection attempt; once started it reconnects for ever (one
// attempt per retry interval), replays every subscription ever asked for on
// each connection and reports the connection only once the broker has
// answered all of them, and broadcasts every incoming message through
// received().
class MqttClient : public QObject {
    Q_OBJECT
public:
    explicit MqttClient(QObject *parent = nullptr);
    ~MqttClient() override;

    void setHostname(const QString &hostname) { this->hostname = hostname; }
    void setPort(quint32 port) { this->port = port; }
    void setUsername(const QString &username) { this->username = username; }
    void setPassword(const QString &password) { this->password = password; }
    // Both the time limit of one attempt (host name lookup included) and the
    // pause before the next attempt.
    void setRetryMillis(int millis) { retryMillis = millis; }
    void setEncrypted(bool encrypted) { this->encrypted = encrypted; }
    void setCleanSession(bool cleanSession) { this->cleanSession = cleanSession; }
    void setClientId(const QString &clientId) { this->clientId = clientId; }
    void setKeepAlive(quint8 seconds) { keepAlive = seconds; }
    void setWillMessage(const QByteArray &message) { willMessage = message; }
    void setWillQoS(quint8 qos) { willQos = qos; }
    void setWillRetain(bool retain) { willRetain = retain; }
    void setWillTopic(const QString &topic) { willTopic = topic; }
    // How host names are looked up; the system's resolver by default.
    void setHostLookup(MqttConnection::HostLookup lookup) { hostLookup = std::move(lookup); }

    // Connected, with every remembered subscription answered by the broker:
    // from connected() to disconnected().
    bool isConnected() const { return ready; }

    // The underlying connection, for diagnostics; null before the first connect().
    const MqttConnection *connection() const { return client.get(); }
    // Waits (and calls) whose timer still exists, for diagnostics.
    int pendingWaits() const { return waitTimers; }

public slots:
    // Starts connecting, or keeps trying: while an attempt or the pause after
    // a failed one is under way, the current settings apply to the next attempt.
    void connect();
    // Leaves the broker with a goodbye (no will); the next attempt follows
    // after the retry interval, like after any disconnection.
    void disconnect();
    // Leaves the broker with a goodbye and stays away until the next connect().
    void leave();
    void subscribe(const QString &topic, uchar qos = 0);
    bool publish(const QByteArray &data, const QString &topic, uchar qos = 0, bool retain = false);
    // A call: the request goes out as compact JSON on topic + "/request/" + rpcId
    // and the answer is awaited on topic + "/response/" + rpcId. Resolves with
    // the answer object; rejects with "Not connected", "Subscription failed",
    // "Timeout" or "Invalid response". The request goes out only once the
    // broker has granted the response subscription, and only a live answer
    // counts: a retained message on the response topic belongs to no call of
    // this run. Without a time limit (msec 0), a lost connection rejects
    // with "Not connected".
    Deferred<QJsonValue> executeRpc(const QString &topic, const QString &rpcId, const QJsonObject &request,
                                    int msec = 3000);
    // The next live message on one exact topic, as a JSON object (an empty
    // payload counts as {}); retained ones are ignored. msec 0 waits without
    // a time limit, until a message comes or the connection is lost.
    Deferred<QJsonValue> waitTopic(const QString &topic, int msec = 3000);

signals:
    // After every (re)connection, once the broker has answered every
    // remembered subscription: what reacts to it may ask and be answered.
    void connected();
    void disconnected();
    // retained: the broker kept the message for new subscribers (it is not
    // news of this moment).
    void received(QByteArray data, QByteArray from, bool retained = false);
    void error(QString error);

private slots:
    void onConnected();
    void onDisconnected();
    void onStateChanged(manager::MqttConnection::ClientState state);
    void onTimeout();
    void onReconnect();
    void onReceived(const manager::MqttMessage &message);
    void onError(manager::MqttConnection::ClientError error);
    void onSubscriptionState(manager::MqttSubscription::SubscriptionState state);

private:
    // One connection attempt with the current settings.
    void attempt();
    // Null when the connection refuses the filter at once.
    MqttSubscription *doSubscribe(const QString &filter, int qos);
    // Becomes ready once no replayed subscription awaits the broker's answer.
    void checkReplayed();
    // A wait on topic; whenSubscribed runs once the broker has granted the
    // subscription (at once if it is in force already).
    Deferred<QJsonValue> startWait(const QString &topic, int msec, std::function<void()> whenSubscribed);
    // Gives up one wait's share of its topic's subscription.
    void releaseWait(const QString &topic);

    std::unique_ptr<MqttConnection> client;
    std::unique_ptr<QTimer> connectionTimer;
    // The pause before the next attempt; one, however often connect() is called.
    QTimer reconnectTimer;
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
    MqttConnection::HostLookup hostLookup = MqttConnection::systemHostLookup();
    // Started by connect(), stopped by leave().
    bool running = false;
    bool ready = false;
    // Replayed subscriptions the broker has not answered yet.
    QList<QPointer<MqttSubscription>> replaying;
    // Waits per topic that still need its subscription.
    QHash<QString, int> waitingTopics;
    int waitTimers = 0;
};

} // namespace manager

Q_DECLARE_METATYPE(Deferred<QJsonValue>)
