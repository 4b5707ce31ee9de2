/*
 * Converts the NOVKv1 card record to and from JSON. setData() fills status, customs id, counter
 * and the log read from the card; entries added afterwards go to a separate list, and data()
 * writes back only those, so the read log is never sent again.
 */
#include "NOVKv1Card.h"

#include <QJsonArray>

namespace {

// Local time, 24-hour clock, as the reader service writes it on the card.
const QLatin1String TimestampFormat("yyyy-MM-dd'T'HH:mm:ss");

// The timestamp is written without a zone, so it reads back as local time.
QJsonObject usageToJson(const NOVKv1Card::Usage& usage)
{
    return {
        { QStringLiteral("timestamp"), usage.timestamp.toString(TimestampFormat) },
        { QStringLiteral("type"), usage.type },
        { QStringLiteral("usageCounter"), usage.usageCounter },
        { QStringLiteral("deviceId"), usage.deviceId },
        { QStringLiteral("locationId"), usage.locationId },
    };
}

NOVKv1Card::Usage usageFromJson(const QJsonObject& object)
{
    NOVKv1Card::Usage usage;
    usage.type = object.value(QStringLiteral("type")).toString();
    usage.deviceId = object.value(QStringLiteral("deviceId")).toString();
    usage.locationId = object.value(QStringLiteral("locationId")).toString();
    // A text not in TimestampFormat gives an invalid QDateTime; a missing counter gives 0.
    usage.timestamp = QDateTime::fromString(object.value(QStringLiteral("timestamp")).toString(), TimestampFormat);
    usage.usageCounter = object.value(QStringLiteral("usageCounter")).toInt();
    return usage;
}

} // namespace

NOVKv1Card::NOVKv1Card()
{
    // So toJson() reports "NOVKv1" as the template of a card built here.
    setName(QString::fromLatin1(Name));
}

std::optional<NOVKv1Card::Usage> NOVKv1Card::lastUsage() const
{
    if (m_usageLog.isEmpty())
        return std::nullopt;
    return m_usageLog.last();
}

void NOVKv1Card::addUsageLog(const Usage& usage)
{
    // Goes to the new list only, so usageLogs() and lastUsage() do not see it.
    m_newUsageLog.append(usage);
}

void NOVKv1Card::addUsageLog(const QString& type, const QString& deviceId, const QString& locationId)
{
    // With the counter at 4, calling incrUsageCounter(1) and then this records 5.
    addUsageLog(Usage { type, deviceId, locationId, QDateTime::currentDateTime(), m_usageCounter });
}

QJsonObject NOVKv1Card::data() const
{
    QJsonArray log;
    for (const Usage& usage : m_newUsageLog)
        log.append(usageToJson(usage));

    return {
        { QStringLiteral("info"),
          QJsonObject {
              { QStringLiteral("version"), 0 },
              { QStringLiteral("customsId"), m_customsId },
              { QStringLiteral("status"), m_status },
          } },
        { QStringLiteral("usageCounter"), m_usageCounter },
        { QStringLiteral("usageLog"), log },
    };
}

void NOVKv1Card::setData(const QJsonObject& data)
{
    const QJsonObject info = data.value(QStringLiteral("info")).toObject();
    // Missing members give 0 or an empty string, so a record without "info" replaces the default
    // "available" status with an empty one; entries added with addUsageLog() are kept.
    m_customsId = info.value(QStringLiteral("customsId")).toInt();
    m_status = info.value(QStringLiteral("status")).toString();
    m_usageCounter = data.value(QStringLiteral("usageCounter")).toInt();

    // The read log mirrors the card, so a second record replaces it.
    m_usageLog.clear();
    const QJsonArray log = data.value(QStringLiteral("usageLog")).toArray();
    for (const QJsonValue& entry : log)
        m_usageLog.append(usageFromJson(entry.toObject()));
}

NOVKv1Card::Ptr NOVKv1Card::fromJson(const QJsonObject& object)
{
    auto card = Ptr::create();
    card->setUid(object.value(QStringLiteral("uid")).toString());
    // The name comes from the record's "template", replacing the one the constructor set; a
    // missing member leaves it empty.
    card->setName(object.value(QStringLiteral("template")).toString());
    card->setType(typeFromJson(object));
    card->setData(object.value(QStringLiteral("data")).toObject());
    return card;
}
