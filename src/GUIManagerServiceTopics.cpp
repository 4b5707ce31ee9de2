// The UI's own service topics: info, status and configuration under the
// "mqtt/base" topic, and the requests other services send there.
#include "GUIManager.h"

#include "Event.h"
#include "PayloadExcerpt.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

// How long a clean stop may wait for the broker.
constexpr int StopLimitMs = 2000;

} // namespace

void GUIManager::publishInfo()
{
    QJsonObject info { { "version", QCoreApplication::applicationVersion() }, { "deviceId", m_deviceId } };
    if (!m_novkTerminal.version().isEmpty())
        info.insert("validatorVersion", m_novkTerminal.version());
    if (!m_lastFault.isEmpty())
        info.insert("lastFault", m_lastFault);
    m_mqtt.publish(QJsonDocument(info).toJson(), m_config.get("mqtt/base").toString() + "/info", 0, false);
}

QByteArray GUIManager::goneStatus()
{
    return QByteArrayLiteral("{\"service\": false}");
}

QString GUIManager::statusTopic() const
{
    return m_config.get("mqtt/base").toString() + "/status";
}

// Retained, so that whoever looks later reads the status of now, not the will
// of an earlier connection.
void GUIManager::publishStatus()
{
    const QJsonObject status { { "technician", m_session.sessionActive() }, { "service", true } };
    m_mqtt.publish(QJsonDocument(status).toJson(), statusTopic(), 1, true);
}

void GUIManager::stopService()
{
    logInfo() << "Stopping: leaving the broker";
    if (!m_mqtt.isConnected()) {
        emit serviceStopped();
        return;
    }
    // Written before the goodbye on the same connection, so the broker keeps it.
    m_mqtt.publish(goneStatus(), statusTopic(), 1, true);
    const auto done = std::make_shared<bool>(false);
    const auto finish = [this, done](bool inTime) {
        if (std::exchange(*done, true))
            return;
        if (!inTime)
            logWarning() << "WARN: No goodbye from the broker within " << StopLimitMs << " ms";
        emit serviceStopped();
    };
    const auto left = std::make_shared<QMetaObject::Connection>();
    *left = connect(&m_mqtt, &manager::MqttClient::disconnected, this, [finish, left] {
        QObject::disconnect(*left);
        finish(true);
    });
    // A broker that takes no more data must not hold the stop up.
    QTimer::singleShot(StopLimitMs, this, [finish] { finish(false); });
    m_mqtt.leave();
}

void GUIManager::publishConfig()
{
    m_mqtt.publish(QJsonDocument(m_config.toJson()).toJson(), m_config.get("mqtt/base").toString() + "/config", 0,
                   false);
}

void GUIManager::publishEvent(const Event* event)
{
    const QJsonObject summary = event->toJson();
    // A fault also stays in the info document, for whoever asks later.
    if (event->category() == QLatin1String("Fault")) {
        m_lastFault = summary;
        publishInfo();
    }
    m_mqtt.publish(QJsonDocument(summary).toJson(QJsonDocument::Compact), m_config.get("mqtt/base").toString() + "/event",
                   1, false);
}

void GUIManager::subscribeToTopics()
{
    const QString base = m_config.get("mqtt/base").toString();
    // The client remembers subscriptions and renews them on every connection:
    // asking again for the same base would only pile up copies.
    if (m_subscribedBases.contains(base))
        return;
    m_subscribedBases << base;
    m_mqtt.subscribe(base + "/info/get", 0);
    m_mqtt.subscribe(base + "/status/get", 0);
    m_mqtt.subscribe(base + "/config/get", 0);
    m_mqtt.subscribe(base + "/config/set", 0);
}

void GUIManager::processMqttMessage(const QByteArray& data, const QByteArray& topic)
{
    const QByteArray base = m_config.get("mqtt/base").toString().toUtf8();
    if (!topic.contains(base))
        return;

    logInfo() << "Message received : " << topic;
    logDebug() << "Data : " << manager::PayloadExcerpt::text(data);
    const QJsonDocument document = QJsonDocument::fromJson(data);

    if (topic.contains("/info/get"))
        publishInfo();
    else if (topic.contains("/status/get"))
        publishStatus();
    else if (topic.contains("/config/get"))
        publishConfig();
    else if (topic.contains("/config/set"))
        applyConfigChanges(document);
}

// Others learn why a change set was refused on "/config/error".
void GUIManager::applyConfigChanges(const QJsonDocument& document)
{
    QJsonObject error;
    if (!document.isObject()) {
        logWarning() << "WARN: Configuration change is not a JSON object, nothing changed";
        error.insert("error", "Configuration change is not a JSON object");
    } else {
        const QJsonArray refused = m_config.fromJson(document.object());
        if (refused.isEmpty())
            return;
        error.insert("error", "Configuration change refused");
        error.insert("refused", refused);
    }
    m_mqtt.publish(QJsonDocument(error).toJson(), m_config.get("mqtt/base").toString() + "/config/error", 0, false);
}
