#pragma once

#include "ServiceLink.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

// Stands in for the broker in the simulator's tests: it keeps what the
// services publish and subscribe, and delivers a message only when a
// subscription takes it, as a broker would.
class FakeLink : public ServiceLink {
    Q_OBJECT
public:
    struct Message {
        QString topic;
        QByteArray payload;
        bool retain = false;
    };

    using ServiceLink::ServiceLink;

    void publish(const QString& topic, const QByteArray& payload, bool retain) override;
    void subscribe(const QString& filter) override;

    // False (and nothing delivered) when no subscription takes the topic.
    bool deliver(const QString& topic, const QByteArray& payload = "{}");
    bool deliver(const QString& topic, const QJsonObject& payload);
    void connectNow() { emit connected(); }

    static bool matches(const QString& filter, const QString& topic);

    QList<Message> messages() const { return m_messages; }
    QList<Message> messagesOn(const QString& topic) const;
    QStringList topics() const;
    bool has(const QString& topic) const { return !messagesOn(topic).isEmpty(); }
    // The object last published on the topic; empty when there was none.
    QJsonObject last(const QString& topic) const;
    QStringList subscriptions() const { return m_filters; }
    void clear() { m_messages.clear(); }

private:
    QList<Message> m_messages;
    QStringList m_filters;
};
