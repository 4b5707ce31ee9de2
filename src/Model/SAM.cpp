/*
 * Mirrors one SAM's report: fromJson() sets each field from its member and emits that field's
 * signal only when the value differs.
 */
#include "SAM.h"

#include "AssignChanged.h"

SAM::SAM(QObject* parent)
    : QObject(parent)
{
}

SAM::SAM(const QJsonObject& object, QObject* parent)
    : QObject(parent)
{
    // Signals fired here reach no receiver, since none can be connected before construction ends.
    fromJson(object);
}

void SAM::fromJson(const QJsonObject& object)
{
    // A missing member resets its field to 0, false or an empty string, with a signal if it held
    // another value.
    if (assignChanged(m_slot, object.value(QStringLiteral("slot")).toInt()))
        emit slotChanged();
    if (assignChanged(m_enabled, object.value(QStringLiteral("enabled")).toBool()))
        emit enabledChanged();
    if (assignChanged(m_unlocked, object.value(QStringLiteral("unlocked")).toBool()))
        emit unlockedChanged();
    if (assignChanged(m_atr, object.value(QStringLiteral("atr")).toString()))
        emit atrChanged();
    if (assignChanged(m_batch, object.value(QStringLiteral("batch")).toString()))
        emit batchChanged();
    if (assignChanged(m_mode, object.value(QStringLiteral("mode")).toString()))
        emit modeChanged();
    if (assignChanged(m_name, object.value(QStringLiteral("name")).toString()))
        emit nameChanged();
    // A production text not in yyyy-MM-dd form, or a missing one, gives a null date.
    const QDate production = QDate::fromString(object.value(QStringLiteral("production")).toString(),
                                               QStringLiteral("yyyy-MM-dd"));
    if (assignChanged(m_production, production))
        emit productionChanged();
    if (assignChanged(m_uid, object.value(QStringLiteral("uid")).toString()))
        emit uidChanged();
    if (assignChanged(m_vendor, object.value(QStringLiteral("vendor")).toString()))
        emit vendorChanged();
    if (assignChanged(m_version, object.value(QStringLiteral("version")).toString()))
        emit versionChanged();
}
