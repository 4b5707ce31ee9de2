#include "MqttLink.h"

#include "MqttClient.h"

MqttLink::MqttLink(manager::MqttClient& client, QObject* parent) : ServiceLink(parent), m_client(client)
{
    // Queued: the states published in answer go out after everything else
    // the connection set off.
    connect(&m_client, &manager::MqttClient::connected, this, &ServiceLink::connected,
            Qt::QueuedConnection);
    connect(&m_client, &manager::MqttClient::received, this,
            [this](const QByteArray& data, const QByteArray& from) {
                emit received(QString::fromUtf8(from), data);
            });
}

void MqttLink::publish(const QString& topic, const QByteArray& payload, bool retain)
{
    m_client.publish(payload, topic, 1, retain);
}

void MqttLink::subscribe(const QString& filter)
{
    m_client.subscribe(filter, 1);
}
