#pragma once

#include "MqttMessage.h"

#include <QObject>
#include <QString>

namespace manager {

class MqttConnection;

// One topic filter subscribed on an MqttConnection. The connection creates it
// (as its child) and keeps one object per filter; once the state reaches
// Unsubscribed the connection forgets it and whoever holds it may delete it.
class MqttSubscription : public QObject {
    Q_OBJECT
public:
    enum SubscriptionState { Unsubscribed, SubscriptionPending, Subscribed, UnsubscriptionPending, Error };
    Q_ENUM(SubscriptionState)

    QString topic() const { return m_topic; }
    quint8 qos() const { return m_qos; }
    SubscriptionState state() const { return m_state; }

signals:
    void stateChanged(manager::MqttSubscription::SubscriptionState state);
    void messageReceived(const manager::MqttMessage &message);

private:
    friend class MqttConnection;
    MqttSubscription(const QString &topic, quint8 qos, QObject *parent);
    void setState(SubscriptionState state);

    QString m_topic;
    // The filter as the protocol library matches it, converted once.
    QByteArray m_filter;
    // A filter without wildcards matches its own topic only.
    bool m_exact;
    quint8 m_qos;
    SubscriptionState m_state = SubscriptionPending;
};

} // namespace manager
