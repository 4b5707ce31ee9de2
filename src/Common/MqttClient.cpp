#include "MqttClient.h"

#include "MqttSubscription.h"
#include "MqttTransport.h"
#include "PayloadExcerpt.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QPointer>

#include <atomic>

namespace manager {

namespace {

const char *const Tag = "[MqttClient] ";

const char *boolText(bool value)
{
    return value ? "true" : "false";
}

} // namespace

MqttClient::MqttClient(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<MqttConnection::ClientState>("ClientState");
    qRegisterMetaType<MqttConnection::ClientError>("ClientError");
    qRegisterMetaType<Deferred<QJsonValue>>("Deferred<QJsonValue>");
}

MqttClient::~MqttClient() = default;

void MqttClient::connect()
{
    qInfo().noquote().nospace() << Tag << "Connecting to host";

    if (!connectionTimer) {
        connectionTimer = std::make_unique<QTimer>();
        connectionTimer->setSingleShot(true);
        QObject::connect(connectionTimer.get(), &QTimer::timeout, this, &MqttClient::onTimeout);
    }
    qDebug().noquote().nospace() << Tag << "Applying client configuration:";
    qDebug().noquote().nospace() << Tag << "Retry interval millis: " << retryMillis;
    connectionTimer->setInterval(retryMillis);

    if (!client) {
        client = std::make_unique<MqttConnection>();
        MqttConnection *c = client.get();
        QObject::connect(c, &MqttConnection::connected, this, &MqttClient::connected);
        QObject::connect(c, &MqttConnection::connected, this, &MqttClient::onConnected);
        QObject::connect(c, &MqttConnection::disconnected, this, &MqttClient::disconnected);
        QObject::connect(c, &MqttConnection::disconnected, this, &MqttClient::onDisconnected);
        QObject::connect(c, &MqttConnection::errorChanged, this, &MqttClient::onError);
        QObject::connect(c, &MqttConnection::stateChanged, this, &MqttClient::onStateChanged);
        QObject::connect(c, &MqttConnection::messageReceived, this,
                         [this](const MqttMessage &message) { onReceived(message.payload, message.topic); });
    }
    qDebug().noquote().nospace() << Tag << "Applying client configuration:";
    qDebug().noquote().nospace() << Tag << "Hostname: " << hostname;
    qDebug().noquote().nospace() << Tag << "Port    : " << port;
    qDebug().noquote().nospace() << Tag << "Username: " << username;
    qDebug().noquote().nospace() << Tag << "CleanSession: " << boolText(cleanSession);
    qDebug().noquote().nospace() << Tag << "Client Id   : " << clientId;
    qDebug().noquote().nospace() << Tag << "Keepalive   : " << int(keepAlive);
    qDebug().noquote().nospace() << Tag << "Will Message: " << willMessage;
    qDebug().noquote().nospace() << Tag << "Will QoS    : " << int(willQos);
    qDebug().noquote().nospace() << Tag << "Will Retain : " << boolText(willRetain);
    qDebug().noquote().nospace() << Tag << "Will Topic  : " << willTopic;
    client->setHostname(hostname);
    client->setPort(quint16(port));
    client->setUsername(username);
    client->setPassword(password);
    client->setCleanSession(cleanSession);
    client->setClientId(clientId);
    client->setKeepAlive(keepAlive);
    client->setWillMessage(willMessage);
    client->setWillQoS(willQos);
    client->setWillRetain(willRetain);
    client->setWillTopic(willTopic);

    if (encrypted)
        qWarning().noquote().nospace() << Tag << "Encryption not yet supported";

    client->connectToHost();
}

void MqttClient::disconnect()
{
    qInfo().noquote().nospace() << Tag << "Disconnecting from host";
    if (client)
        client->disconnectFromHost();
}

void MqttClient::subscribe(const QString &topic, uchar qos)
{
    subsTopics.emplace_back(topic, qos);
    if (client && client->state() == MqttConnection::Connected)
        doSubscribe(topic, qos);
}

bool MqttClient::publish(const QByteArray &data, const QString &topic, uchar qos, bool retain)
{
    if (!client || client->state() != MqttConnection::Connected)
        return false;
    if (QLoggingCategory::defaultCategory()->isDebugEnabled())
        qDebug().noquote().nospace() << Tag << "Publishing to topic '" << topic << "' with Qos = " << int(qos)
                                     << " and Retain = " << boolText(retain) << ":\n"
                                     << data;
    if (client->publish(topic, data, qos, retain) == -1) {
        emit error(QStringLiteral("Publish to ") + topic + QStringLiteral(" failed."));
        return false;
    }
    return true;
}

Deferred<QJsonValue> MqttClient::executeRpc(const QString &topic, const QString &rpcId, const QJsonObject &request,
                                            int msec)
{
    Deferred<QJsonValue> result;
    const QString requestTopic = topic + QStringLiteral("/request/") + rpcId;
    const QString responseTopic = topic + QStringLiteral("/response/") + rpcId;
    const QByteArray json = QJsonDocument(request).toJson(QJsonDocument::Compact);

    // Subscribed before the request goes out, so the answer cannot be missed.
    waitTopic(responseTopic, msec)
        .fail([result](const QJsonValue &reason) {
            qCritical().noquote().nospace() << Tag << "[RPC] ERROR : " << reason.toString();
            result.reject(reason);
        })
        .done([result, responseTopic](const QJsonValue &response) {
            qDebug().noquote().nospace() << Tag << "[RPC] Received : " << responseTopic;
            qDebug().noquote().nospace() << Tag << "[RPC] Data     : " << response;
            result.resolve(response);
        });

    qDebug().noquote().nospace() << Tag << "[RPC] Sending : " << requestTopic;
    qDebug().noquote().nospace() << Tag << "[RPC] Data    : " << json;
    // Not checked: without a connection the wait has rejected the call already.
    if (client)
        client->publish(requestTopic, json, 1, false);
    return result;
}

Deferred<QJsonValue> MqttClient::waitTopic(const QString &topic, int msec)
{
    Deferred<QJsonValue> result;
    if (!client || client->state() != MqttConnection::Connected) {
        result.reject(QJsonValue(QStringLiteral("Not connected")));
        return result;
    }
    // Straight on the connection: a wait is not replayed after a reconnection.
    MqttSubscription *subscription = client->subscribe(topic, 1);
    if (!subscription) {
        result.reject(QJsonValue(QStringLiteral("Subscription failed")));
        return result;
    }
    ++waitingTopics[topic];

    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timer->setInterval(msec);
    ++waitTimers;
    QObject::connect(timer, &QObject::destroyed, this, [this] { --waitTimers; });
    // Whichever of message and timeout comes first settles the wait.
    const auto settled = std::make_shared<std::atomic_bool>(false);
    // The timer has no parent and may outlive this object.
    const QPointer<MqttClient> self(this);

    QObject::connect(
        subscription, &MqttSubscription::messageReceived, timer,
        [self, result, timer, settled, topic](const MqttMessage &message) {
            timer->stop();
            timer->deleteLater();
            if (settled->exchange(true))
                return;
            if (self)
                self->releaseWait(topic);
            QByteArray text = message.payload;
            const int zero = text.indexOf('\0');
            if (zero >= 0)
                text.truncate(zero);
            if (text.isEmpty())
                text = "{}";
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
            if (parseError.error == QJsonParseError::NoError && document.isObject())
                result.resolve(QJsonValue(document.object()));
            else
                result.reject(QJsonValue(QStringLiteral("Invalid response")));
        },
        Qt::DirectConnection);
    QObject::connect(
        timer, &QTimer::timeout, timer,
        [self, result, timer, settled, topic] {
            timer->deleteLater();
            if (settled->exchange(true))
                return;
            if (self)
                self->releaseWait(topic);
            result.reject(QJsonValue(QStringLiteral("Timeout")));
        },
        Qt::DirectConnection);
    QObject::connect(subscription, &MqttSubscription::stateChanged, timer,
                     [self, subscription, timer, settled, topic, msec](MqttSubscription::SubscriptionState state) {
                         if (state != MqttSubscription::Unsubscribed)
                             return;
                         subscription->deleteLater();
                         // The connection went down. A timed wait ends by its timeout;
                         // one without a time limit stays pending for good, so free it now.
                         if (msec == 0 && !settled->load()) {
                             if (self)
                                 self->releaseWait(topic);
                             timer->deleteLater();
                         }
                     });

    if (msec != 0)
        timer->start();
    return result;
}

void MqttClient::releaseWait(const QString &topic)
{
    const auto waiting = waitingTopics.find(topic);
    if (waiting != waitingTopics.end() && --waiting.value() > 0)
        return;
    waitingTopics.remove(topic);
    // A service proxy may listen on the very topic a wait was for: keep its subscription.
    for (const auto &remembered : subsTopics) {
        if (remembered.first == topic)
            return;
    }
    if (client)
        client->unsubscribe(topic);
}

void MqttClient::onConnected()
{
    qInfo().noquote().nospace() << Tag << "Connected to broker " << hostname;
    // Copied: a receiver of a failure signal may subscribe more while we replay.
    const auto topics = subsTopics;
    for (const auto &entry : topics)
        doSubscribe(entry.first, entry.second);
}

void MqttClient::onDisconnected()
{
    qInfo().noquote().nospace() << Tag << "Disconnected from broker " << hostname;
}

void MqttClient::onStateChanged(MqttConnection::ClientState state)
{
    switch (state) {
    case MqttConnection::Connecting:
        qDebug().noquote().nospace() << Tag << "State is Connecting.";
        connectionTimer->start(retryMillis);
        break;
    case MqttConnection::Connected:
        qDebug().noquote().nospace() << Tag << "State is Connected.";
        connectionTimer->stop();
        break;
    case MqttConnection::Disconnected:
        qDebug().noquote().nospace() << Tag << "State is Disconnected.";
        connectionTimer->stop();
        QTimer::singleShot(retryMillis, this, &MqttClient::onReconnect);
        break;
    }
}

void MqttClient::onTimeout()
{
    if (client && client->state() == MqttConnection::Connecting && client->transport())
        client->transport()->close();
}

void MqttClient::onReconnect()
{
    if (client && client->state() == MqttConnection::Disconnected)
        connect();
}

void MqttClient::onReceived(const QByteArray &message, const QString &topic)
{
    // Only built when it is written: a busy service sends many a second.
    if (QLoggingCategory::defaultCategory()->isDebugEnabled())
        qDebug().noquote().nospace() << Tag << "Received on topic: " << topic << "\n" << PayloadExcerpt::text(message);
    emit received(message, topic.toUtf8());
}

void MqttClient::onError(MqttConnection::ClientError clientError)
{
    QString text;
    switch (clientError) {
    case MqttConnection::NoError:
        return;
    case MqttConnection::InvalidProtocolVersion:
        text = QStringLiteral("Invalid protocol version: ") + QString::number(client->protocolVersion())
               + QStringLiteral(". ") + QStringLiteral("Broker does not accept a connection using the ")
               + QStringLiteral("specified protocol version.");
        break;
    case MqttConnection::IdRejected:
        text = QStringLiteral("Id rejected: ") + clientId + QStringLiteral(". ")
               + QStringLiteral("The client ID is malformed. This might be related to ")
               + QStringLiteral("its length.");
        break;
    case MqttConnection::ServerUnavailable:
        text = QStringLiteral("Server unavailable: ") + hostname + QStringLiteral(":") + QString::number(port)
               + QStringLiteral(". ") + QStringLiteral("The network connection has been established, but the ")
               + QStringLiteral("service is unavailable on the broker side.");
        break;
    case MqttConnection::BadUsernameOrPassword:
        text = QStringLiteral("Bad username or password. The data in the username or ")
               + QStringLiteral("password is malformed.");
        break;
    case MqttConnection::NotAuthorized:
        text = QStringLiteral("Not authorized: ") + clientId + QStringLiteral(". ")
               + QStringLiteral("The client is not authorized to connect.");
        break;
    case MqttConnection::TransportInvalid:
        text = QStringLiteral("Transport invalid: ") + QStringLiteral("The underlying transport caused an error. For ")
               + QStringLiteral("example, the connection might have been interrupted ")
               + QStringLiteral("unexpectedly.");
        break;
    case MqttConnection::ProtocolViolation:
        text = QStringLiteral("Protocol violation:") + QStringLiteral("The client encountered a protocol violation, and ")
               + QStringLiteral("therefore closed the connection.");
        break;
    default:
        text = QStringLiteral("Unknown error.");
        break;
    }
    qWarning().noquote().nospace() << Tag << text;
    emit error(QStringLiteral("Mqtt client error"));
}

void MqttClient::doSubscribe(const QString &filter, int qos)
{
    qInfo().noquote().nospace() << Tag << "Subscribing to '" << filter << "' with QoS = " << qos;
    MqttSubscription *subscription = client->subscribe(filter, quint8(qos));
    if (!subscription) {
        emit error(QStringLiteral("Subscription to ") + filter + QStringLiteral(" failed."));
        return;
    }
    // The connection forgets a filter when its session ends; the object is ours to free then.
    QObject::connect(subscription, &MqttSubscription::stateChanged, subscription,
                     [subscription](MqttSubscription::SubscriptionState state) {
                         if (state == MqttSubscription::Unsubscribed)
                             subscription->deleteLater();
                     });
}

} // namespace manager
