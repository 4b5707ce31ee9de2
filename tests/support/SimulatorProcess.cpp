/*
 * Runs the device simulator as a child process and drives it over MQTT through its own
 * ServicePeer, m_control. start() connects and subscribes the control peer before launching the
 * program, then waits until the latest status payload reports "service": true. command() publishes
 * a numbered request and waits for the response with the same number. The process's merged output
 * is gathered in m_output for log().
 */
#include "SimulatorProcess.h"

#include "WaitUntil.h"

#include <QJsonDocument>

namespace {

const QString ControlBase = QStringLiteral("quvo/devsim");

} // namespace

SimulatorProcess::SimulatorProcess(const QString& program, quint16 port)
    : m_program(program)
    , m_port(port)
    , m_control(port, QStringLiteral("devsim-control"))
{
    // Merging the channels puts stdout and stderr into one log, in the order they were written.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_process, &QProcess::readyRead, &m_control,
                     [this] { m_output += QString::fromLocal8Bit(m_process.readAll()); });
}

SimulatorProcess::~SimulatorProcess()
{
    // Stopping in the destructor keeps the child from outliving the test object.
    if (m_process.state() != QProcess::NotRunning)
        stop();
}

bool SimulatorProcess::start(const QStringList& options, int msec)
{
    // Subscribing before the launch makes sure the simulator's first status message is recorded.
    if (!m_control.connectToBroker(msec) || !m_control.subscribe(ControlBase + "/status")
        || !m_control.subscribe(ControlBase + "/command/response/+")) {
        m_output += "the control peer could not reach the broker\n";
        return false;
    }
    // The fixed connection options come first, followed by the caller's options.
    m_process.start(m_program, QStringList{"--host", "127.0.0.1", "--port", QString::number(m_port), "--no-console"}
                                    + options);
    if (!m_process.waitForStarted(msec)) {
        m_output += "cannot start " + m_program + ": " + m_process.errorString() + "\n";
        return false;
    }
    // Its status is published last, once every service is in place.
    return waitUntil(
        [this] {
            const auto messages = m_control.messagesOn(ControlBase + "/status");
            // Only the latest status counts, so an earlier true followed by false does not pass.
            return !messages.isEmpty()
                && QJsonDocument::fromJson(messages.last().payload).object().value("service").toBool();
        },
        msec);
}

QJsonObject SimulatorProcess::command(const QString& line, int msec)
{
    // Each call gets its own number, so the first answer is awaited on
    // "quvo/devsim/command/response/1". A late answer to an earlier call that timed out cannot
    // match.
    const QString id = QString::number(++m_calls);
    const QString responseTopic = ControlBase + "/command/response/" + id;
    const QByteArray request = QJsonDocument(QJsonObject{{"command", line}}).toJson(QJsonDocument::Compact);
    if (!m_control.publish(ControlBase + "/command/request/" + id, request, 1)
        || !m_control.waitForMessages(responseTopic, 1, msec))
        return QJsonObject();
    // If several answers arrived on this topic, the first one is used.
    return QJsonDocument::fromJson(m_control.messagesOn(responseTopic).first().payload).object();
}

bool SimulatorProcess::run(const QString& line, int msec)
{
    // When no answer comes, the empty object has no "ok", which reads as false.
    return command(line, msec).value("ok").toBool();
}

bool SimulatorProcess::stop(int msec)
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.terminate();
    // Waits msec for a graceful end and then up to msec more after the kill.
    if (m_process.waitForFinished(msec))
        return true;
    m_process.kill();
    m_process.waitForFinished(msec);
    return false;
}

QString SimulatorProcess::log() const
{
    return m_output;
}
