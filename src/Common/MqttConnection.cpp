#include "MqttConnection.h"

#include "MqttSubscription.h"
#include "MqttTransport.h"

#include <QDebug>
#include <QHostInfo>
#include <QVarLengthArray>

#include <mosquitto.h>

#include <cerrno>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace manager {

namespace {

// The library keeps process-wide state that must be set up exactly once.
void initialiseLibrary()
{
    static const int once = mosquitto_lib_init();
    Q_UNUSED(once)
}

// How often the library's keep-alive bookkeeping runs; a silent broker is
// noticed only there.
constexpr int HousekeepingMillis = 500;
constexpr int MinimumKeepAlive = 5;
constexpr int PacketsPerWakeUp = 64;

// Acknowledges what arrives at once instead of waiting for something to send
// with it. A broker that holds back its small packets until the last one is
// acknowledged (the usual default) otherwise answers a row of subscriptions
// one delayed acknowledgement, some 40 ms, at a time. The system clears the
// mode again as it sees fit, so it is asked for after every read.
void acknowledgeAtOnce(int socket)
{
    if (socket < 0)
        return;
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

} // namespace

MqttConnection::HostLookup MqttConnection::systemHostLookup()
{
    return [](const QString &hostName, QObject *context, LookupDone done) {
        QHostInfo::lookupHost(hostName, context, [done](const QHostInfo &info) {
            done(info.addresses(), info.error() == QHostInfo::NoError ? QString() : info.errorString());
        });
    };
}

MqttConnection::MqttConnection(QObject *parent) : QObject(parent), m_hostLookup(systemHostLookup())
{
    initialiseLibrary();
    qRegisterMetaType<MqttMessage>();
    qRegisterMetaType<ClientState>();
    qRegisterMetaType<ClientError>();
    qRegisterMetaType<MqttSubscription::SubscriptionState>();
    m_housekeeping.setInterval(HousekeepingMillis);
    connect(&m_housekeeping, &QTimer::timeout, this, &MqttConnection::onHousekeeping);
}

MqttConnection::~MqttConnection()
{
    // Like a dropped socket: no DISCONNECT, so the broker publishes the will.
    if (m_mosq)
        mosquitto_destroy(m_mosq);
}

void MqttConnection::connectToHost()
{
    if (m_state != Disconnected)
        return;
    m_disconnectRequested = false;
    setError(NoError);
    setState(Connecting);
    const quint64 attempt = ++m_attempt;

    if (!QHostAddress(m_hostname).isNull()) {
        openSession(attempt, m_hostname);
        return;
    }
    // The library would resolve the name itself, blocking the event loop for
    // as long as the name server takes.
    m_hostLookup(m_hostname, this, [this, attempt](const QList<QHostAddress> &addresses, const QString &error) {
        onHostLookedUp(attempt, addresses, error);
    });
}

void MqttConnection::onHostLookedUp(quint64 attempt, const QList<QHostAddress> &addresses, const QString &error)
{
    // The attempt may have been cut or abandoned while the name server thought.
    if (attempt != m_attempt || m_state != Connecting || m_mosq)
        return;
    QHostAddress chosen;
    for (const QHostAddress &address : addresses) {
        if (chosen.isNull() || (address.protocol() == QAbstractSocket::IPv4Protocol
                                && chosen.protocol() != QAbstractSocket::IPv4Protocol))
            chosen = address;
    }
    if (chosen.isNull()) {
        qWarning().noquote().nospace() << "MQTT host name " << m_hostname << " not found: "
                                       << (error.isEmpty() ? QStringLiteral("no address") : error);
        drop(HostNotFound);
        return;
    }
    qDebug().noquote().nospace() << "MQTT host name " << m_hostname << " is " << chosen.toString();
    openSession(attempt, chosen.toString());
}

void MqttConnection::openSession(quint64 attempt, const QString &address)
{
    const QByteArray id = m_clientId.toUtf8();
    m_mosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), m_cleanSession, this);
    if (!m_mosq) {
        // Only a persistent session without an identifier is refused here;
        // a broker would refuse it the same way.
        QTimer::singleShot(0, this, [this, attempt] {
            if (attempt == m_attempt)
                drop(IdRejected);
        });
        return;
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Small packets that someone waits for (calls, acknowledgements): send them now.
    mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(m_mosq, &MqttConnection::connectCallback);
    mosquitto_disconnect_callback_set(m_mosq, &MqttConnection::disconnectCallback);
    mosquitto_message_callback_set(m_mosq, &MqttConnection::messageCallback);
    mosquitto_subscribe_callback_set(m_mosq, &MqttConnection::subscribeCallback);
    mosquitto_publish_callback_set(m_mosq, &MqttConnection::publishCallback);
    if (!m_username.isEmpty()) {
        mosquitto_username_pw_set(m_mosq, m_username.toUtf8().constData(),
                                  m_password.isEmpty() ? nullptr : m_password.toUtf8().constData());
    }
    if (!m_willTopic.isEmpty()) {
        mosquitto_will_set(m_mosq, m_willTopic.toUtf8().constData(), m_willMessage.size(),
                           m_willMessage.constData(), m_willQoS, m_willRetain);
    }

    const int keepAlive = m_keepAlive == 0 ? 0 : qMax<int>(MinimumKeepAlive, m_keepAlive);
    const int rc = mosquitto_connect_async(m_mosq, address.toUtf8().constData(), m_port, keepAlive);
    if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(m_mosq) < 0) {
        // A refusal on the spot comes back only as this return value; report
        // it from the event loop like any slow failure.
        qDebug().noquote().nospace() << "MQTT connection to " << m_hostname << ":" << m_port
                                     << " failed: " << mosquitto_strerror(rc);
        QTimer::singleShot(0, this, [this, attempt] {
            if (attempt == m_attempt)
                drop(TransportInvalid);
        });
        return;
    }

    acknowledgeAtOnce(mosquitto_socket(m_mosq));
    m_transport = new MqttTransport(mosquitto_socket(m_mosq), this);
    connect(m_transport, &MqttTransport::readyRead, this, &MqttConnection::onReadyRead);
    connect(m_transport, &MqttTransport::readyWrite, this, &MqttConnection::onReadyWrite);
    connect(m_transport, &MqttTransport::closeRequested, this, &MqttConnection::onTransportClosed);
    m_housekeeping.start();
    afterLibraryCall();
}

void MqttConnection::disconnectFromHost()
{
    if (m_state == Disconnected)
        return;
    m_disconnectRequested = true;
    if (m_state == Connected && mosquitto_disconnect(m_mosq) == MOSQ_ERR_SUCCESS) {
        // Finished by the disconnect callback once the packet is out.
        afterLibraryCall();
        return;
    }
    drop(NoError);
}

void MqttConnection::abort()
{
    if (m_state != Disconnected)
        drop(TransportInvalid);
}

MqttSubscription *MqttConnection::subscribe(const QString &filter, quint8 qos)
{
    if (m_state != Connected || qos > 2)
        return nullptr;
    const QByteArray utf8 = filter.toUtf8();
    if (filter.isEmpty() || mosquitto_sub_topic_check(utf8.constData()) != MOSQ_ERR_SUCCESS)
        return nullptr;

    MqttSubscription *subscription = nullptr;
    for (MqttSubscription *existing : qAsConst(m_subscriptions)) {
        if (existing->topic() == filter) {
            subscription = existing;
            break;
        }
    }
    int mid = 0;
    if (mosquitto_subscribe(m_mosq, &mid, utf8.constData(), qos) != MOSQ_ERR_SUCCESS) {
        afterLibraryCall();
        return nullptr;
    }
    if (!subscription) {
        subscription = new MqttSubscription(filter, qos, this);
        m_subscriptions.append(subscription);
        m_matchedTopic.clear();
    }
    subscription->m_qos = qos;
    m_pendingSubacks.insert(mid, subscription);
    afterLibraryCall();
    return subscription;
}

void MqttConnection::unsubscribe(const QString &filter)
{
    for (int i = 0; i < m_subscriptions.size(); ++i) {
        MqttSubscription *subscription = m_subscriptions.at(i);
        if (subscription->topic() != filter)
            continue;
        m_subscriptions.removeAt(i);
        m_matchedTopic.clear();
        if (m_state == Connected) {
            mosquitto_unsubscribe(m_mosq, nullptr, filter.toUtf8().constData());
            afterLibraryCall();
        }
        subscription->setState(MqttSubscription::Unsubscribed);
        return;
    }
}

int MqttConnection::publish(const QString &topic, const QByteArray &payload, quint8 qos, bool retain)
{
    if (m_state != Connected || qos > 2)
        return -1;
    int mid = 0;
    const int rc = mosquitto_publish(m_mosq, &mid, topic.toUtf8().constData(), payload.size(),
                                     payload.constData(), qos, retain);
    afterLibraryCall();
    if (rc != MOSQ_ERR_SUCCESS)
        return -1;
    return mid;
}

QList<MqttSubscription *> MqttConnection::subscriptions() const
{
    return m_subscriptions;
}

void MqttConnection::onReadyRead()
{
    if (!m_mosq)
        return;
    // The library reads one packet per call, and a busy broker has many
    // waiting: up to a batch of them is read per wake-up, until the socket
    // has nothing more, so that other events still get their turn. Each one
    // is handled as soon as it is read: a peer waiting for an answer does
    // not wait for the next read as well.
    const QPointer<MqttConnection> self(this);
    for (int packet = 0; packet < PacketsPerWakeUp && m_mosq; ++packet) {
        errno = 0;
        const int rc = mosquitto_loop_read(m_mosq, 1);
        const bool more = rc == MOSQ_ERR_SUCCESS && errno != EAGAIN && errno != EWOULDBLOCK;
        if (!more)
            acknowledgeAtOnce(mosquitto_socket(m_mosq));
        afterLibraryCall();
        if (!self || !more)
            return;
    }
    if (m_mosq)
        acknowledgeAtOnce(mosquitto_socket(m_mosq));
}

void MqttConnection::onReadyWrite()
{
    if (!m_mosq)
        return;
    mosquitto_loop_write(m_mosq, 1);
    afterLibraryCall();
}

void MqttConnection::onHousekeeping()
{
    if (!m_mosq)
        return;
    mosquitto_loop_misc(m_mosq);
    afterLibraryCall();
}

void MqttConnection::onTransportClosed()
{
    drop(m_disconnectRequested ? NoError : TransportInvalid);
}

void MqttConnection::afterLibraryCall()
{
    if (!m_playing) {
        QPointer<MqttConnection> self(this);
        m_playing = true;
        while (!m_records.empty()) {
            const Record record = std::move(m_records.front());
            m_records.pop_front();
            if (record.attempt == m_attempt)
                record.run();
            if (!self)
                return;
        }
        m_playing = false;
    }
    if (!m_mosq || m_state == Disconnected)
        return;
    // Some failures close the socket without a callback.
    if (mosquitto_socket(m_mosq) < 0) {
        if (!m_playing)
            drop(m_disconnectRequested ? NoError : TransportInvalid);
        return;
    }
    if (m_transport)
        m_transport->setWriteWanted(mosquitto_want_write(m_mosq));
}

void MqttConnection::record(std::function<void()> event)
{
    m_records.push_back({m_attempt, std::move(event)});
}

void MqttConnection::handleConnack(int code)
{
    if (code == 0) {
        setState(Connected);
        return;
    }
    drop(code >= InvalidProtocolVersion && code <= NotAuthorized ? ClientError(code) : UnknownError);
}

void MqttConnection::handleLibraryDisconnect(int rc)
{
    const bool asked = m_disconnectRequested || rc == MOSQ_ERR_SUCCESS;
    drop(asked ? NoError : rc == MOSQ_ERR_PROTOCOL ? ProtocolViolation : TransportInvalid);
}

void MqttConnection::handleMessage(const MqttMessage &message, const QByteArray &topic)
{
    // A service sends the same topic many times in a row: the filters are
    // tried once per change of topic or of the filters.
    if (topic != m_matchedTopic || m_matchedTopic.isNull()) {
        m_matched.clear();
        for (MqttSubscription *subscription : qAsConst(m_subscriptions)) {
            bool matches = false;
            if (subscription->m_exact)
                matches = subscription->m_filter == topic;
            else
                mosquitto_topic_matches_sub(subscription->m_filter.constData(), topic.constData(), &matches);
            if (matches)
                m_matched.append(subscription);
        }
        m_matchedTopic = topic.isNull() ? QByteArray("") : topic;
    }
    QVarLengthArray<QPointer<MqttSubscription>, 8> matching;
    for (MqttSubscription *subscription : qAsConst(m_matched))
        matching.append(subscription);
    QPointer<MqttConnection> self(this);
    const quint64 attempt = m_attempt;
    for (const QPointer<MqttSubscription> &subscription : matching) {
        if (subscription && subscription->state() != MqttSubscription::Unsubscribed)
            emit subscription->messageReceived(message);
        if (!self || attempt != m_attempt)
            return;
    }
    emit messageReceived(message);
}

void MqttConnection::handleSuback(int mid, int grantedQos)
{
    const QPointer<MqttSubscription> subscription = m_pendingSubacks.take(mid);
    if (!subscription || subscription->state() == MqttSubscription::Unsubscribed)
        return;
    if (grantedQos > 2) {
        // Refused by the broker: nothing is subscribed under this filter any more.
        m_subscriptions.removeAll(subscription.data());
        m_matchedTopic.clear();
        subscription->setState(MqttSubscription::Error);
        return;
    }
    subscription->setState(MqttSubscription::Subscribed);
}

void MqttConnection::drop(ClientError error)
{
    if (m_state == Disconnected && !m_mosq)
        return;
    ++m_attempt;
    m_housekeeping.stop();
    if (m_transport) {
        m_transport->detach();
        m_transport->deleteLater();
        m_transport = nullptr;
    }
    if (m_mosq) {
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
    }
    dropSubscriptions();
    const bool wasConnected = m_state == Connected;
    setState(Disconnected);
    if (wasConnected && m_state == Disconnected)
        emit disconnected();
    if (m_state == Disconnected)
        setError(error);
}

void MqttConnection::dropSubscriptions()
{
    // With the session gone the broker has forgotten every filter.
    m_pendingSubacks.clear();
    const QList<MqttSubscription *> dropped = m_subscriptions;
    m_subscriptions.clear();
    m_matchedTopic.clear();
    for (MqttSubscription *subscription : dropped)
        subscription->setState(MqttSubscription::Unsubscribed);
}

void MqttConnection::setState(ClientState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
    if (state == Connected && m_state == Connected)
        emit connected();
}

void MqttConnection::setError(ClientError error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged(error);
}

void MqttConnection::connectCallback(mosquitto *, void *self, int rc)
{
    auto *connection = static_cast<MqttConnection *>(self);
    connection->record([connection, rc] { connection->handleConnack(rc); });
}

void MqttConnection::disconnectCallback(mosquitto *, void *self, int rc)
{
    auto *connection = static_cast<MqttConnection *>(self);
    // The library has closed the socket already; its number may be handed out
    // again before the record is played, so stop watching it now.
    if (connection->m_transport)
        connection->m_transport->detach();
    connection->record([connection, rc] { connection->handleLibraryDisconnect(rc); });
}

void MqttConnection::messageCallback(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *connection = static_cast<MqttConnection *>(self);
    MqttMessage copy;
    copy.topic = QString::fromUtf8(message->topic);
    copy.payload = QByteArray(static_cast<const char *>(message->payload), message->payloadlen);
    copy.qos = quint8(message->qos);
    copy.retain = message->retain;
    copy.id = message->mid;
    connection->record(
        [connection, copy, topic = QByteArray(message->topic)] { connection->handleMessage(copy, topic); });
}

void MqttConnection::subscribeCallback(mosquitto *, void *self, int mid, int count, const int *granted)
{
    auto *connection = static_cast<MqttConnection *>(self);
    const int grantedQos = count > 0 ? granted[0] : 0x80;
    connection->record([connection, mid, grantedQos] { connection->handleSuback(mid, grantedQos); });
}

void MqttConnection::publishCallback(mosquitto *, void *self, int mid)
{
    auto *connection = static_cast<MqttConnection *>(self);
    connection->record([connection, mid] { emit connection->messageSent(mid); });
}

} // namespace manager
