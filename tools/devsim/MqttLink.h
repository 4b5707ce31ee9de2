#pragma once

#include "ServiceLink.h"

namespace manager {
class MqttClient;
}

// The simulated services' link over the program's own MQTT client, which
// keeps reconnecting and renews the subscriptions on every connection.
class MqttLink : public ServiceLink {
    Q_OBJECT
public:
    explicit MqttLink(manager::MqttClient& client, QObject* parent = nullptr);

    // QoS 1 both ways: a local broker keeps the order of one client's
    // messages, and nothing a test waits for is dropped.
    void publish(const QString& topic, const QByteArray& payload, bool retain) override;
    void subscribe(const QString& filter) override;

private:
    manager::MqttClient& m_client;
};
