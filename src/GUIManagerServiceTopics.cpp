// The UI's own service topics: info, status and configuration under the
// "mqtt/base" topic, and the requests other services send there.
#include "GUIManager.h"

#include "PayloadExcerpt.h"

#include <QCoreApplication>
#include <QJsonDocument>

void GUIManager::publishInfo()
{
    const QJsonObject info { { "version", QCoreApplication::applicationVersion() } };
    m_mqtt.publish(QJsonDocument(info).toJson(), m_config.get("mqtt/base").toString() + "/info", 0, false);
}

void GUIManager::publishStatus()
{
    const QJsonObject status { { "technician", m_session.sessionActive() }, { "service", true } };
    m_mqtt.publish(QJsonDocument(status).toJson(), m_config.get("mqtt/base").toString() + "/status", 0, false);
}

void GUIManager::publishConfig()
{
    m_mqtt.publish(QJsonDocument(m_config.toJson()).toJson(), m_config.get("mqtt/base").toString() + "/config", 0,
                   false);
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
        m_config.fromJson(document.object());
}
