/*
 * Holds one event and gives the JSON object published for it: category, name, description and
 * timestamp.
 */
#include "Event.h"

Event::Event(QObject* parent)
    : QObject(parent)
{
}

Event::Event(const QString& category, const QString& name, const QString& description, const QDateTime& timestamp,
             QObject* parent)
    : QObject(parent)
    , m_category(category)
    , m_name(name)
    , m_descr(description)
    , m_timestamp(timestamp)
{
}

Event::~Event() = default;

QJsonObject Event::toJson() const
{
    // The timestamp is moved to a fixed offset equal to its own, so the text carries that offset,
    // such as +02:00.
    return QJsonObject { { "category", m_category },
                         { "name", m_name },
                         { "description", m_descr },
                         { "timestamp", m_timestamp.toOffsetFromUtc(m_timestamp.offsetFromUtc()).toString(Qt::ISODate) } };
}
