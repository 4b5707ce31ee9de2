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

public:
    Update(MqttClient& mqtt, const QString& base, QObject* parent = nullptr);

    QString status() const { return m_status; }
    QString current() const { return m_current; }
    QString pending() const { return m_pending; }
    QString progressMessage() const { return m_progressMessage; }
    int progressPercent() const { return m_progressPercent; }

    // How long a check waits for an answer (5000 ms on the terminal).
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
    QString settledStatus() const;

    QString m_status = QStringLiteral("Disconnected");
    QString m_current;
    QString m_pending;
    QString m_progressMessage;
    int m_progressPercent = 0;
    QTimer m_checkTimer;
};

} // namespace manager
