/*
 * Proxy of the network service: status messages fill the connection state, connectivity, host name
 * and the primary connection record, and info messages give the service version. An Ethernet proxy
 * on the same base is created as a child. Its state changes are forwarded as ethernetChanged(),
 * while accepts() leaves it every topic but info and status.
 */
#include "Network.h"

#include "AssignChanged.h"

#include <QJsonObject>

namespace manager {

Network::Network(MqttClient& mqtt, const QString& base, QObject* parent)
    : ServiceProxy(mqtt, base, parent)
    // Parented so that QML never takes ownership of the connection record.
    , m_primary(this)
{
    setLogTag(QStringLiteral("[Network] "));
    setRefreshOnConnect(true);

    using namespace std::placeholders;
    routeSuffix(QStringLiteral("/info"), std::bind(&Network::onInfoReceived, this, _1, _2));
    routeSuffix(QStringLiteral("/status"), std::bind(&Network::onStatusReceived, this, _1, _2));

    subscribe();

    // Created after this proxy's own routes and subscription; its parent is this object, which
    // deletes it.
    m_ethernet = new Ethernet(mqtt, base, this);
    connect(m_ethernet, &Ethernet::stateChanged, this, &Network::ethernetChanged);
}

void Network::subscribe()
{
    subscribeTopics({ base() + QStringLiteral("/info"), base() + QStringLiteral("/status") });
}

bool Network::accepts(const QString& topic) const
{
    // The Ethernet proxy reads the other topics of the same base.
    return topic == base() + QStringLiteral("/info") || topic == base() + QStringLiteral("/status");
}

void Network::refresh()
{
    logInfo() << "Refreshing data";
}

void Network::onInfoReceived(const QJsonObject& message, const QString& topic)
{
    logInfo() << "Processing info topic " << topic;
    // Version has no change signal; readers get it through version() only.
    m_version = message.value(QStringLiteral("service")).toObject().value(QStringLiteral("version")).toString();
}

void Network::onStatusReceived(const QJsonObject& message, const QString& topic)
{
    logInfo() << "Processing status topic " << topic;
    if (assignChanged(m_connectionState, message.value(QStringLiteral("stateStr")).toString()))
        emit connectionStateChanged();
    if (assignChanged(m_connectivity, message.value(QStringLiteral("connectivityStr")).toString()))
        emit connectivityChanged();
    if (assignChanged(m_hostname, message.value(QStringLiteral("hostname")).toString()))
        emit hostnameChanged();
    // The record is reloaded on every status message, and its signal fires each time, changed or
    // not.
    m_primary.fromMap(message.value(QStringLiteral("primaryConnection")).toObject().toVariantMap());
    emit primaryConnectionChanged();
}

} // namespace manager
