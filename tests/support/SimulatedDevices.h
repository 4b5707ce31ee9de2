#pragma once

#include "MqttBroker.h"
#include "ServicePeer.h"
#include "SimulatorProcess.h"

#include <QStringList>

#include <memory>

// Everything around the program in tests of the whole terminal: a broker, the
// device simulator as a program of its own, and an observer that records
// every message under "quvo/".
//
//     SimulatedDevices devices(DEVSIM_PROGRAM);
//     QVERIFY2(devices.start({"--take-delay", "0.3"}), qPrintable(devices.log()));
//     QVERIFY(devices.sim->run("ignition off"));
//     devices.observer->messagesOn("quvo/ui/status") ...
class SimulatedDevices {
public:
    explicit SimulatedDevices(const QString& simulatorProgram);

    // False when something did not come up (see log()).
    bool start(const QStringList& simulatorOptions = {});
    QString log() const;

    // Writes a small text file (a device identifier, a settings file).
    static bool writeFile(const QString& path, const QByteArray& contents);

    MqttBroker broker;
    std::unique_ptr<ServicePeer> observer;
    std::unique_ptr<SimulatorProcess> sim;

private:
    QString m_program;
};
