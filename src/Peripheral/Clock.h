#pragma once

#include "ServiceProxy.h"

#include <QStringList>
#include <QTimer>

#include <functional>

class QProcess;

namespace manager {

// The device's time zone (read and set on the host through timedatectl) and
// its NTP synchronisation (the device service, below "<base>/clock/ntp").
// timedatectl runs in the background, one run at a time and in the order asked
// for; busy says that one is running or waiting.
class Clock : public ServiceProxy {
    Q_OBJECT

    Q_PROPERTY(QStringList timezones READ timezones NOTIFY timezonesChanged)
    Q_PROPERTY(QString timezone READ timezone WRITE setTimezone NOTIFY timezoneChanged)
    Q_PROPERTY(QString ntpServer READ ntpServer WRITE setNtpServer NOTIFY ntpServerChanged)
    Q_PROPERTY(bool ntpEnabled READ ntpEnabled WRITE setNtpEnabled NOTIFY ntpEnabledChanged)
    Q_PROPERTY(bool ntpSynced READ ntpSynced NOTIFY ntpSyncedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    // How long a timedatectl run may take before it is stopped and what it
    // printed is used as it is (setting a zone takes a few seconds on a kiosk).
    static constexpr int CommandTimeoutMs = 10000;

    // timedatectl: the program to run, replaceable by a stub in tests. The
    // zone list and the current zone are read in the background: at once,
    // or on readHost() when readHostNow is false.
    Clock(MqttClient& mqtt, const QString& base, QObject* parent = nullptr,
          const QString& timedatectl = QStringLiteral("timedatectl"), int commandTimeoutMs = CommandTimeoutMs,
          bool readHostNow = true);
    ~Clock() override;

    // Reads the host's zone list and current zone.
    void readHost();

    QStringList timezones() const { return m_timezones; }
    // The zone the host last reported; empty until it has.
    QString timezone() const { return m_timezone; }
    // A zone the host listed, other than the current one, is set; the current
    // zone is read again afterwards.
    void setTimezone(const QString& value);
    bool busy() const { return m_process || !m_queue.isEmpty(); }
    QString ntpServer() const { return m_ntpServer; }
    void setNtpServer(const QString& value);
    bool ntpEnabled() const { return m_ntpEnabled; }
    void setNtpEnabled(bool value);
    bool ntpSynced() const { return m_ntpSynced; }

public slots:
    // Reads the host's current zone again.
    void readTimezone();
    void ntpSync();
    void refresh() override;

signals:
    void timezonesChanged();
    void timezoneChanged();
    void ntpServerChanged();
    void ntpEnabledChanged();
    void ntpSyncedChanged();
    void busyChanged();

private:
    void onStatusReceived(const QJsonObject& object);
    void onConfigReceived(const QJsonObject& object);
    using Done = std::function<void(const QString& output)>;
    void run(const QStringList& arguments, const Done& done);
    void startNext();
    void finish(bool timedOut);

    struct Command {
        QStringList arguments;
        Done done;
    };

    QString m_timedatectl;
    int m_commandTimeoutMs;
    QList<Command> m_queue;
    QProcess* m_process = nullptr;
    QTimer m_timeout;
    QStringList m_timezones;
    QString m_timezone;
    QString m_ntpServer;
    bool m_ntpEnabled = false;
    bool m_ntpSynced = false;
};

} // namespace manager
