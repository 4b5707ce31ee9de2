#pragma once

#include "ServiceProxy.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTimer>
#include <QVariantMap>

namespace manager {

// The system inspector service: sound card volume and playback, power-off and
// restart of the whole device, and operating-system statistics.
class Inspector : public ServiceProxy {
    Q_OBJECT
    Q_PROPERTY(QVariantMap info READ info NOTIFY infoChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QVariantMap memory READ memory NOTIFY memoryChanged)
    Q_PROPERTY(QVariantMap cpu READ cpu NOTIFY cpuChanged)
    Q_PROPERTY(QVariantMap disks READ disks NOTIFY disksChanged)
    Q_PROPERTY(int audioVolume READ audioVolume WRITE setAudioVolume NOTIFY audioVolumeChanged)

public:
    Inspector(MqttClient& mqtt, const QString& base, QObject* parent = nullptr);

    QVariantMap info() const { return m_info; }
    QString status() const { return m_status; }
    QVariantMap memory() const { return m_memory; }
    QVariantMap cpu() const { return m_cpu; }
    QVariantMap disks() const { return m_disks; }
    int audioVolume() const;

    // How long a shutdown or reboot request waits after the call, so that the
    // screen can say what is happening before the device goes down.
    int requestDelay() const { return m_requestDelay; }
    void setRequestDelay(int msec) { m_requestDelay = msec; }

    // Milliseconds left until the scheduled shutdown, -1 when none is scheduled.
    int scheduledShutdownIn() const { return m_shutdownTimer.isActive() ? m_shutdownTimer.remainingTime() : -1; }

public slots:
    void refresh() override;

    void setAudioVolume(int value);
    void audioPlay(const QString& file);

    void systemReboot();
    void systemShutdown();
    void scheduleShutdown(int sec);
    void abortShutdown();

signals:
    void infoChanged();
    void statusChanged();
    void memoryChanged();
    void cpuChanged();
    void disksChanged();
    void audioVolumeChanged();
    void systemRebootStarted();
    void systemShutdownStarted();
    // A shutdown or reboot ("shutdown", "reboot") that did not reach the
    // service, instead of its started signal or after it.
    void powerRequestFailed(QString what, QString reason);

private:
    void subscribe();
    void setStatus(const QString& status);
    void requestPower(const QString& suffix, const char* what);

    void onInfoReceived(const QJsonObject& message, const QString& topic);
    void onStatusReceived(const QJsonObject& message, const QString& topic);
    void onAudioReceived(const QJsonObject& message, const QString& topic);

    QVariantMap m_info;
    QString m_status;
    QVariantMap m_memory;
    QVariantMap m_cpu;
    QVariantMap m_disks;
    QVariantMap m_audio;
    QString m_playTopic;
    // The play request for each sound file played so far.
    QHash<QString, QByteArray> m_playRequests;
    QTimer m_shutdownTimer;
    int m_requestDelay = 2000;
};

} // namespace manager
