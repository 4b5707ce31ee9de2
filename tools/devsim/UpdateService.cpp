#include "UpdateService.h"

#include <QDebug>

namespace {
const int DownloadSteps = 8;
const int DownloadMegabytes = 24;
// Installation messages hold no slash: a slash marks a download step.
const QStringList InstallSteps = {"Verifying package", "Installing files", "Updating configuration",
                                  "Finishing installation"};
}

UpdateService::UpdateService(ServiceLink& link, const QString& deviceBase, QObject* parent)
    : SimulatedService(link, "Update", deviceBase, parent)
{
    m_check.setSingleShot(true);
    connect(&m_check, &QTimer::timeout, this, &UpdateService::finishCheck);
    m_steps.setSingleShot(true);
    connect(&m_steps, &QTimer::timeout, this, &UpdateService::nextStep);
}

void UpdateService::subscribe()
{
    listen("/status/get");
    listen("/software/check");
    listen("/update/software/install");
}

void UpdateService::publishState()
{
    publishStatus();
}

void UpdateService::publishStatus()
{
    publishJson("/status",
                QJsonObject{{"service", true},
                            {"update", QJsonObject{{"software", QJsonObject{{"current", m_current},
                                                                            {"pending", m_pending}}}}}},
                true);
}

void UpdateService::publishVersions()
{
    publishJson("/update/software/status", QJsonObject{{"current", m_current}, {"pending", m_pending}},
                true);
}

void UpdateService::publishProgress(const QString& message, int percent)
{
    qInfo().noquote().nospace() << tag() << message << " (" << percent << "%)";
    publishJson("/update/software/progress",
                QJsonObject{{"message", message}, {"progress", percent}, {"version", m_pending}}, false);
}

bool UpdateService::handleMessage(const QString& topic, const QByteArray&)
{
    if (!topic.startsWith(base() + "/"))
        return false;
    const QString suffix = topic.mid(base().size());
    if (suffix == "/status/get") {
        publishStatus();
    } else if (suffix == "/software/check") {
        if (installing()) {
            qWarning().noquote().nospace() << tag() << "WARN: Check ignored, installation running";
            return true;
        }
        qInfo().noquote().nospace() << tag() << "Checking for updates";
        m_check.start(m_checkMs);
    } else if (suffix == "/update/software/install") {
        if (installing()) {
            qWarning().noquote().nospace() << tag() << "WARN: Installation already running";
        } else if (m_pending.isEmpty()) {
            qWarning().noquote().nospace() << tag() << "WARN: Nothing to install";
            publishStatus();
        } else {
            qInfo().noquote().nospace() << tag() << "Installing " << m_pending;
            m_step = 0;
            nextStep();
        }
    } else {
        return false;
    }
    return true;
}

void UpdateService::finishCheck()
{
    m_pending = (m_available.isEmpty() || m_available == m_current) ? QString() : m_available;
    qInfo().noquote().nospace() << tag() << "Check done : "
                                << (m_pending.isEmpty() ? QStringLiteral("no update") : m_pending);
    publishVersions();
    publishStatus();
}

void UpdateService::nextStep()
{
    const int step = m_step++;
    if (step < DownloadSteps) {
        const int done = DownloadMegabytes * (step + 1) / DownloadSteps;
        publishProgress(QStringLiteral("Downloading %1/%2 MB").arg(done).arg(DownloadMegabytes),
                        100 * (step + 1) / DownloadSteps);
        m_steps.start(m_stepMs);
        return;
    }
    const int install = step - DownloadSteps;
    if (m_failNext && install == 1) {
        m_failNext = false;
        m_step = -1;
        publishProgress("Installation failed", 0);
        qWarning().noquote().nospace() << tag() << "WARN: Installation of " << m_pending << " failed";
        publishStatus();
        return;
    }
    if (install < InstallSteps.size()) {
        publishProgress(InstallSteps.at(install), 100 * (install + 1) / InstallSteps.size());
        m_steps.start(m_stepMs);
        return;
    }
    m_step = -1;
    m_current = m_pending;
    m_pending.clear();
    m_available.clear();
    qInfo().noquote().nospace() << tag() << "Installed " << m_current;
    publishVersions();
    publishStatus();
}

void UpdateService::setAvailable(const QString& version)
{
    m_available = version;
    if (version.isEmpty() && !installing()) {
        m_pending.clear();
        publishVersions();
        publishStatus();
    }
}

QList<ConsoleCommand> UpdateService::commands()
{
    return {
        {"update available", "<version>", "a newer version is there for the next check",
         [this](const QStringList& args, const QString&) {
             if (args.size() != 1)
                 return ConsoleCommand::fail("usage: update available <version>");
             setAvailable(args.first());
             return ConsoleCommand::done("version " + args.first() + " available");
         }},
        {"update none", "", "no newer version (forgets a pending one)",
         [this](const QStringList&, const QString&) {
             setAvailable(QString());
             return ConsoleCommand::done("no update available");
         }},
        {"update current", "<version>", "the installed version",
         [this](const QStringList& args, const QString&) {
             if (args.size() != 1)
                 return ConsoleCommand::fail("usage: update current <version>");
             m_current = args.first();
             publishVersions();
             publishStatus();
             return ConsoleCommand::done("installed version " + m_current);
         }},
        switchCommand("update fail", "the next installation fails halfway",
                      [this](bool on) { setFailNextInstall(on); }),
    };
}

QString UpdateService::summary() const
{
    return QStringLiteral("update: installed %1, pending %2, available %3%4")
        .arg(m_current, m_pending.isEmpty() ? QStringLiteral("-") : m_pending,
             m_available.isEmpty() ? QStringLiteral("-") : m_available,
             installing() ? QStringLiteral(", installing") : QString());
}
