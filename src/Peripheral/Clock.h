#pragma once

#include "ServiceProxy.h"

#include <QStringList>

namespace manager {

// The device's time zone (read and set on the host through timedatectl) and
// its NTP synchronisation (the device service, below "<base>/clock/ntp").
class Clock : public ServiceProxy {
    Q_OBJECT

    Q_PROPERTY(QStringList timezones READ timezones NOTIFY timezonesChanged)
    Q_PROPERTY(QString timezone READ timezone WRITE setTimezone NOTIFY timezoneChanged)
    Q_PROPERTY(QString ntpServer READ ntpServer WRITE setNtpServer NOTIFY ntpServerChanged)
    Q_PROPERTY(bool ntpEnabled READ ntpEnabled WRITE setNtpEnabled NOTIFY ntpEnabledChanged)
    Q_PROPERTY(bool ntpSynced READ ntpSynced NOTIFY ntpSyncedChanged)

public:
    // How long a timedatectl run may take before its output is used as it is.
    static constexpr int CommandTimeoutMs = 1000;

    // timedatectl: the program to run, replaceable by a stub in tests.
    Clock(MqttClient& mqtt, const QString& base, QObject* parent = nullptr,
          const QString& timedatectl = QStringLiteral("timedatectl"));

    QStringList timezones() const { return m_timezones; }
    QString timezone() const;
    void setTimezone(const QString& value);
    QString ntpServer() const { return m_ntpServer; }
    void setNtpServer(const QString& value);
    bool ntpEnabled() const { return m_ntpEnabled; }
    void setNtpEnabled(bool value);
    bool ntpSynced() const { return m_ntpSynced; }

public slots:
    void ntpSync();
    void refresh() override;

signals:
    void timezonesChanged();
    void timezoneChanged();
    void ntpServerChanged();
    void ntpEnabledChanged();
    void ntpSyncedChanged();

private:
    void onStatusReceived(const QJsonObject& object);
    void onConfigReceived(const QJsonObject& object);
    QString run(const QStringList& arguments) const;

    QString m_timedatectl;
    QStringList m_timezones;
    QString m_ntpServer;
    bool m_ntpEnabled = false;
    bool m_ntpSynced = false;
};

} // namespace manager
