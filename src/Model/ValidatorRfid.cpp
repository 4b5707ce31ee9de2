/*
 * Mirrors the RFID reader's info and status reports as properties and owns one SAM object per
 * reported SAM. fromJson() routes a document to applyInfo() when it carries "firmware" and to
 * applyStatus() when it carries "state"; one document may do both. Setters emit only on real
 * change, and enabled is derived from the state text rather than stored, so setState() emits its
 * signal too.
 */
#include "ValidatorRfid.h"

#include "AssignChanged.h"
#include "SAM.h"

#include <QHash>
#include <QJsonArray>

ValidatorRfid::ValidatorRfid(QObject* parent)
    : QObject(parent)
{
}

void ValidatorRfid::fromJson(const QJsonObject& object)
{
    // Key presence picks the handler, so a document with neither key changes nothing.
    if (object.contains(QStringLiteral("firmware")))
        applyInfo(object);
    if (object.contains(QStringLiteral("state")))
        applyStatus(object);
}

void ValidatorRfid::applyInfo(const QJsonObject& info)
{
    // Every info field is overwritten, so one missing from the document becomes an empty string.
    setFirmware(info.value(QStringLiteral("firmware")).toString());
    setModel(info.value(QStringLiteral("model")).toString());
    setManufacturer(info.value(QStringLiteral("manufacturer")).toString());
    setDeviceUid(info.value(QStringLiteral("uid")).toString());
}

void ValidatorRfid::applyStatus(const QJsonObject& status)
{
    setActive(status.value(QStringLiteral("active")).toBool());
    setError(status.value(QStringLiteral("error")).toString());
    setState(mapState(status.value(QStringLiteral("state")).toInt()));

    // Slots are rebuilt from each report; the count signal fires only when the number of slots
    // changes, not when a slot's value flips.
    const int slotsBefore = m_slots.size();
    m_slots.clear();
    const QJsonArray slotArray = status.value(QStringLiteral("slots")).toArray();
    for (const QJsonValue& slot : slotArray)
        m_slots.append(slot.toBool());
    if (m_slots.size() != slotsBefore)
        emit numberOfSlotsChanged();

    replaceSams(status.value(QStringLiteral("sams")).toArray());
}

void ValidatorRfid::replaceSams(const QJsonArray& sams)
{
    // The service repeats its status many times a second; the list rarely changes.
    if (!m_sams.isEmpty() && sams == m_samsReported)
        return;
    // The raw array is kept to compare with the next report; while no SAMs are held the list is
    // rebuilt and samChanged emitted, even from an identical array.
    m_samsReported = sams;
    // Screens may still hold the old objects until the event loop runs again.
    for (SAM* sam : qAsConst(m_sams))
        sam->deleteLater();
    m_sams.clear();
    // New SAMs are children of this object, so they are destroyed with the reader.
    for (const QJsonValue& sam : sams)
        m_sams.append(new SAM(sam.toObject(), this));
    emit samChanged();
}

bool ValidatorRfid::enabled() const
{
    // Only "Searching" and "CardFound" count as enabled; every other state, including "Unknown",
    // does not.
    return m_state == QLatin1String("Searching") || m_state == QLatin1String("CardFound");
}

void ValidatorRfid::setActive(bool active)
{
    if (assignChanged(m_active, active))
        emit activeChanged();
}

void ValidatorRfid::setFirmware(const QString& firmware)
{
    if (assignChanged(m_firmware, firmware))
        emit firmwareChanged();
}

void ValidatorRfid::setVersion(const QString& version)
{
    if (assignChanged(m_version, version))
        emit versionChanged();
}

void ValidatorRfid::setManufacturer(const QString& manufacturer)
{
    if (assignChanged(m_manufacturer, manufacturer))
        emit manufacturerChanged();
}

void ValidatorRfid::setModel(const QString& model)
{
    if (assignChanged(m_model, model))
        emit modelChanged();
}

void ValidatorRfid::setDeviceUid(const QString& deviceUid)
{
    if (assignChanged(m_deviceUid, deviceUid))
        emit deviceUidChanged();
}

void ValidatorRfid::setError(const QString& error)
{
    if (assignChanged(m_error, error))
        emit errorChanged();
}

void ValidatorRfid::setState(const QString& state)
{
    // Read before assigning, since enabled() derives from m_state and would otherwise already
    // reflect the new state.
    const bool wasEnabled = enabled();
    if (!assignChanged(m_state, state))
        return;
    emit stateChanged();
    if (enabled() != wasEnabled)
        emit enabledChanged();
}

QString ValidatorRfid::mapState(int state)
{
    static const QHash<int, QString> names = {
        { 0, QStringLiteral("Init") },
        { 1, QStringLiteral("Idle") },
        { 2, QStringLiteral("Searching") },
        { 3, QStringLiteral("CardFound") },
        { 4, QStringLiteral("Updating") },
        { 5, QStringLiteral("Error") },
    };
    // Codes outside 0 to 5 map to "Unknown".
    return names.value(state, QStringLiteral("Unknown"));
}
