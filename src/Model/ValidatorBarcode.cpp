/*
 * Holds the barcode reader's state as properties for the screens. fromJson() applies only the keys
 * a document contains, through setters that emit their change signal only when assignChanged
 * reports a new value, so partial or repeated reports leave other fields and listeners
 * undisturbed.
 */
#include "ValidatorBarcode.h"

#include "AssignChanged.h"

ValidatorBarcode::ValidatorBarcode(QObject* parent)
    : QObject(parent)
{
}

void ValidatorBarcode::fromJson(const QJsonObject& object)
{
    // Presence is tested apart from the value, so an absent key keeps its field while a present
    // false or empty string still overwrites it.
    const auto has = [&object](const char* key) { return object.contains(QLatin1String(key)); };
    const auto value = [&object](const char* key) { return object.value(QLatin1String(key)); };

    if (has("active"))
        setActive(value("active").toBool());
    if (has("enabled"))
        setEnabled(value("enabled").toBool());
    if (has("firmware"))
        setFirmware(value("firmware").toString());
    if (has("manufacturer"))
        setManufacturer(value("manufacturer").toString());
    if (has("model"))
        setModel(value("model").toString());
}

void ValidatorBarcode::setActive(bool active)
{
    if (assignChanged(m_active, active))
        emit activeChanged();
}

void ValidatorBarcode::setEnabled(bool enabled)
{
    if (assignChanged(m_enabled, enabled))
        emit enabledChanged();
}

void ValidatorBarcode::setFirmware(const QString& firmware)
{
    if (assignChanged(m_firmware, firmware))
        emit firmwareChanged();
}

// fromJson never sets the version; only a direct call does.
void ValidatorBarcode::setVersion(const QString& version)
{
    if (assignChanged(m_version, version))
        emit versionChanged();
}

void ValidatorBarcode::setManufacturer(const QString& manufacturer)
{
    if (assignChanged(m_manufacturer, manufacturer))
        emit manufacturerChanged();
}

void ValidatorBarcode::setModel(const QString& model)
{
    if (assignChanged(m_model, model))
        emit modelChanged();
}
