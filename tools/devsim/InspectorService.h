#pragma once

#include "SimulatedService.h"

// The system inspector: operating system statistics, the sound card's volume
// and sound playback, and power-off and restart of the whole device, which
// the simulator only reports.
class InspectorService : public SimulatedService {
    Q_OBJECT
public:
    InspectorService(ServiceLink& link, const QString& base, QObject* parent = nullptr);

    int volume() const { return m_volume; }
    QString lastSound() const { return m_lastSound; }
    int soundsPlayed() const { return m_soundsPlayed; }
    int shutdownRequests() const { return m_shutdowns; }
    int rebootRequests() const { return m_reboots; }

    void subscribe() override;
    void publishState() override;
    QList<ConsoleCommand> commands() override;
    QString summary() const override;

protected:
    bool handleMessage(const QString& topic, const QByteArray& payload) override;
    bool reportsLiveness() const override { return true; }

private:
    void publishAudio();
    void publishStats(const QString& which);

    int m_volume = 70;
    QString m_lastSound;
    int m_soundsPlayed = 0;
    int m_shutdowns = 0;
    int m_reboots = 0;
};
