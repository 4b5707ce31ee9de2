/*
 * Records each publish in order and each subscribe filter, and passes an injected message on
 * through the received signal only when a stored filter accepts its topic, using MQTT-style
 * wildcards. The query helpers all read the recorded list in publish order, and subscriptions stay
 * as they are when that list is cleared.
 */
#include "FakeLink.h"

#include <QJsonDocument>

void FakeLink::publish(const QString& topic, const QByteArray& payload, bool retain)
{
    m_messages.append(Message{topic, payload, retain});
}

void FakeLink::subscribe(const QString& filter)
{
    m_filters.append(filter);
}

// A "+" level matches any one topic level, and "#" accepts the rest, even nothing: "a/#" matches
// "a", and "a/+/c" matches "a/b/c", but "a/+" fails on "a/b/c" because the level counts differ at
// the end.
bool FakeLink::matches(const QString& filter, const QString& topic)
{
    const QStringList f = filter.split('/');
    const QStringList t = topic.split('/');
    for (int i = 0; i < f.size(); ++i) {
        if (f.at(i) == "#")
            return true;
        if (i >= t.size())
            return false;
        if (f.at(i) != "+" && f.at(i) != t.at(i))
            return false;
    }
    return f.size() == t.size();
}

bool FakeLink::deliver(const QString& topic, const QByteArray& payload)
{
    // Stops at the first matching filter, so the signal fires once even when several filters take
    // the topic.
    for (const QString& filter : m_filters) {
        if (matches(filter, topic)) {
            emit received(topic, payload);
            return true;
        }
    }
    return false;
}

bool FakeLink::deliver(const QString& topic, const QJsonObject& payload)
{
    return deliver(topic, QJsonDocument(payload).toJson(QJsonDocument::Compact));
}

QList<FakeLink::Message> FakeLink::messagesOn(const QString& topic) const
{
    QList<Message> result;
    for (const Message& m : m_messages)
        if (m.topic == topic)
            result.append(m);
    return result;
}

QStringList FakeLink::topics() const
{
    QStringList result;
    for (const Message& m : m_messages)
        result.append(m.topic);
    return result;
}

QJsonObject FakeLink::last(const QString& topic) const
{
    const QList<Message> on = messagesOn(topic);
    if (on.isEmpty())
        return QJsonObject();
    // Invalid JSON or a non-object payload also yields an empty object.
    return QJsonDocument::fromJson(on.last().payload).object();
}
