/*
 * Configures a proxy that subscribes to everything below its base, logs a failed parse with its
 * payload and treats an empty body as invalid. It switches the service with empty enable and
 * disable commands.
 */
#include "SwitchableProxy.h"

namespace manager {

SwitchableProxy::SwitchableProxy(MqttClient& mqtt, const QString& base, QObject* parent)
    : ServiceProxy(mqtt, base, parent)
{
    setEmptyPayload(EmptyPayload::Invalid);
    setParseFailureDetail(ParseFailureDetail::RawPayload);
    // The "/#" wildcard covers every topic below the base in one subscription.
    subscribeTopics({ base + QStringLiteral("/#") });
}

void SwitchableProxy::enable()
{
    publishEmpty(QStringLiteral("/enable"));
}

void SwitchableProxy::disable()
{
    publishEmpty(QStringLiteral("/disable"));
}

} // namespace manager
