#pragma once

#include "IPv4.h"
#include "ServiceProxy.h"

#include <QString>

namespace manager {

// The wired Ethernet interface as the network service manages it: its
// current state and addresses, its stored configuration, and saving a new one.
class Ethernet : public ServiceProxy {
    Q_OBJECT
    Q_PROPERTY(QString interface READ interface NOTIFY interfaceChanged)
    Q_PROPERTY(QString type READ type NOTIFY typeChanged)
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString reason READ reason NOTIFY reasonChanged)
    Q_PROPERTY(QString mac READ mac NOTIFY macChanged)
    Q_PROPERTY(QString method READ method WRITE setMethod NOTIFY methodChanged)
    Q_PROPERTY(IPv4* ipv4 READ ipv4 NOTIFY ipv4Changed)
    Q_PROPERTY(IPv4* config READ config NOTIFY configChanged)

public:
    Ethernet(MqttClient& mqtt, const QString& base, QObject* parent = nullptr);

    QString interface() const { return m_interface; }
    QString type() const { return m_type; }
    QString state() const { return m_state; }
    QString reason() const { return m_reason; }
    QString mac() const { return m_mac; }
    QString method() const { return m_method; }
    // The interface's current addresses.
    IPv4* ipv4() { return &m_ipv4; }
    // The stored configuration; the settings screens edit it before save().
    IPv4* config() { return &m_config; }

    // Only the value to save next; nothing is sent.
    void setMethod(const QString& value);

public slots:
    // Asks for state and configuration again.
    void refresh() override { reset(); }

    void save();
    void reset();

signals:
    void interfaceChanged();
    void typeChanged();
    void stateChanged();
    void reasonChanged();
    void macChanged();
    void methodChanged();
    void ipv4Changed();
    void configChanged();

protected:
    bool accepts(const QString& topic) const override;

private:
    void subscribe();

    void onStateReceived(const QJsonObject& message, const QString& topic);
    void onConfigReceived(const QJsonObject& message, const QString& topic);

    QString m_interface;
    QString m_type;
    QString m_state;
    QString m_reason;
    QString m_mac;
    QString m_method;
    IPv4 m_ipv4;
    IPv4 m_config;
};

} // namespace manager
