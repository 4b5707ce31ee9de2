/*
 * Connects the barcode scanner service's topics to this object: info reports fill m_info silently,
 * status reports collapse into one status word, and scans are re-emitted as barcodeScanned. Routes
 * are registered by suffix on the proxy's base in the constructor, and the topic argument they
 * pass is ignored.
 */
#include "BarcodeManager.h"

#include "AssignChanged.h"

namespace manager {

BarcodeManager::BarcodeManager(MqttClient& mqtt, const QString& base, QObject* parent)
    : SwitchableProxy(mqtt, base, parent)
{
    routeSuffix(QStringLiteral("/info"), [this](const QJsonObject& o, const QString&) { onInfoReceived(o); });
    routeSuffix(QStringLiteral("/status"), [this](const QJsonObject& o, const QString&) { onStatusReceived(o); });
    routeSuffix(QStringLiteral("/barcode"), [this](const QJsonObject& o, const QString&) { onBarcodeReceived(o); });
}

void BarcodeManager::onInfoReceived(const QJsonObject& object)
{
    // Info changes emit no signal; readers get the latest values through info().
    const QJsonObject device = object.value(QLatin1String("device")).toObject();
    const QJsonObject service = object.value(QLatin1String("service")).toObject();
    m_info.firmware = device.value(QLatin1String("firmware")).toString();
    m_info.manufacturer = device.value(QLatin1String("manufacturer")).toString();
    m_info.model = device.value(QLatin1String("model")).toString();
    m_info.version = service.value(QLatin1String("version")).toString();
    m_info.type = service.value(QLatin1String("type")).toString();
}

void BarcodeManager::onStatusReceived(const QJsonObject& object)
{
    const QJsonObject device = object.value(QLatin1String("device")).toObject();
    // Checks run in order of precedence: a stopped service is "offline" whatever the device says,
    // an inactive device is "error" whatever its enabled flag, and only then does the enabled flag
    // pick between "enabled" and "disabled".
    if (!object.value(QLatin1String("service")).toBool())
        setStatus(QStringLiteral("offline"));
    else if (!device.value(QLatin1String("active")).toBool())
        setStatus(QStringLiteral("error"));
    else if (device.value(QLatin1String("enabled")).toBool())
        setStatus(QStringLiteral("enabled"));
    else
        setStatus(QStringLiteral("disabled"));
}

void BarcodeManager::onBarcodeReceived(const QJsonObject& object)
{
    // A message without a text "data" member emits an empty string.
    emit barcodeScanned(object.value(QLatin1String("data")).toString());
}

void BarcodeManager::setStatus(const QString& value)
{
    // Repeated equal reports neither log nor emit.
    if (!assignChanged(m_status, value))
        return;
    logWarning() << "Barcode status is : " << value;
    emit statusChanged(m_status);
}

} // namespace manager
