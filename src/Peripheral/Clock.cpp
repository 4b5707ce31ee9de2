/*
 * Keeps NTP state from the service's MQTT status and config topics, while time zones are read and
 * set by running timedatectl on the host. Commands run one at a time from a queue: run() appends a
 * command and starts it when no process is running, and finish() hands the output to the command's
 * callback and starts the next one. busyChanged fires when the clock goes from idle to busy and
 * again when the queue drains. A single-shot timer bounds each command.
 */
#include "Clock.h"

#include "AssignChanged.h"

#include <QProcess>
#include <QRegularExpression>

namespace manager {

Clock::Clock(MqttClient& mqtt, const QString& base, QObject* parent, const QString& timedatectl,
             int commandTimeoutMs, bool readHostNow)
    : ServiceProxy(mqtt, base + "/clock/ntp", parent)
    , m_timedatectl(timedatectl)
    , m_commandTimeoutMs(commandTimeoutMs)
{
    setEmptyPayload(EmptyPayload::Invalid);
    setParseFailureDetail(ParseFailureDetail::RawPayload);
    setRefreshOnConnect(true);
    routeContaining("/ntp/status", [this](const QJsonObject& o, const QString&) { onStatusReceived(o); });
    routeContaining("/ntp/config", [this](const QJsonObject& o, const QString&) { onConfigReceived(o); });

    m_timeout.setSingleShot(true);
    // When the timer fires, the command counts as timed out and finish(true) kills the process.
    connect(&m_timeout, &QTimer::timeout, this, [this] { finish(true); });

    if (readHostNow)
        readHost();

    subscribeTopics({ this->base() + "/status", this->base() + "/config" }, false);
}

void Clock::readHost()
{
    // Both host reads are queued, the zone list first and the current zone after it.
    run({ "--no-pager", "list-timezones" }, [this](const QString& output) {
        // The list ends with a newline; no blank entry for it.
        const QStringList zones = output.split('\n', Qt::SkipEmptyParts);
        if (assignChanged(m_timezones, zones))
            emit timezonesChanged();
    });
    readTimezone();
}

Clock::~Clock()
{
    if (m_process) {
        // Disconnected first so that the kill cannot call finish() during destruction; the wait
        // lasts at most 100 ms.
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(100);
    }
}

void Clock::run(const QStringList& arguments, const Done& done)
{
    // busy() is taken before the append, so busyChanged fires only on the idle-to-busy change; a
    // command queued behind a running one emits nothing.
    const bool wasBusy = busy();
    m_queue.append({ arguments, done });
    // Only one process runs at a time; with one running, the new command waits for finish() to
    // start it.
    if (!m_process)
        startNext();
    if (!wasBusy)
        emit busyChanged();
}

void Clock::startNext()
{
    if (m_queue.isEmpty())
        return;
    m_process = new QProcess(this);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [this] { finish(false); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a start failure finishes the command here; other errors are left to the finished
        // signal or the timer.
        if (error == QProcess::FailedToStart)
            finish(false);
    });
    // The timer starts before the process, so even a start that never reports is bounded.
    m_timeout.start(m_commandTimeoutMs);
    // An argument list, never a shell line: a zone name is passed as it is.
    m_process->start(m_timedatectl, m_queue.first().arguments, QIODevice::ReadOnly);
}

void Clock::finish(bool timedOut)
{
    QProcess* process = m_process;
    // Guards against a second call for the same process, such as the timer and the finished signal
    // both arriving.
    if (!process)
        return;
    m_process = nullptr;
    m_timeout.stop();
    // Disconnected before kill() so the kill cannot enter finish() again.
    process->disconnect(this);
    const Command command = m_queue.takeFirst();
    QString output;
    if (process->error() == QProcess::FailedToStart) {
        // On a failed start the output stays empty, but the callback still runs with it.
        qWarning().noquote().nospace() << "WARN: Cannot run " << m_timedatectl << " : " << process->errorString();
    } else {
        output = QString::fromUtf8(process->readAllStandardOutput());
        if (timedOut) {
            qWarning().noquote().nospace() << "WARN: " << m_timedatectl << ' ' << command.arguments.join(' ')
                                           << " did not finish within " << m_commandTimeoutMs << " msec(s)";
            process->kill();
        } else if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
            qWarning().noquote().nospace() << "WARN: " << m_timedatectl << ' ' << command.arguments.join(' ')
                                           << " failed : "
                                           << QString::fromUtf8(process->readAllStandardError()).trimmed();
        }
    }
    process->deleteLater();
    // The callback runs before the next process starts; commands it queues go behind the ones
    // already waiting.
    command.done(output);
    startNext();
    // busyChanged fires once the queue has drained.
    if (!busy())
        emit busyChanged();
}

void Clock::readTimezone()
{
    run({ "status" }, [this](const QString& output) {
        // For example, a line "Time zone: Europe/Paris (CET, +0100)" captures "Europe/Paris"; with
        // no match, the zone becomes empty.
        static const QRegularExpression zone(QStringLiteral("Time zone:\\s(.+)\\s\\("));
        const QRegularExpressionMatch match = zone.match(output);
        if (assignChanged(m_timezone, match.hasMatch() ? match.captured(1) : QString()))
            emit timezoneChanged();
    });
}

void Clock::setTimezone(const QString& value)
{
    // Checked before anything runs: only a zone the host itself listed goes
    // to timedatectl.
    if (!m_timezones.contains(value)) {
        qWarning().noquote().nospace() << "WARN: Unknown time zone refused : " << value;
        return;
    }
    // An unchanged zone is not applied again.
    if (value == m_timezone)
        return;
    // The set's own output is ignored; the status read queued after it reports what the host then
    // has.
    run({ "set-timezone", value }, [](const QString&) {});
    readTimezone();
}

void Clock::setNtpServer(const QString& value)
{
    if (value == m_ntpServer)
        return;
    logInfo() << "Setting NTP server : " << value;
    // Sends the whole config with the current enabled flag; m_ntpServer changes only when the
    // service's config comes back.
    publishJson("/config/set", QJsonObject { { "enabled", m_ntpEnabled }, { "server", value } });
}

void Clock::setNtpEnabled(bool value)
{
    if (value == m_ntpEnabled)
        return;
    logInfo() << "Setting NTP : " << (value ? "enabled" : "disabled");
    // Sends the current server with the new flag, so the config is always published whole.
    publishJson("/config/set", QJsonObject { { "enabled", value }, { "server", m_ntpServer } });
}

void Clock::ntpSync()
{
    logInfo() << "Requesting NTP sync";
    // Marked unsynced at once and the signal emitted even if it was already false; a later status
    // report sets it again.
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
    // Status and config both carry "enabled"; a missing key reads as false.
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
