#include "MqttLink.h"

#include "MqttClient.h"

MqttLink::MqttLink(manager::MqttClient& client, QObject* parent) : ServiceLink(parent), m_client(client)
{
    // Queued: the client renews the subscriptions right after announcing the
    // connection, and the states published in answer should follow them, so
    // that whoever sees the states can already reach the services.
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
