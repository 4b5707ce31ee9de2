/*
 * Converts the filter to UTF-8 once and marks it exact when it holds neither '+' nor '#', so
 * matching can compare bytes directly.
 */
#include "MqttSubscription.h"

namespace manager {

MqttSubscription::MqttSubscription(const QString &topic, quint8 qos, QObject *parent)
    : QObject(parent), m_topic(topic), m_filter(topic.toUtf8()),
      m_exact(!m_filter.contains('+') && !m_filter.contains('#')), m_qos(qos)
{
}

void MqttSubscription::setState(SubscriptionState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

} // namespace manager
