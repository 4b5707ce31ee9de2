#pragma once

#include "SwitchableProxy.h"

namespace manager {

// The barcode scanner service: its identity, its status text and the codes
// it scans, reported through signals.
class BarcodeManager : public SwitchableProxy {
    Q_OBJECT

public:
    struct Info {
        QString firmware;
        QString manufacturer;
        QString model;
        QString type;
        QString version;
    };

    BarcodeManager(MqttClient& mqtt, const QString& base, QObject* parent = nullptr);

    Info info() const { return m_info; }
    // "offline", "error", "enabled" or "disabled"; empty until the service reports.
    QString status() const { return m_status; }

signals:
    void statusChanged(QString status);
    void barcodeScanned(QString data);
    void deviceError(QString descr);

private:
    void onInfoReceived(const QJsonObject& object);
    void onStatusReceived(const QJsonObject& object);
    void onBarcodeReceived(const QJsonObject& object);
    void setStatus(const QString& value);

    QString m_status;
    Info m_info;
};

} // namespace manager

Q_DECLARE_METATYPE(manager::BarcodeManager::Info)
