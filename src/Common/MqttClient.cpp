/*
 * Keeps one broker connection alive and turns its traffic into signals and one-shot waits.
 * connect() and attempt() push the stored settings into a connection that is created once. Its
 * state changes drive the attempt timer, and the reconnect timer while running is set. On every
 * connection, onConnected() replays each remembered subscription, and checkReplayed() sets ready
 * and emits connected() only when none is still pending. publish() and the waits refuse work until
 * then. startWait() serves both executeRpc() and waitTopic(): it makes a direct subscription,
 * takes a counted share of it in waitingTopics, and settles through whichever of message, timeout
 * or failure comes first.
 */
#include "MqttClient.h"

#include "JsonInput.h"
#include "MqttSubscription.h"
#include "MqttTransport.h"
#include "PayloadExcerpt.h"
#include "Secrets.h"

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

// Traffic lines are debug lines: the payload is looked at for secrets only
// when they are written.
QString loggedPayload(const QByteArray &payload)
{
    return QLoggingCategory::defaultCategory()->isDebugEnabled() ? PayloadExcerpt::text(payload) : QString();
}

} // namespace

MqttClient::MqttClient(QObject *parent) : QObject(parent)
{
    // These types travel through signal connections and Deferred callbacks, and queued connections
    // need them registered with the meta-type system.
    qRegisterMetaType<MqttConnection::ClientState>("ClientState");
    qRegisterMetaType<MqttConnection::ClientError>("ClientError");
    qRegisterMetaType<Deferred<QJsonValue>>("Deferred<QJsonValue>");
}

MqttClient::~MqttClient() = default;

void MqttClient::connect()
{
    // running is set first, so a disconnection during this attempt still schedules a retry. A
    // retry already scheduled in reconnectTimer is also treated as "under way". This keeps
    // repeated calls from starting a second attempt.
    running = true;
    if (client && (client->state() != MqttConnection::Disconnected || reconnectTimer.isActive())) {
        qDebug().noquote().nospace() << Tag << "Settings apply from the next connection attempt";
        return;
    }
    attempt();
}

void MqttClient::attempt()
{
    qInfo().noquote().nospace() << Tag << "Connecting to host";

    // The timers are wired only once. connectionTimer is created before the connection object, so
    // it exists when onStateChanged() first dereferences it.
    if (!connectionTimer) {
        connectionTimer = std::make_unique<QTimer>();
        connectionTimer->setSingleShot(true);
        QObject::connect(connectionTimer.get(), &QTimer::timeout, this, &MqttClient::onTimeout);
        reconnectTimer.setSingleShot(true);
        QObject::connect(&reconnectTimer, &QTimer::timeout, this, &MqttClient::onReconnect);
    }
    qDebug().noquote().nospace() << Tag << "Applying client configuration:";
    qDebug().noquote().nospace() << Tag << "Retry interval millis: " << retryMillis;
    // The interval is set again on every attempt, so a changed retryMillis takes effect on the
    // next try.
    connectionTimer->setInterval(retryMillis);

    // The connection object is created once and reused across attempts. Its signals are therefore
    // connected once and never doubled. disconnected is forwarded unchanged to this object's own
    // disconnected() signal.
    if (!client) {
        client = std::make_unique<MqttConnection>();
        MqttConnection *c = client.get();
        QObject::connect(c, &MqttConnection::connected, this, &MqttClient::onConnected);
        QObject::connect(c, &MqttConnection::disconnected, this, &MqttClient::disconnected);
        QObject::connect(c, &MqttConnection::disconnected, this, &MqttClient::onDisconnected);
        QObject::connect(c, &MqttConnection::errorChanged, this, &MqttClient::onError);
        QObject::connect(c, &MqttConnection::stateChanged, this, &MqttClient::onStateChanged);
        QObject::connect(c, &MqttConnection::messageReceived, this, &MqttClient::onReceived);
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
    // Every stored setting is pushed on every attempt, including the password, which is the only
    // one left out of the log above.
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
    client->setHostLookup(hostLookup);

    if (encrypted)
        qWarning().noquote().nospace() << Tag << "Encryption not yet supported";

    client->connectToHost();
}

// running is left unchanged here. The Disconnected state that follows still schedules a new
// attempt through onStateChanged().
void MqttClient::disconnect()
{
    qInfo().noquote().nospace() << Tag << "Disconnecting from host";
    if (client)
        client->disconnectFromHost();
}

void MqttClient::leave()
{
    // running is cleared and the pending retry stopped before disconnecting. Otherwise the
    // Disconnected state that follows would start reconnectTimer again.
    running = false;
    reconnectTimer.stop();
    disconnect();
}

void MqttClient::subscribe(const QString &topic, uchar qos)
{
    // The topic is remembered even while offline, so onConnected() can replay it. Nothing removes
    // duplicates: the same topic asked for twice is stored twice and subscribed twice on each
    // replay.
    subsTopics.emplace_back(topic, qos);
    if (!client || client->state() != MqttConnection::Connected)
        return;
    MqttSubscription *subscription = doSubscribe(topic, qos);
    // Asked for while the others are replayed: the connection is reported with it in place.
    if (!ready && subscription && !replaying.contains(subscription))
        replaying.append(subscription);
}

bool MqttClient::publish(const QByteArray &data, const QString &topic, uchar qos, bool retain)
{
    // Nothing is published before connected(). A result of -1 from the connection counts as a
    // failure and is also reported through error().
    if (!ready)
        return false;
    if (QLoggingCategory::defaultCategory()->isDebugEnabled())
        qDebug().noquote().nospace() << Tag << "Publishing to topic '" << topic << "' with Qos = " << int(qos)
                                     << " and Retain = " << boolText(retain) << ":\n"
                                     << loggedPayload(data);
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
    // For example, topic "svc" and rpcId "7" give the request topic "svc/request/7" and the
    // response topic "svc/response/7".
    const QString requestTopic = topic + QStringLiteral("/request/") + rpcId;
    const QString responseTopic = topic + QStringLiteral("/response/") + rpcId;
    const QByteArray json = QJsonDocument(request).toJson(QJsonDocument::Compact);
    const QPointer<MqttClient> self(this);

    // The request goes out once the answer can no longer be missed.
    startWait(responseTopic, msec,
              [self, requestTopic, json] {
                  if (!self || !self->client)
                      return;
                  qDebug().noquote().nospace() << Tag << "[RPC] Sending : " << requestTopic;
                  qDebug().noquote().nospace() << Tag << "[RPC] Data    : " << loggedPayload(json);
                  // Not checked: a connection lost now rejects the call by its wait.
                  self->client->publish(requestTopic, json, 1, false);
              })
        .fail([result](const QJsonValue &reason) {
            qCritical().noquote().nospace() << Tag << "[RPC] ERROR : " << reason.toString();
            result.reject(reason);
        })
        .done([result, responseTopic](const QJsonValue &response) {
            qDebug().noquote().nospace() << Tag << "[RPC] Received : " << responseTopic;
            qDebug().noquote().nospace() << Tag << "[RPC] Data     : " << (QLoggingCategory::defaultCategory()->isDebugEnabled() ? Secrets::masked(response) : QJsonValue());
            result.resolve(response);
        });
    return result;
}

Deferred<QJsonValue> MqttClient::waitTopic(const QString &topic, int msec)
{
    return startWait(topic, msec, nullptr);
}

Deferred<QJsonValue> MqttClient::startWait(const QString &topic, int msec, std::function<void()> whenSubscribed)
{
    Deferred<QJsonValue> result;
    // The client is used directly below, so a wait needs ready. That also means every remembered
    // subscription has already been answered.
    if (!ready) {
        result.reject(QJsonValue(QStringLiteral("Not connected")));
        return result;
    }
    // Straight on the connection: a wait is not replayed after a reconnection.
    MqttSubscription *subscription = client->subscribe(topic, 1);
    if (!subscription) {
        result.reject(QJsonValue(QStringLiteral("Subscription failed")));
        return result;
    }
    // Counted per topic. Two waits on one topic share one subscription until both have been
    // released.
    ++waitingTopics[topic];
    // Logged and freed there, like every subscription of this client.
    QObject::connect(subscription, &MqttSubscription::stateChanged, this, &MqttClient::onSubscriptionState,
                     Qt::UniqueConnection);

    // The timer is the context object of the lambdas below. Deleting it disconnects them, which
    // ends the wait's hold on the subscription's signals. waitTimers goes down only when the timer
    // is actually destroyed.
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timer->setInterval(msec);
    ++waitTimers;
    QObject::connect(timer, &QObject::destroyed, this, [this] { --waitTimers; });
    // Whichever of message, timeout and failure comes first settles the wait.
    const auto settled = std::make_shared<std::atomic_bool>(false);
    // The timer has no parent and may outlive this object.
    const QPointer<MqttClient> self(this);
    // Ends the wait with a failure, unless it has ended already.
    const auto fail = [self, result, timer, settled, topic](const char *reason) {
        // exchange() returns the previous value. Only the first of message, timeout and failure
        // gets past this line, and later ones do nothing.
        if (settled->exchange(true))
            return;
        timer->stop();
        timer->deleteLater();
        if (self)
            self->releaseWait(topic);
        result.reject(QJsonValue(QString::fromLatin1(reason)));
    };

    QObject::connect(
        subscription, &MqttSubscription::messageReceived, timer,
        [self, result, timer, settled, topic](const MqttMessage &message) {
            // Kept by the broker from before: no answer to anything asked now.
            if (message.retain) {
                qDebug().noquote().nospace() << Tag << "Retained message on " << message.topic
                                             << " ignored by the wait";
                return;
            }
            timer->stop();
            timer->deleteLater();
            if (settled->exchange(true))
                return;
            if (self)
                self->releaseWait(topic);
            // The payload is cut at the first NUL byte. For example, {"a":1} followed by NUL and
            // other bytes resolves as {"a":1}. An empty payload becomes {}, and valid JSON that is
            // not an object, such as [1], rejects as "Invalid response".
            QByteArray text = message.payload;
            const int zero = text.indexOf('\0');
            if (zero >= 0)
                text.truncate(zero);
            if (text.isEmpty())
                text = "{}";
            QJsonParseError parseError;
            const QJsonDocument document = JsonInput::parse(text, &parseError);
            if (parseError.error == QJsonParseError::NoError && document.isObject())
                result.resolve(QJsonValue(document.object()));
            else
                result.reject(QJsonValue(QStringLiteral("Invalid response")));
        },
        Qt::DirectConnection);
    QObject::connect(
        timer, &QTimer::timeout, timer, [fail] { fail("Timeout"); }, Qt::DirectConnection);
    // Shared between the state lambda and the check after start. std::exchange clears the callback
    // before calling it, so the request of an RPC goes out at most once.
    const auto subscribed = std::make_shared<std::function<void()>>(std::move(whenSubscribed));
    QObject::connect(subscription, &MqttSubscription::stateChanged, timer,
                     [settled, msec, fail, subscribed](MqttSubscription::SubscriptionState state) {
                         switch (state) {
                         case MqttSubscription::Subscribed:
                             if (*subscribed && !settled->load())
                                 std::exchange(*subscribed, nullptr)();
                             break;
                         case MqttSubscription::Error:
                             fail("Subscription failed");
                             break;
                         case MqttSubscription::Unsubscribed:
                             // The connection went down. A timed wait ends by its
                             // timeout; one without a time limit would wait for good.
                             if (msec == 0)
                                 fail("Not connected");
                             break;
                         default:
                             break;
                         }
                     });

    // With msec 0 the timer never starts. It still exists, and still counts in pendingWaits(),
    // until the wait settles.
    if (msec != 0)
        timer->start();
    // A subscription in force already (a proxy's, another wait's) delivers at once.
    if (subscription->state() == MqttSubscription::Subscribed && *subscribed)
        std::exchange(*subscribed, nullptr)();
    return result;
}

// For example, with two waits on a topic the first release takes the count from 2 to 1 and
// returns. The second release removes the entry and unsubscribes, unless the topic is also a
// remembered subscription.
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
    // ready is cleared and the old list dropped, so connected() waits for this session's answers
    // only.
    ready = false;
    replaying.clear();
    // Copied: a receiver of a failure signal may subscribe more while we replay.
    const auto topics = subsTopics;
    for (const auto &entry : topics) {
        MqttSubscription *subscription = doSubscribe(entry.first, entry.second);
        // The replay stops if the connection leaves Connected during the loop. Every remembered
        // topic is replayed in full on the next connection.
        if (!client || client->state() != MqttConnection::Connected)
            return;
        if (subscription && !replaying.contains(subscription))
            replaying.append(subscription);
    }
    // With nothing to replay, connected() is emitted at once.
    checkReplayed();
}

void MqttClient::checkReplayed()
{
    // Called after the replay and after every subscription state change. Subscriptions already
    // freed (null pointers) and any that are no longer pending count as answered, refused ones
    // included.
    if (ready || !client || client->state() != MqttConnection::Connected)
        return;
    for (const QPointer<MqttSubscription> &subscription : qAsConst(replaying)) {
        if (subscription && subscription->state() == MqttSubscription::SubscriptionPending)
            return;
    }
    replaying.clear();
    ready = true;
    qDebug().noquote().nospace() << Tag << "Subscriptions in place";
    emit connected();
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
        // Arms the time limit of this attempt. If the attempt stays in Connecting that long,
        // onTimeout() aborts it.
        connectionTimer->start(retryMillis);
        break;
    case MqttConnection::Connected:
        qDebug().noquote().nospace() << Tag << "State is Connected.";
        connectionTimer->stop();
        break;
    case MqttConnection::Disconnected:
        qDebug().noquote().nospace() << Tag << "State is Disconnected.";
        // Waits and publishing are refused from here on. Starting the timer again restarts it, so
        // only one attempt is ever pending.
        ready = false;
        replaying.clear();
        connectionTimer->stop();
        // One pending attempt at most, however the connection ended.
        if (running)
            reconnectTimer.start(retryMillis);
        break;
    }
}

void MqttClient::onTimeout()
{
    // The timer may fire after the connection has already been made or lost. Only a stalled
    // attempt is aborted.
    if (!client || client->state() != MqttConnection::Connecting)
        return;
    qWarning().noquote().nospace() << Tag << "No connection to " << hostname << ":" << port << " within "
                                   << retryMillis << " ms";
    client->abort();
}

void MqttClient::onReconnect()
{
    // Skipped if leave() was called during the pause, or if a connection already exists or is
    // under way.
    if (running && client && client->state() == MqttConnection::Disconnected)
        attempt();
}

void MqttClient::onReceived(const MqttMessage &message)
{
    // Only built when it is written: a busy service sends many a second.
    if (QLoggingCategory::defaultCategory()->isDebugEnabled())
        qDebug().noquote().nospace() << Tag << "Received on topic: " << message.topic << "\n"
                                     << loggedPayload(message.payload);
    // The topic goes out as UTF-8 bytes. The retain flag tells listeners whether the broker kept
    // the message from before.
    emit received(message.payload, message.topic.toUtf8(), message.retain);
}

// The detailed text is only logged. Listeners receive the fixed "Mqtt client error", and NoError
// emits nothing.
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
    case MqttConnection::HostNotFound:
        text = QStringLiteral("Host not found: ") + hostname + QStringLiteral(". ")
               + QStringLiteral("The broker's host name has no address.");
        break;
    default:
        text = QStringLiteral("Unknown error.");
        break;
    }
    qWarning().noquote().nospace() << Tag << text;
    emit error(QStringLiteral("Mqtt client error"));
}

MqttSubscription *MqttClient::doSubscribe(const QString &filter, int qos)
{
    qInfo().noquote().nospace() << Tag << "Subscribing to '" << filter << "' with QoS = " << qos;
    // Also used for the replay. Both callers check that the client exists before calling.
    MqttSubscription *subscription = client->subscribe(filter, quint8(qos));
    if (!subscription) {
        emit error(QStringLiteral("Subscription to ") + filter + QStringLiteral(" failed."));
        return nullptr;
    }
    // Qt::UniqueConnection keeps an object that the connection hands back for the same filter from
    // being wired twice.
    QObject::connect(subscription, &MqttSubscription::stateChanged, this, &MqttClient::onSubscriptionState,
                     Qt::UniqueConnection);
    return subscription;
}

void MqttClient::onSubscriptionState(MqttSubscription::SubscriptionState state)
{
    // sender() tells which subscription changed. Calls that do not come from a subscription signal
    // are ignored.
    auto *subscription = qobject_cast<MqttSubscription *>(sender());
    if (!subscription)
        return;
    switch (state) {
    case MqttSubscription::Unsubscribed:
        // The connection forgets a filter when its session ends; the object is ours to free then.
        subscription->deleteLater();
        return;
    case MqttSubscription::Error:
        // Forgotten by the connection already.
        subscription->deleteLater();
        qWarning().noquote().nospace() << Tag << "Subscription to '" << subscription->topic()
                                       << "' refused by the broker";
        emit error(QStringLiteral("Subscription to ") + subscription->topic() + QStringLiteral(" failed."));
        break;
    default:
        break;
    }
    checkReplayed();
}

} // namespace manager
