#include "ServiceProxy.h"

#include "MqttClient.h"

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
    disconnect(m_refreshConnection);
    if (enabled)
        m_refreshConnection = connect(&m_mqtt, &MqttClient::connected, this, &ServiceProxy::refresh);
}

void ServiceProxy::monitor(int msec)
{
    if (msec != 0) {
        logInfo() << "Monitor started : " << msec << " msec(s)";
        m_timer.setInterval(msec);
        m_timer.setSingleShot(false);
        m_timer.start();
        refresh();
    } else {
        logInfo() << "Monitor stopped";
        m_timer.stop();
    }
}

void ServiceProxy::routeRaw(const QString& topic, RawHandler handler)
{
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
    Q_UNUSED(topic)
    if (m_parseFailureDetail == ParseFailureDetail::RawPayload)
        logCritical() << "Failed to parse JSON message: " << payload;
    else
        logCritical() << "Failed to parse JSON message: " << error;
}

void ServiceProxy::onMqttReceived(const QByteArray& payload, const QByteArray& from)
{
    const QString topic = QString::fromUtf8(from);

    for (const Route& r : qAsConst(m_routes)) {
        if (r.kind == Route::Raw && r.topic == topic) {
            r.raw(payload, topic);
            return;
        }
    }

    if (!accepts(topic))
        return;

    QJsonObject object;
    if (!payload.isEmpty() || m_emptyPayload == EmptyPayload::Invalid) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
        if (error.error != QJsonParseError::NoError) {
            logParseFailure(topic, payload, error.errorString());
            return;
        }
        object = document.object();
    }

    for (const Route& r : qAsConst(m_routes)) {
        const bool match = (r.kind == Route::Exact && topic == r.topic)
            || (r.kind == Route::Containing && topic.contains(r.topic));
        if (match) {
            r.json(object, topic);
            return;
        }
    }
}

bool ServiceProxy::publishJson(const QString& suffix, const QJsonObject& body) const
{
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
    return m_mqtt.publish(payload, topic, 0, false);
}

QDebug ServiceProxy::logDebug() const
{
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
