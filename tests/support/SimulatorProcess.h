#pragma once

#include "ChildProcess.h"
#include "ServicePeer.h"

#include <QJsonObject>
#include <QStringList>

// The device simulator as a program of its own against a test's broker,
// driven through its control topic like any peer would drive it.
//
//     SimulatorProcess sim(DEVSIM_PROGRAM, broker.port());
//     QVERIFY2(sim.start({"--take-delay", "0.3"}), qPrintable(sim.log()));
//     QVERIFY(sim.run("ignition off"));
//     QVERIFY(sim.command("state").value("output").toString().contains(...));
class SimulatorProcess {
public:
    SimulatorProcess(const QString& program, quint16 port);
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // Returns once the simulator reports its services up, or false (see log()).
    bool start(const QStringList& options = {}, int msec = 10000);
    // Runs one command line; the answer ({"ok", "output"...}), or an empty
    // object when none came within msec.
    QJsonObject command(const QString& line, int msec = 5000);
    // True when the command was answered and done.
    bool run(const QString& line, int msec = 5000);
    // Asks it to stop (SIGTERM), which it does after reporting its services
    // down; false when it had to be killed.
    bool stop(int msec = 5000);
    // What it has written so far.
    QString log() const;

private:
    QString m_program;
    quint16 m_port;
    ChildProcess m_process;
    ServicePeer m_control;
    QString m_output;
    int m_calls = 0;
};
