#pragma once

#include "SimulatedService.h"

#include <QTimer>

// The software updater of the device service: the installed version, a newer
// one that a check may find, and a download and installation reported step
// by step.
class UpdateService : public SimulatedService {
    Q_OBJECT
public:
    UpdateService(ServiceLink& link, const QString& deviceBase, QObject* parent = nullptr);

    void setCheckMs(int msec) { m_checkMs = msec; }
    void setStepMs(int msec) { m_stepMs = msec; }

    QString current() const { return m_current; }
    QString pending() const { return m_pending; }
    bool installing() const { return m_step >= 0; }

    // The version a check will find; empty: none.
    void setAvailable(const QString& version);
    void setFailNextInstall(bool fail) { m_failNext = fail; }

    void subscribe() override;
    void publishState() override;
    QList<ConsoleCommand> commands() override;
    QString summary() const override;

protected:
    bool handleMessage(const QString& topic, const QByteArray& payload) override;

private:
    void publishStatus();
    void publishVersions();
    void publishProgress(const QString& message, int percent);
    void finishCheck();
    void nextStep();

    QString m_current = "1.4.2";
    QString m_available;
    QString m_pending;
    bool m_failNext = false;
    int m_checkMs = 1000;
    int m_stepMs = 500;
    int m_step = -1;  // installation step, -1 while idle
    QTimer m_check;
    QTimer m_steps;
};
