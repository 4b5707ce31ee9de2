#include "Update.h"

#include "AssignChanged.h"
#include "MqttClient.h"

namespace manager {

Update::Update(MqttClient& mqtt, const QString& base, QObject* parent)
    : ServiceProxy(mqtt, base, parent)
{
    setLogTag("[Update] ");
    setEmptyPayload(EmptyPayload::Invalid);
    setRefreshOnConnect(true);
    connect(&mqtt, &MqttClient::disconnected, this, [this] { setStatus("Disconnected"); });

    m_checkTimer.setSingleShot(true);
    m_checkTimer.setInterval(5000);
    connect(&m_checkTimer, &QTimer::timeout, this, &Update::onCheckTimeout);

    const auto progress = [this](const QJsonObject& o, const QString&) { onProgressReceived(o); };
    routeSuffix("/status", [this](const QJsonObject& o, const QString&) { onStatusReceived(o); });
    routeSuffix("/update/software/status", [this](const QJsonObject& o, const QString&) { onSoftwareStatusReceived(o); });
    routeSuffix("/update/software/progress", progress);
    routeSuffix("/update/software/progess", progress);

    subscribeTopics({ base + "/status", base + "/update/software/status", base + "/update/software/progress",
                      base + "/update/software/progess" },
                    false);
}

QString Update::settledStatus() const
{
    return m_pending.isEmpty() ? QStringLiteral("No pending updates") : QStringLiteral("Ready to install");
}

void Update::onStatusReceived(const QJsonObject& object)
{
    const QJsonValue software = object.value("update").toObject().value("software");
    if (software.isString()) {
        setCurrent(software.toString());
    } else if (software.isObject()) {
        setCurrent(software.toObject().value("current").toString());
        setPending(software.toObject().value("pending").toString());
    }
    setStatus(settledStatus());
    setProgressMessage("Idle");
    setProgressPercent(0);
}

void Update::onSoftwareStatusReceived(const QJsonObject& object)
{
    setCurrent(object.value("current").toString());
    setPending(object.value("pending").toString());
}

void Update::onProgressReceived(const QJsonObject& object)
{
    setProgressMessage(object.value("message").toString());
    setProgressPercent(object.value("progress").toInt());
    setPending(object.value("version").toString());
    m_checkTimer.stop();
    setStatus(m_progressMessage.contains('/') ? QStringLiteral("Downloading") : QStringLiteral("Installing"));
}

void Update::check()
{
    logInfo() << "Checking for updates";
    setStatus("Checking for updates");
    m_checkTimer.start();
    publishEmpty("/software/check");
}

void Update::onCheckTimeout()
{
    logInfo() << "No pedning updates";
    setStatus(settledStatus());
}

void Update::install()
{
    if (m_pending.isEmpty()) {
        logWarning() << "WARN: Cannot install. There are no pending versions";
        return;
    }
    logInfo() << "Installing pending update : " << m_pending;
    publishEmpty("/update/software/install");
}

void Update::refresh()
{
    publishEmpty("/status/get");
}

void Update::setStatus(const QString& value)
{
    if (assignChanged(m_status, value))
        emit statusChanged();
}

void Update::setCurrent(const QString& value)
{
    if (assignChanged(m_current, value))
        emit currentChanged();
}

void Update::setPending(const QString& value)
{
    if (assignChanged(m_pending, value))
        emit pendingChanged();
}

void Update::setProgressMessage(const QString& value)
{
    if (assignChanged(m_progressMessage, value))
        emit progressMessageChanged();
}

void Update::setProgressPercent(int value)
{
    if (assignChanged(m_progressPercent, value))
        emit progressPercentChanged();
}

} // namespace manager
