/*
 * Declares the GPS service proxy, its fix and state enums, and the three plain records that its
 * signals carry. The records are declared as meta-types at the end so that they fit in QVariant
 * and queued signals. Callers get copies of the records through info(), status() and telemetry().
 */
#pragma once

#include "SwitchableProxy.h"

#include <QDateTime>

namespace manager {

// The GPS receiver service: identity, fix and state, and position telemetry,
// reported through signals carrying the whole record.
class GPSManager : public SwitchableProxy {
    Q_OBJECT

public:
    // Typed on int so that any number the service sends is a valid value.
    enum FixType : int { NoFix = 0, Fix2D = 1, Fix3D = 2, DeadReckoning = 3 };
    // Makes the enum's names known to the meta-object, for QML and debug output.
    Q_ENUM(FixType)
    enum State : int { Offline = -1, Initializing = 0, Disabled = 1, Enabled = 2, Error = 3 };
    Q_ENUM(State)

    struct Info {
        QString firmware;
        QString manufacturer;
        QString model;
        QString imei;
        bool assisted = false;
        QString type;
        QString version;
    };

    // Status stays Initializing with NoFix until the first status report arrives.
    struct Status {
        FixType fix = NoFix;
        State state = Initializing;
        bool simulation = false;
        QString error;
    };

    struct Telemetry {
        double latitude = 0;
        double longitude = 0;
        double altitude = 0;
        double direction = 0;
        double groundSpeed = 0;
        double verticalSpeed = 0;
        double verticalAccuracy = 0;
        double horizontalAccuracy = 0;
        double magneticVariation = 0;
        QDateTime timestamp;
    };

    GPSManager(MqttClient& mqtt, const QString& base, QObject* parent = nullptr);

    Info info() const { return m_info; }
    Status status() const { return m_status; }
    Telemetry telemetry() const { return m_telemetry; }

signals:
    // The parameter types are fully qualified so that the type names in the signal signatures
    // match the names registered with the meta-type system.
    void infoChanged(manager::GPSManager::Info info);
    void statusChanged(manager::GPSManager::Status status);
    void telemetryChanged(manager::GPSManager::Telemetry data);

private:
    void onInfoReceived(const QJsonObject& object);
    void onStatusReceived(const QJsonObject& object);
    void onDataReceived(const QJsonObject& object);

    Info m_info;
    Status m_status;
    Telemetry m_telemetry;
};

} // namespace manager

Q_DECLARE_METATYPE(manager::GPSManager::Info)
Q_DECLARE_METATYPE(manager::GPSManager::Status)
Q_DECLARE_METATYPE(manager::GPSManager::Telemetry)
