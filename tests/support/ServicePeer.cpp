/*
 * Implements a test-side MQTT peer on top of manager::MqttConnection. Each blocking call starts an
 * operation on the connection and then runs waitUntil until the connection state, the subscription
 * state or a recorded messageSent signal shows the outcome. onMessage stores every received
 * message in m_messages. When a topic contains "/request/" and its operation was registered
 * through serve(), onMessage calls the handler and schedules the reply on the matching response
 * topic. serve() subscribes to "<operation>/request/+" only for the first handler of an operation.
 */
#include "ServicePeer.h"

#include "MqttSubscription.h"

#include <QSignalSpy>
#include "WaitUntil.h"

#include <QTimer>

using manager::MqttConnection;
using manager::MqttMessage;
using manager::MqttSubscription;

namespace {

const QString RequestInfix = QStringLiteral("/request/");
const QString ResponseInfix = QStringLiteral("/response/");

} // namespace

ServicePeer::Reply ServicePeer::Reply::answer(const QByteArray &payload, int delayMillis, int copies)
{
    Reply reply;
    reply.payload = payload;
    reply.delayMillis = delayMillis;
    reply.copies = copies;
    return reply;
}

ServicePeer::Reply ServicePeer::Reply::silence()
{
    Reply reply;
    reply.silent = true;
    return reply;
}

ServicePeer::ServicePeer(quint16 port, const QString &clientId, QObject *parent) : QObject(parent)
{
    // This counter is shared by all peers in the process, so peers without an id get test_peer_1,
    // test_peer_2 and so on.
    static int peers = 0;
    m_connection.setHostname(QStringLiteral("127.0.0.1"));
    m_connection.setPort(port);
    m_connection.setClientId(clientId.isEmpty() ? QStringLiteral("test_peer_%1").arg(++peers) : clientId);
    m_connection.setKeepAlive(60);
    connect(&m_connection, &MqttConnection::messageReceived, this, &ServicePeer::onMessage);
}

bool ServicePeer::connectToBroker(int msec)
{
    m_connection.connectToHost();
    // Returns false both when the peer is still connecting at the timeout and when the state
    // settles on anything but Connected.
    return waitUntil([this] { return m_connection.state() != MqttConnection::Connecting; }, msec)
           && m_connection.state() == MqttConnection::Connected;
}

void ServicePeer::disconnectFromBroker()
{
    m_connection.disconnectFromHost();
    // The result is dropped, so the call waits at most 5 s and then returns regardless.
    const bool done = waitUntil([this] { return m_connection.state() == MqttConnection::Disconnected; }, 5000);
    Q_UNUSED(done)
}

bool ServicePeer::isConnected() const
{
    return m_connection.state() == MqttConnection::Connected;
}

bool ServicePeer::subscribe(const QString &filter, quint8 qos, int msec)
{
    MqttSubscription *subscription = m_connection.subscribe(filter, qos);
    if (!subscription)
        return false;
    // The QPointer lets the wait notice if the subscription is deleted, which counts as failure.
    QPointer<MqttSubscription> watched(subscription);
    return waitUntil([&] { return !watched || watched->state() != MqttSubscription::SubscriptionPending; },
                           msec)
           && watched && watched->state() == MqttSubscription::Subscribed;
}

bool ServicePeer::publish(const QString &topic, const QByteArray &payload, quint8 qos, bool retain, int msec)
{
    // The spy is created before publish() so that a messageSent emitted inside the call is still
    // caught.
    QSignalSpy sent(&m_connection, &MqttConnection::messageSent);
    const int id = m_connection.publish(topic, payload, qos, retain);
    if (id < 0)
        return false;
    // QoS 0 has no acknowledgement, so true here only means the connection accepted the message.
    if (qos == 0)
        return true;
    return waitUntil([&] {
        // Acknowledgements are matched by publication id, so other publications acknowledged
        // meanwhile do not count.
        for (const QList<QVariant> &arguments : qAsConst(sent)) {
            if (arguments.at(0).toInt() == id)
                return true;
        }
        return false;
    }, msec);
}

bool ServicePeer::serve(const QString &operation, Handler handler, int msec)
{
    // Replacing a known handler keeps the existing subscription and returns true without waiting.
    const bool known = m_handlers.contains(operation);
    m_handlers.insert(operation, std::move(handler));
    return known || subscribe(operation + RequestInfix + QLatin1Char('+'), 1, msec);
}

QList<ServicePeer::Message> ServicePeer::messagesOn(const QString &topic) const
{
    QList<Message> found;
    for (const Message &message : m_messages) {
        if (message.topic == topic)
            found.append(message);
    }
    return found;
}

bool ServicePeer::waitForMessages(const QString &topic, int count, int msec)
{
    return waitUntil([&] { return messagesOn(topic).size() >= count; }, msec);
}

void ServicePeer::onMessage(const MqttMessage &message)
{
    m_messages.append({message.topic, message.payload, message.retain, message.qos});
    const QString &topic = message.topic;

    // For example, "quvo/dispenser/issue/request/7" gives the operation "quvo/dispenser/issue" and
    // the id "7".
    const int infix = topic.lastIndexOf(RequestInfix);
    if (infix < 0)
        return;
    const QString operation = topic.left(infix);
    const auto handler = m_handlers.constFind(operation);
    if (handler == m_handlers.constEnd())
        return;
    // The request is counted before the handler runs, so silent replies are counted too.
    ++m_requestCounts[operation];
    const QString id = topic.mid(infix + RequestInfix.size());
    const Reply reply = (*handler)(id, message.payload);
    if (reply.silent)
        return;
    const QString responseTopic = operation + ResponseInfix + id;
    // The reply is captured by value, and all copies go out at QoS 1 in one burst after the delay.
    // Using this as the timer's context drops the reply if the peer is destroyed first.
    QTimer::singleShot(reply.delayMillis, this, [this, responseTopic, reply] {
        for (int copy = 0; copy < reply.copies; ++copy)
            m_connection.publish(responseTopic, reply.payload, 1, false);
    });
}
