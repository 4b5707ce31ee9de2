#include "Clock.h"

#include "AssignChanged.h"

#include <QProcess>
#include <QRegularExpression>

namespace manager {

Clock::Clock(MqttClient& mqtt, const QString& base, QObject* parent, const QString& timedatectl)
    : ServiceProxy(mqtt, base + "/clock/ntp", parent)
    , m_timedatectl(timedatectl)
{
    setEmptyPayload(EmptyPayload::Invalid);
    setParseFailureDetail(ParseFailureDetail::RawPayload);
    setRefreshOnConnect(true);
    routeContaining("/ntp/status", [this](const QJsonObject& o, const QString&) { onStatusReceived(o); });
    routeContaining("/ntp/config", [this](const QJsonObject& o, const QString&) { onConfigReceived(o); });

    // The list ends with a newline; no blank entry for it.
    m_timezones = run({ "--no-pager", "list-timezones" }).split('\n', Qt::SkipEmptyParts);

    subscribeTopics({ this->base() + "/status", this->base() + "/config" }, false);
}

QString Clock::run(const QStringList& arguments) const
{
    QProcess process;
    // An argument list, never a shell line: a zone name is passed as it is.
    process.start(m_timedatectl, arguments, QIODevice::ReadWrite);
    process.waitForFinished(CommandTimeoutMs);
    if (process.error() == QProcess::FailedToStart) {
        qWarning().noquote().nospace() << "WARN: Cannot run " << m_timedatectl << " : " << process.errorString();
        return QString();
    }
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    if (process.state() != QProcess::NotRunning) {
        qWarning().noquote().nospace() << "WARN: " << m_timedatectl << ' ' << arguments.join(' ')
                                       << " did not finish within " << CommandTimeoutMs << " msec(s)";
        process.kill();
        process.waitForFinished(100);
    }
    return output;
}

QString Clock::timezone() const
{
    static const QRegularExpression zone(QStringLiteral("Time zone:\\s(.+)\\s\\("));
    const QRegularExpressionMatch match = zone.match(run({ "status" }));
    return match.hasMatch() ? match.captured(1) : QString();
}

void Clock::setTimezone(const QString& value)
{
    // Checked before anything runs: only a zone the host itself listed goes
    // to timedatectl.
    if (!m_timezones.contains(value)) {
        qWarning().noquote().nospace() << "WARN: Unknown time zone refused : " << value;
        return;
    }
    if (value == timezone())
        return;
    run({ "set-timezone", value });
    emit timezoneChanged();
}

void Clock::setNtpServer(const QString& value)
{
    if (value == m_ntpServer)
        return;
    logInfo() << "Setting NTP server : " << value;
    publishJson("/config/set", QJsonObject { { "enabled", m_ntpEnabled }, { "server", value } });
}

void Clock::setNtpEnabled(bool value)
{
    if (value == m_ntpEnabled)
        return;
    logInfo() << "Setting NTP : " << (value ? "enabled" : "disabled");
    publishJson("/config/set", QJsonObject { { "enabled", value }, { "server", m_ntpServer } });
}

void Clock::ntpSync()
{
    logInfo() << "Requesting NTP sync";
    m_ntpSynced = false;
    emit ntpSyncedChanged();
    publishEmpty("/sync");
}

void Clock::refresh()
{
    logInfo() << "Refreshing Clock status and config";
    publishEmpty("/status/get");
    publishEmpty("/config/get");
}

void Clock::onStatusReceived(const QJsonObject& object)
{
    if (assignChanged(m_ntpEnabled, object.value("enabled").toBool()))
        emit ntpEnabledChanged();
    if (assignChanged(m_ntpSynced, object.value("synced").toBool()))
        emit ntpSyncedChanged();
}

void Clock::onConfigReceived(const QJsonObject& object)
{
    if (assignChanged(m_ntpEnabled, object.value("enabled").toBool()))
        emit ntpEnabledChanged();
    if (assignChanged(m_ntpServer, object.value("server").toString()))
        emit ntpServerChanged();
}

} // namespace manager
