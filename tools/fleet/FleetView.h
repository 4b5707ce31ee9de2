#pragma once

#include "FleetTerminal.h"
#include "MqttClient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

// The fleet as the central broker shows it: one connection that follows
// every terminal's kept status, its bridge and its answers, and that asks
// terminals for their info and configuration.
class FleetView : public QObject {
    Q_OBJECT
public:
    explicit FleetView(const QString& prefix, QObject* parent = nullptr);

    manager::MqttClient& mqtt() { return m_mqtt; }
    // Connects; settled() follows once everything the broker keeps has come.
    void start();
    bool isSettled() const { return m_settled; }

    const QMap<QString, FleetTerminal>& terminals() const { return m_terminals; }
    // The terminal's own topic: <prefix>/<id>/ui/<suffix>.
    QString topic(const QString& id, const QString& suffix) const;
    // Asks a terminal for its info and configuration (answered on "/info"
    // and "/config"); false when the broker is not there.
    bool ask(const QString& id);
    bool publish(const QString& id, const QString& suffix, const QJsonObject& body);

signals:
    void settled();
    // A message of a terminal's own topics (suffix "status", "info",
    // "config", "config/error", "event") or of its bridge ("bridge").
    void heard(const QString& id, const QString& suffix, const QByteArray& payload);
    void lost();

private:
    void onReceived(const QByteArray& payload, const QByteArray& topic, bool retained);
    void record(const QString& id, const QString& suffix, const QByteArray& payload);

    QString m_prefix;
    QString m_syncTopic;
    manager::MqttClient m_mqtt;
    bool m_settled = false;
    QMap<QString, FleetTerminal> m_terminals;
};
