/*
 * Brings up the surroundings in a fixed order: the broker, then an observer peer subscribed to
 * "quvo/#" on its port, then the simulator process against that same port. start() stops at the
 * first step that fails.
 */
#include "SimulatedDevices.h"

#include <QFile>

SimulatedDevices::SimulatedDevices(const QString& simulatorProgram)
    : m_program(simulatorProgram)
{
}

bool SimulatedDevices::start(const QStringList& simulatorOptions)
{
    if (!broker.start())
        return false;
    observer = std::make_unique<ServicePeer>(broker.port(), "devices-observer");
    if (!observer->connectToBroker() || !observer->subscribe("quvo/#"))
        return false;
    sim = std::make_unique<SimulatorProcess>(m_program, broker.port());
    return sim->start(simulatorOptions);
}

QString SimulatedDevices::log() const
{
    // sim is still null when start() failed before reaching it, hence the placeholder text.
    return "broker: " + broker.log() + "\nsimulator: " + (sim ? sim->log() : QString("not started"));
}

bool SimulatedDevices::writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    // Returns false if the file cannot be opened or fewer bytes than given were written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}
