/*
 * Runs mosquitto as a child process for one test: writes a config into a temporary directory,
 * starts the program and polls until its log says it is running and the port accepts a connection.
 * The port is chosen on the first start and reused by every later start. What earlier runs logged
 * is moved into m_history before each launch, so log() returns the history followed by the current
 * log file and the process's own output.
 */
#include "MqttBroker.h"

#include "ChildProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace {

const char *const BrokerProgram = "/usr/sbin/mosquitto";

bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Waits at most 200 ms for the connection; the socket closes when it goes out of scope.
    return socket.waitForConnected(200);
}

} // namespace

MqttBroker::MqttBroker() = default;

MqttBroker::~MqttBroker()
{
    stop();
}

quint16 MqttBroker::freePort()
{
    // Port 0 lets the system pick; the probe closes on return, so the port is free but not
    // reserved.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool MqttBroker::start(int msec)
{
    if (isRunning())
        return true;
    // A port chosen earlier is kept even if something now holds it: there is no retry on another
    // port here.
    if (m_port != 0)
        return launch(msec);
    // Another program may take a free port before the broker does: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort();
        if (m_port != 0 && launch(msec))
            return true;
    }
    return false;
}

bool MqttBroker::launch(int msec)
{
    if (!m_dir.isValid())
        return false;
    const QString configPath = m_dir.filePath(QStringLiteral("mosquitto.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    config.write("listener " + QByteArray::number(m_port) + " 127.0.0.1\n"
                 "allow_anonymous true\n"
                 "persistence false\n"
                 "max_queued_messages 0\n"
                 + QByteArray(m_noDelay ? "set_tcp_nodelay true\n" : "")
                 // Stay the same user, so that the broker can write its log here.
                 + QByteArray(::getuid() == 0 ? "user root\n" : "") +
                 "log_dest file " + logPath().toUtf8() + "\n"
                 "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
                 "connection_messages true\n");
    config.close();

    // Readiness is read from the log: keep what earlier runs wrote aside.
    m_history = log();
    m_output.clear();
    // Removed so the " running" check below only sees what this launch writes.
    QFile::remove(logPath());

    m_process = std::make_unique<ChildProcess>();
    m_process->setProgram(QString::fromLatin1(BrokerProgram));
    m_process->setArguments({QStringLiteral("-c"), configPath});
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start();
    if (!m_process->waitForStarted(msec)) {
        m_process.reset();
        return false;
    }
    const QDeadlineTimer deadline(msec);
    // Polls every 10 ms; a broker that exits early (a port already in use, say) ends the wait at
    // once and counts as a failure.
    while (!deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running)
            break;
        // Only ours says it is running: another program may hold the port.
        if (currentLog().contains(QStringLiteral(" running")) && accepts(m_port))
            return true;
        QThread::msleep(10);
    }
    stop();
    return false;
}

void MqttBroker::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // A suspended broker would not act on the terminate until continued.
        resume();
        m_process->terminate();
        // After 3 s without exiting it is killed, and waited for up to 3 s more.
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    m_process.reset();
}

bool MqttBroker::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

void MqttBroker::suspend()
{
    if (isRunning())
        ::kill(pid_t(m_process->processId()), SIGSTOP);
}

void MqttBroker::resume()
{
    if (isRunning())
        ::kill(pid_t(m_process->processId()), SIGCONT);
}

QString MqttBroker::log() const
{
    return m_history + currentLog();
}

QString MqttBroker::currentLog() const
{
    QFile file(logPath());
    QString text;
    if (file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.readAll());
    // What the broker says before its log file is open (a bad listener, say).
    if (m_process)
        m_output += QString::fromUtf8(m_process->readAll());
    return text + m_output;
}

QString MqttBroker::logPath() const
{
    return m_dir.filePath(QStringLiteral("broker.log"));
}
