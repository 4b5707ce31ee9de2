/*
 * Turns the GPS service's info, status and data reports into three records and emits the whole
 * record after every report, whether or not anything changed. Each handler rewrites its record's
 * fields from the message, so a member missing from a report resets to empty, false or 0 instead
 * of keeping its last value. The constructor registers the record types as meta-types so that the
 * signals can carry them. The telemetry timestamp is not touched by any handler here.
 */
#include "GPSManager.h"

namespace manager {

namespace {

// The service sends its numbers as text; a JSON number, null or a missing
// member reads as 0.
double number(const QJsonObject& object, const char* name)
{
    // Text that is not a number also gives 0. For example, "51.5" becomes 51.5 and "abc" becomes
    // 0.
    return object.value(QLatin1String(name)).toString().toDouble();
}

} // namespace

GPSManager::GPSManager(MqttClient& mqtt, const QString& base, QObject* parent)
    : SwitchableProxy(mqtt, base, parent)
{
    // Registration lets the records travel in QVariant and through queued signal connections.
    qRegisterMetaType<Info>();
    qRegisterMetaType<Status>();
    qRegisterMetaType<Telemetry>();

    routeSuffix(QStringLiteral("/info"), [this](const QJsonObject& o, const QString&) { onInfoReceived(o); });
    routeSuffix(QStringLiteral("/status"), [this](const QJsonObject& o, const QString&) { onStatusReceived(o); });
    routeSuffix(QStringLiteral("/data"), [this](const QJsonObject& o, const QString&) { onDataReceived(o); });
}

void GPSManager::onInfoReceived(const QJsonObject& object)
{
    const QJsonObject device = object.value(QLatin1String("device")).toObject();
    const QJsonObject service = object.value(QLatin1String("service")).toObject();
    m_info.firmware = device.value(QLatin1String("firmware")).toString();
    m_info.manufacturer = device.value(QLatin1String("manufacturer")).toString();
    m_info.model = device.value(QLatin1String("model")).toString();
    m_info.imei = device.value(QLatin1String("imei")).toString();
    m_info.assisted = device.value(QLatin1String("assisted")).toBool();
    m_info.version = service.value(QLatin1String("version")).toString();
    m_info.type = service.value(QLatin1String("type")).toString();
    emit infoChanged(m_info);
}

void GPSManager::onStatusReceived(const QJsonObject& object)
{
    if (object.value(QLatin1String("service")).toBool()) {
        const QJsonObject device = object.value(QLatin1String("device")).toObject();
        // The int is cast without checking, so a code outside the enum, such as 7, is stored as it
        // is.
        m_status.fix = FixType(device.value(QLatin1String("fix")).toInt());
        m_status.state = State(device.value(QLatin1String("state")).toInt());
        m_status.error = device.value(QLatin1String("error")).toString();
        m_status.simulation = device.value(QLatin1String("simulation")).toBool();
    } else {
        m_status.fix = NoFix;
        m_status.state = Offline;
        m_status.error = QStringLiteral("Manager is offline");
        m_status.simulation = false;
    }
    emit statusChanged(m_status);
}

// Every report emits telemetryChanged, even when the values are identical, and the timestamp keeps
// whatever it held before.
void GPSManager::onDataReceived(const QJsonObject& object)
{
    m_telemetry.latitude = number(object, "latitude");
    m_telemetry.longitude = number(object, "longitude");
    m_telemetry.altitude = number(object, "altitude");
    m_telemetry.direction = number(object, "direction");
    m_telemetry.groundSpeed = number(object, "groundSpeed");
    m_telemetry.magneticVariation = number(object, "magneticVariation");
    m_telemetry.verticalSpeed = number(object, "verticalSpeed");
    m_telemetry.verticalAccuracy = number(object, "verticalAccuracy");
    m_telemetry.horizontalAccuracy = number(object, "horizontalAccuracy");
    emit telemetryChanged(m_telemetry);
}

} // namespace manager
