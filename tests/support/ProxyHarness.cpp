#include "ProxyHarness.h"

#include "Broadcast.h"

#include <QSignalSpy>

ProxyHarness::ProxyHarness(quint16 port)
    : m_peer(port)
{
    static int harnesses = 0;
    ++harnesses;
    m_client.setHostname(QStringLiteral("127.0.0.1"));
    m_client.setPort(port);
    m_client.setClientId(QStringLiteral("proxy_harness_%1").arg(harnesses));
    m_client.setRetryMillis(200);
    m_probeTopic = QStringLiteral("harness/%1/probe").arg(harnesses);
    m_peer.connectToBroker();
}

ProxyHarness::~ProxyHarness()
{
    m_client.disconnect();
}

bool ProxyHarness::connectClient(int msec)
{
    // The client subscribes everything it remembers as soon as it is
    // connected; the broker handles one connection's packets in order, so the
    // echo of a later publish proves all those subscriptions granted.
    if (!m_peer.isConnected() && !m_peer.connectToBroker(msec))
        return false;
    m_client.subscribe(m_probeTopic);
    QSignalSpy connected(&m_client, &manager::MqttClient::connected);
    m_client.connect();
    if (!connected.wait(msec))
        return false;
    const QByteArray probe = QByteArray::number(++m_probes);
    return sendAndWaitForBroadcast(m_client, m_probeTopic, probe, [&] { return m_client.publish(probe, m_probeTopic); },
                                   msec);
}

bool ProxyHarness::deliver(const QString& topic, const QByteArray& payload, int msec)
{
    return sendAndWaitForBroadcast(m_client, topic, payload, [&] { return m_peer.publish(topic, payload); }, msec);
}
