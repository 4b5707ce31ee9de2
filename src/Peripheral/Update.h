#pragma once

#include "ServiceProxy.h"

namespace manager {

// The installed software version, pending updates and their installation,
// as the device service reports them.
class Update : public ServiceProxy {
    Q_OBJECT

    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString current READ current NOTIFY currentChanged)
    Q_PROPERTY(QString pending READ pending NOTIFY pendingChanged)
    Q_PROPERTY(QString progressMessage READ progressMessage NOTIFY progressMessageChanged)
    Q_PROPERTY(int progressPercent READ progressPercent NOTIFY progressPercentChanged)
    Q_PROPERTY(bool installing READ installing NOTIFY installingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    Update(MqttClient& mqtt, const QString& base, QObject* parent = nullptr);

    QString status() const { return m_status; }
    QString current() const { return m_current; }
    QString pending() const { return m_pending; }
    QString progressMessage() const { return m_progressMessage; }
    int progressPercent() const { return m_progressPercent; }
    // From the install request (or the first progress report) until the
    // service reports its status again.
    bool installing() const { return m_installing; }
    // Why the last check or installation failed; empty when it did not.
    QString error() const { return m_error; }

    // How long a check or an install request waits for the service's first
    // answer (5000 ms on the terminal).
    void setCheckTimeout(int msec) { m_checkTimer.setInterval(msec); }

public slots:
    void check();
    void install();
    void refresh() override;

signals:
    void statusChanged();
    void currentChanged();
    void pendingChanged();
    void progressMessageChanged();
    void progressPercentChanged();
    void installingChanged();
    void errorChanged();
    void checkFinished();
    void installFinished();

private:
    void onStatusReceived(const QJsonObject& object);
    void onSoftwareStatusReceived(const QJsonObject& object);
    void onProgressReceived(const QJsonObject& object);
    void onCheckTimeout();
    void setStatus(const QString& value);
    void setCurrent(const QString& value);
    void setPending(const QString& value);
    void setProgressMessage(const QString& value);
    void setProgressPercent(int value);
    void setInstalling(bool value);
    void setError(const QString& value);
    QString settledStatus() const;

    QString m_status = QStringLiteral("Disconnected");
    QString m_current;
    QString m_pending;
    QString m_progressMessage;
    int m_progressPercent = 0;
    bool m_installing = false;
    // The version the running installation installs.
    QString m_installingVersion;
    QString m_error;
    QTimer m_checkTimer;
};

} // namespace manager
