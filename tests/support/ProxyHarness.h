#pragma once

#include "MqttClient.h"
#include "ServicePeer.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The two ends of a proxy test on a real broker: the MQTT client a proxy is
// built on, and a peer playing the device service.
//
//     ProxyHarness harness(broker.port());
//     manager::Update update(harness.client(), "quvo/device");
//     QVERIFY(harness.connectClient());               // subscriptions granted
//     QVERIFY(harness.peer().subscribe("quvo/device/#"));
//     QVERIFY(harness.deliver("quvo/device/status", R"({...})"));  // handled
class ProxyHarness {
public:
    explicit ProxyHarness(quint16 port);
    ~ProxyHarness();
    ProxyHarness(const ProxyHarness&) = delete;
    ProxyHarness& operator=(const ProxyHarness&) = delete;

    manager::MqttClient& client() { return m_client; }
    // Connected to the broker already (or by connectClient()).
    ServicePeer& peer() { return m_peer; }

    // Connects the client and returns once every subscription made on it so
    // far is in place at the broker.
    bool connectClient(int msec = 5000);
    // Publishes as the service and returns once the client has broadcast the
    // message, so every proxy on the client has handled it.
    bool deliver(const QString& topic, const QByteArray& payload, int msec = 5000);

private:
    manager::MqttClient m_client;
    ServicePeer m_peer;
    QString m_probeTopic;
    int m_probes = 0;
};
