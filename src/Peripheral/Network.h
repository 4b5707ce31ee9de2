#pragma once

#include "Connection.h"
#include "Ethernet.h"
#include "ServiceProxy.h"

#include <QString>

namespace manager {

// The network service: overall connection state, host name and primary
// connection. The Ethernet interface of the same service is its child proxy.
class Network : public ServiceProxy {
    Q_OBJECT
    Q_PROPERTY(QString connectionState READ connectionState NOTIFY connectionStateChanged)
    Q_PROPERTY(QString connectivity READ connectivity NOTIFY connectivityChanged)
    Q_PROPERTY(QString hostname READ hostname NOTIFY hostnameChanged)
    Q_PROPERTY(manager::Connection* primaryConnection READ primaryConnection NOTIFY primaryConnectionChanged)
    Q_PROPERTY(manager::Ethernet* ethernet READ ethernet NOTIFY ethernetChanged)

public:
    Network(MqttClient& mqtt, const QString& base, QObject* parent = nullptr);

    QString connectionState() const { return m_connectionState; }
    QString connectivity() const { return m_connectivity; }
    QString hostname() const { return m_hostname; }
    QString version() const { return m_version; }
    Connection* primaryConnection() { return &m_primary; }
    Ethernet* ethernet() const { return m_ethernet; }

public slots:
    // The service publishes its state by itself; there is nothing to ask for.
    void refresh() override;

signals:
    void connectionStateChanged();
    void connectivityChanged();
    void hostnameChanged();
    void primaryConnectionChanged();
    // Also when the Ethernet interface's state changes, for those who judge the link by it.
    void ethernetChanged();

protected:
    bool accepts(const QString& topic) const override;

private:
    void subscribe();

    void onInfoReceived(const QJsonObject& message, const QString& topic);
    void onStatusReceived(const QJsonObject& message, const QString& topic);

    QString m_connectionState;
    QString m_connectivity;
    QString m_version;
    QString m_hostname;
    Connection m_primary;
    Ethernet* m_ethernet = nullptr;
};

} // namespace manager
