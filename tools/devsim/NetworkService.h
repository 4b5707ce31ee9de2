#pragma once

#include "SimulatedService.h"

#include <QVariantMap>

// The network service: the overall connection state and primary connection,
// and the wired Ethernet interface with its stored configuration. A new
// configuration is checked and, when sound, applied at once.
class NetworkService : public SimulatedService {
    Q_OBJECT
public:
    NetworkService(ServiceLink& link, const QString& base, QObject* parent = nullptr);

    QString method() const { return m_method; }
    QVariantMap config() const { return m_config; }
    // The addresses the interface has now (empty without a link).
    QVariantMap addresses() const;
    bool cablePlugged() const { return m_cable; }

    static bool isIPv4(const QString& text);
    static bool isNetmask(const QString& text);

    void setCable(bool plugged);

    void subscribe() override;
    void publishState() override;
    QList<ConsoleCommand> commands() override;
    QString summary() const override;

protected:
    bool handleMessage(const QString& topic, const QByteArray& payload) override;

private:
    void publishNetworkStatus();
    void publishEthernetState();
    void publishEthernetConfig();
    // The reason the document is refused, or empty when it may be applied.
    QString checkConfig(const QJsonObject& doc) const;
    void applyConfig(const QJsonObject& doc);

    QString m_hostname = "novk-sim";
    QString m_interface = "eth0";
    QString m_connectivity = "Full";
    bool m_cable = true;
    QString m_method = "auto";
    QVariantMap m_config;  // the five address keys as stored
    QVariantMap m_lease;   // what the address server hands out
};
