/*
 * Tracks the device's software versions and runs update checks and installations over the update
 * service's topics. Status, software-status and progress reports arrive through routes and update
 * the properties through setters that signal only on change. check() and install() publish a
 * command and start the single-shot check timer; reports stop it, and onCheckTimeout reports
 * silence as no answer. An installation runs from install() or the first progress report until the
 * next full status report, which judges whether the target version was installed.
 */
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
    // A lost broker connection shows in the status at once; the versions reported before it stay
    // until the next report.
    connect(&mqtt, &MqttClient::disconnected, this, [this] { setStatus("Disconnected"); });

    // Single-shot: one timeout per command, restarted by each check or install.
    m_checkTimer.setSingleShot(true);
    m_checkTimer.setInterval(5000);
    connect(&m_checkTimer, &QTimer::timeout, this, &Update::onCheckTimeout);

    const auto progress = [this](const QJsonObject& o, const QString&) { onProgressReceived(o); };
    routeSuffix("/status", [this](const QJsonObject& o, const QString&) { onStatusReceived(o); });
    routeSuffix("/update/software/status", [this](const QJsonObject& o, const QString&) { onSoftwareStatusReceived(o); });
    // Both progress topics feed the same handler.
    routeSuffix("/update/software/progress", progress);
    routeSuffix("/update/software/progess", progress);

    // false suppresses the "Subscribing to topics" line.
    subscribeTopics({ base + "/status", base + "/update/software/status", base + "/update/software/progress",
                      base + "/update/software/progess" },
                    false);
}

namespace {
const QString NoAnswer = QStringLiteral("No answer from the update service");
const QString InstallFailed = QStringLiteral("Installation failed");
} // namespace

QString Update::settledStatus() const
{
    // The status shown when nothing is running, chosen only by whether a pending version is known.
    return m_pending.isEmpty() ? QStringLiteral("No pending updates") : QStringLiteral("Ready to install");
}

void Update::onStatusReceived(const QJsonObject& object)
{
    // A status report answers a check or an install, so the no-answer timeout is cancelled.
    m_checkTimer.stop();
    const QJsonValue software = object.value("update").toObject().value("software");
    // The report gives either a bare version string or an object with current and pending; in the
    // string form pending keeps its previous value.
    if (software.isString()) {
        setCurrent(software.toString());
    } else if (software.isObject()) {
        setCurrent(software.toObject().value("current").toString());
        setPending(software.toObject().value("pending").toString());
    }

    // The status report closes an installation: the version it installed is
    // either the current one now or still pending.
    const bool failed = m_installing && !m_installingVersion.isEmpty() && m_current != m_installingVersion
        && m_pending == m_installingVersion;
    setInstalling(false);
    // Example: installing 2.1 with current 2.0 and pending 2.1 counts as failed; with current 2.1
    // it counts as done. With no installation running, failed is false.
    if (failed) {
        // The last progress message, when there is one, is taken as the reason.
        const QString reason = m_progressMessage.isEmpty()
            ? QStringLiteral("The installation of %1 did not complete").arg(m_installingVersion)
            : m_progressMessage;
        logWarning() << "WARN: Installation of " << m_installingVersion << " failed : " << reason;
        setError(reason);
        setStatus(InstallFailed);
    } else {
        setStatus(settledStatus());
    }
    // Cleared so the next installation gets its target from install() or its first progress
    // report.
    m_installingVersion.clear();
    // The last progress stays readable; before any there is nothing to show.
    if (m_progressMessage.isEmpty())
        setProgressMessage("Idle");
}

void Update::onSoftwareStatusReceived(const QJsonObject& object)
{
    // Missing fields read as empty strings, so a report without pending clears it and makes
    // install() refuse.
    setCurrent(object.value("current").toString());
    setPending(object.value("pending").toString());
    // An answer to a check.
    if (m_checkTimer.isActive() && !m_installing) {
        m_checkTimer.stop();
        setStatus(settledStatus());
    }
}

void Update::onProgressReceived(const QJsonObject& object)
{
    setProgressMessage(object.value("message").toString());
    setProgressPercent(object.value("progress").toInt());
    setPending(object.value("version").toString());
    m_checkTimer.stop();
    // Progress that arrives without a prior install() takes the reported version as the target.
    if (m_installingVersion.isEmpty())
        m_installingVersion = m_pending;
    setInstalling(true);
    // Example: message "12/40" gives "Downloading", "Unpacking" gives "Installing".
    setStatus(m_progressMessage.contains('/') ? QStringLiteral("Downloading") : QStringLiteral("Installing"));
}

void Update::check()
{
    // The check would share the timer with the installation and overwrite its status.
    if (m_installing) {
        logWarning() << "WARN: Cannot check for updates while an installation is running";
        return;
    }
    logInfo() << "Checking for updates";
    setError(QString());
    setStatus("Checking for updates");
    m_checkTimer.start();
    // On a failed send the timer is stopped at once and the status shows no answer.
    if (!publishEmpty("/software/check")) {
        m_checkTimer.stop();
        logWarning() << "WARN: Update check not sent";
        setError(QStringLiteral("The request could not be sent"));
        setStatus(NoAnswer);
    }
}

void Update::onCheckTimeout()
{
    // Silence is not "nothing to install": the service may be down.
    logWarning() << "WARN: " << NoAnswer;
    // The timer also guards install(): with no progress or status within the interval, the
    // installation is given up.
    if (m_installing) {
        setInstalling(false);
        m_installingVersion.clear();
    }
    setError(NoAnswer);
    setStatus(NoAnswer);
}

void Update::install()
{
    // Pending is set only from service reports, so install() needs one to have arrived.
    if (m_pending.isEmpty()) {
        logWarning() << "WARN: Cannot install. There are no pending versions";
        return;
    }
    if (m_installing) {
        logWarning() << "WARN: Cannot install. An installation is running";
        return;
    }
    logInfo() << "Installing pending update : " << m_pending;
    // The request is sent before any state changes, so a failed send leaves installing false and
    // the previous progress in place.
    if (!publishEmpty("/update/software/install")) {
        logWarning() << "WARN: Install request not sent";
        setError(QStringLiteral("The request could not be sent"));
        setStatus(InstallFailed);
        return;
    }
    setError(QString());
    // Cleared so a failure reason in onStatusReceived can only come from this installation's
    // progress.
    setProgressMessage(QString());
    setProgressPercent(0);
    m_installingVersion = m_pending;
    setInstalling(true);
    // Waits for the first progress or status report; without one onCheckTimeout ends the
    // installation.
    m_checkTimer.start();
}

void Update::refresh()
{
    // Runs on each broker connection, as enabled in the constructor, and on every monitor tick.
    publishEmpty("/status/get");
}

void Update::setStatus(const QString& value)
{
    // Each setter emits its signal only when assignChanged reports a new value.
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

void Update::setInstalling(bool value)
{
    if (assignChanged(m_installing, value))
        emit installingChanged();
}

void Update::setError(const QString& value)
{
    if (assignChanged(m_error, value))
        emit errorChanged();
}

} // namespace manager
