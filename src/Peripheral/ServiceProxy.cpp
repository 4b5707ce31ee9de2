/*
 * Implements the shared intake and command path of every device service proxy. Each MQTT message
 * reaches onMqttReceived. There the topic's acceptance is cached and raw routes see the unparsed
 * payload. The JSON is then parsed, reusing the last result when the text repeats, handed to the
 * first matching JSON route, and used to settle any waitMessage() waiter on that topic. Routes and
 * options come from a subclass constructor. Commands go out through publishTo at QoS 0 without
 * retain, and the timer drives refresh() for monitoring.
 */
#include "ServiceProxy.h"

#include "JsonInput.h"
#include "MqttClient.h"
#include "PayloadExcerpt.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace manager {

ServiceProxy::ServiceProxy(MqttClient& mqtt, const QString& base, QObject* parent)
    : QObject(parent)
    , m_mqtt(mqtt)
    , m_base(base)
{
    connect(&m_mqtt, &MqttClient::received, this, &ServiceProxy::onMqttReceived);
    connect(&m_timer, &QTimer::timeout, this, &ServiceProxy::refresh);
}

void ServiceProxy::setRefreshOnConnect(bool enabled)
{
    // Dropping the previous connection first means repeated calls with true never refresh more
    // than once per connection.
    disconnect(m_refreshConnection);
    if (enabled)
        m_refreshConnection = connect(&m_mqtt, &MqttClient::connected, this, &ServiceProxy::refresh);
}

void ServiceProxy::monitor(int msec)
{
    // Any nonzero interval (re)starts the timer, so calling again replaces the interval.
    if (msec != 0) {
        logInfo() << "Monitor started : " << msec << " msec(s)";
        m_timer.setInterval(msec);
        m_timer.setSingleShot(false);
        m_timer.start();
        // The first refresh runs at once rather than after a full interval.
        refresh();
    } else {
        logInfo() << "Monitor stopped";
        m_timer.stop();
    }
}

void ServiceProxy::routeRaw(const QString& topic, RawHandler handler)
{
    // Raw routes leave the JSON handler empty and JSON routes leave the raw one empty; the kind
    // field tells onMqttReceived which one to call.
    m_routes.append({ Route::Raw, topic, std::move(handler), {} });
}

void ServiceProxy::route(const QString& topic, JsonHandler handler)
{
    m_routes.append({ Route::Exact, topic, {}, std::move(handler) });
}

void ServiceProxy::routeContaining(const QString& pattern, JsonHandler handler)
{
    m_routes.append({ Route::Containing, pattern, {}, std::move(handler) });
}

void ServiceProxy::subscribeTopics(const QStringList& topics, bool logLine)
{
    if (logLine)
        logInfo() << "Subscribing to topics";
    for (const QString& topic : topics)
        m_mqtt.subscribe(topic, 0);
}

void ServiceProxy::logParseFailure(const QString& topic, const QByteArray& payload, const QString& error) const
{
    // The topic is in the hook's signature for overrides; this default logs only the payload or
    // the parser's error text.
    Q_UNUSED(topic)
    if (m_parseFailureDetail == ParseFailureDetail::RawPayload)
        logCritical() << "Failed to parse JSON message: " << PayloadExcerpt::text(payload);
    else
        logCritical() << "Failed to parse JSON message: " << error;
}

void ServiceProxy::onMqttReceived(const QByteArray& payload, const QByteArray& from, bool retained)
{
    // Every message comes to every proxy, and a service sends the same topic
    // many times in a row: the topic is read and judged once per change.
    if (from != m_lastTopicBytes || m_lastTopicBytes.isNull()) {
        m_lastTopicBytes = from;
        m_lastTopic = QString::fromUtf8(from);
        m_lastTopicAccepted = accepts(m_lastTopic);
    }
    const QString topic = m_lastTopic;

    // Raw routes match by exact topic and bypass accepts(), so they can take topics outside the
    // base; a match ends handling, with no JSON route run and no waiter settled.
    for (const Route& r : qAsConst(m_routes)) {
        if (r.kind == Route::Raw && r.topic == topic) {
            r.raw(payload, topic);
            return;
        }
    }

    if (!m_lastTopicAccepted)
        return;

    // Example: payload "{}\0xyz" with the option set parses as "{}"; without it the whole payload
    // goes to the parser.
    const int zero = m_textEndsAtZeroByte ? payload.indexOf('\0') : -1;
    const QByteArray text = zero < 0 ? payload : payload.left(zero);

    QJsonObject object;
    // An empty text is never served from the cache: under EmptyObject it skips parsing and yields
    // an empty object, under Invalid it goes to the parser.
    if (!text.isEmpty() && text == m_lastText) {
        object = m_lastObject;
    } else if (!text.isEmpty() || m_emptyPayload == EmptyPayload::Invalid) {
        QJsonParseError error;
        const QJsonDocument document = JsonInput::parse(text, &error);
        // On failure no route runs and no waiter settles, and the cache keeps the previous text.
        if (error.error != QJsonParseError::NoError) {
            logParseFailure(topic, text, error.errorString());
            return;
        }
        // A document whose top level is an array yields an empty object here.
        object = document.object();
        m_lastText = text;
        m_lastObject = object;
    }

    // Only the first match runs, so an Exact route added before an overlapping Containing route
    // takes the message.
    for (const Route& r : qAsConst(m_routes)) {
        const bool match = (r.kind == Route::Exact && topic == r.topic)
            || (r.kind == Route::Containing && topic.contains(r.topic));
        if (match) {
            r.json(object, topic);
            break;
        }
    }

    // Waiters settle after the route, so the proxy's own state is already updated when a waiting
    // caller continues.
    if (!retained)
        settleWaiters(topic, object);
}

Deferred<QJsonValue> ServiceProxy::waitMessage(const QString& suffix, int msec)
{
    const QString topic = m_base + suffix;
    Deferred<QJsonValue> result;
    // The waiter is listed before the client wait starts, so a message arriving through the
    // proxy's own subscription can settle it too.
    m_waiters.append({ topic, result });
    // The same message may come both ways; the first one settles.
    m_mqtt.waitTopic(topic, msec)
        .done([result](const QJsonValue& message) {
            // The PENDING checks make whichever path settles first win; the later one is dropped.
            if (result.state() == DeferredState::PENDING)
                result.resolve(message);
        })
        .fail([result](const QJsonValue& reason) {
            if (result.state() == DeferredState::PENDING)
                result.reject(reason);
        });
    return result;
}

void ServiceProxy::settleWaiters(const QString& topic, const QJsonObject& object)
{
    // Taken out of the list before resolving: a callback may start a new wait.
    QVector<Deferred<QJsonValue>> due;
    // One pass removes waiters already settled by the client path and collects pending ones on
    // this topic; pending waiters on other topics stay.
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        const bool pending = it->result.state() == DeferredState::PENDING;
        if (pending && it->topic != topic) {
            ++it;
            continue;
        }
        if (pending)
            due.append(it->result);
        it = m_waiters.erase(it);
    }
    // Each due waiter gets the same parsed object wrapped as a JSON value.
    for (const Deferred<QJsonValue>& result : qAsConst(due))
        result.resolve(QJsonValue(object));
}

bool ServiceProxy::publishJson(const QString& suffix, const QJsonObject& body) const
{
    // toJson() with no argument gives the indented format.
    return publishRaw(suffix, QJsonDocument(body).toJson());
}

bool ServiceProxy::publishEmpty(const QString& suffix) const
{
    return publishRaw(suffix, QByteArray());
}

bool ServiceProxy::publishRaw(const QString& suffix, const QByteArray& payload) const
{
    return publishTo(m_base + suffix, payload);
}

bool ServiceProxy::publishTo(const QString& topic, const QByteArray& payload) const
{
    // Returns the client's publish result, which is what callers check for a failed send.
    return m_mqtt.publish(payload, topic, 0, false);
}

QDebug ServiceProxy::logDebug() const
{
    // noquote and nospace make the tag and the parts that follow join exactly as written.
    return qDebug().noquote().nospace() << m_tag;
}

QDebug ServiceProxy::logInfo() const
{
    return qInfo().noquote().nospace() << m_tag;
}

QDebug ServiceProxy::logWarning() const
{
    return qWarning().noquote().nospace() << m_tag;
}

QDebug ServiceProxy::logCritical() const
{
    return qCritical().noquote().nospace() << m_tag;
}

} // namespace manager
