#pragma once

#include "SimulatedService.h"

#include <QTimer>

// The NTP side of the device service: whether time synchronisation is on,
// against which server, and whether the clock is synchronised.
class ClockService : public SimulatedService {
    Q_OBJECT
public:
    // base: the device base topic; the NTP topics live below "/clock/ntp".
    ClockService(ServiceLink& link, const QString& deviceBase, QObject* parent = nullptr);

    void setSyncMs(int msec) { m_syncMs = msec; }

    bool enabled() const { return m_enabled; }
    bool synced() const { return m_synced; }
    QString server() const { return m_server; }

    void subscribe() override;
    void publishState() override;
    QList<ConsoleCommand> commands() override;
    QString summary() const override;

protected:
    bool handleMessage(const QString& topic, const QByteArray& payload) override;

private:
    void publishStatus();
    void publishConfig();
    // Loses synchronisation and tries again after the sync time.
    void resync();
    void onSyncDone();

    bool m_enabled = true;
    bool m_synced = true;
    bool m_reachable = true;
    QString m_server = "localhost";
    int m_syncMs = 1500;
    QTimer m_sync;
};
