/*
 * Simulates the NTP part of the device service below deviceBase + "/clock/ntp". Get requests
 * republish the status or config, while a sync request or a config change calls resync, which
 * drops synchronisation at once and arms a single-shot timer. When that timer fires, onSyncDone
 * sets the synced flag from the enabled flag, the console-set reachability and whether the server
 * is non-blank.
 */
#include "ClockService.h"

#include <QDebug>

ClockService::ClockService(ServiceLink& link, const QString& deviceBase, QObject* parent)
    : SimulatedService(link, "Clock", deviceBase + "/clock/ntp", parent)
{
    // Single-shot, so each resync yields one onSyncDone, and a resync while one is pending
    // restarts the wait.
    m_sync.setSingleShot(true);
    connect(&m_sync, &QTimer::timeout, this, &ClockService::onSyncDone);
}

void ClockService::subscribe()
{
    listen("/status/get");
    listen("/config/get");
    listen("/config/set");
    listen("/sync");
}

void ClockService::publishState()
{
    publishStatus();
    publishConfig();
}

void ClockService::publishStatus()
{
    publishJson("/status", QJsonObject{{"enabled", m_enabled}, {"synced", m_synced}}, true);
}

void ClockService::publishConfig()
{
    publishJson("/config", QJsonObject{{"enabled", m_enabled}, {"server", m_server}}, true);
}

void ClockService::resync()
{
    m_synced = false;
    publishStatus();
    // Publishing before arming the timer lets listeners see the unsynchronised state for the whole
    // sync time; while disabled, the clock stays unsynchronised.
    if (m_enabled)
        m_sync.start(m_syncMs);
    else
        m_sync.stop();
}

void ClockService::onSyncDone()
{
    // Example: enabled with server "localhost" but reachable off gives false, and a server of only
    // blanks also gives false.
    m_synced = m_enabled && m_reachable && !m_server.trimmed().isEmpty();
    qInfo().noquote().nospace() << tag() << "NTP " << (m_synced ? "synchronised with " : "failed to reach ")
                                << m_server;
    publishStatus();
}

bool ClockService::handleMessage(const QString& topic, const QByteArray& payload)
{
    if (!topic.startsWith(base() + "/"))
        return false;
    const QString suffix = topic.mid(base().size());
    if (suffix == "/status/get") {
        publishStatus();
    } else if (suffix == "/config/get") {
        publishConfig();
    } else if (suffix == "/sync") {
        qInfo().noquote().nospace() << tag() << "Sync requested";
        resync();
    } else if (suffix == "/config/set") {
        QJsonObject doc;
        if (parseObject(topic, payload, &doc)) {
            // Missing or wrongly typed fields keep their current values; an unparsable payload
            // only republishes the unchanged config and skips resync.
            if (doc.value("enabled").isBool())
                m_enabled = doc.value("enabled").toBool();
            if (doc.value("server").isString())
                m_server = doc.value("server").toString().trimmed();
            qInfo().noquote().nospace() << tag() << "NTP " << (m_enabled ? "enabled" : "disabled")
                                        << ", server " << m_server;
            publishConfig();
            resync();
        } else {
            publishConfig();
        }
    } else {
        return false;
    }
    return true;
}

QList<ConsoleCommand> ClockService::commands()
{
    return {
        switchCommand("ntp synced", "the clock is (or is no longer) synchronised",
                      [this](bool on) {
                          // Stopping the pending sync keeps onSyncDone from overwriting the forced
                          // value, and synced can only be set while NTP is enabled.
                          m_sync.stop();
                          m_synced = on && m_enabled;
                          publishStatus();
                      }),
        switchCommand("ntp reachable", "the NTP server answers (off: every sync fails)",
                      [this](bool on) { m_reachable = on; }),
    };
}

QString ClockService::summary() const
{
    return QStringLiteral("clock: NTP %1, server %2, %3")
        .arg(m_enabled ? "enabled" : "disabled", m_server,
             m_synced ? "synchronised" : (m_sync.isActive() ? "synchronising" : "not synchronised"));
}
