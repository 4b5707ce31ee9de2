/*
 * Starts a program as a child process, with its merged output written to a file, and watches it
 * from outside: it polls that file for a marker line, and reads the Linux /proc entries for CPU
 * time summed over all threads and for resident memory. The destructor calls stop, so a
 * BenchProcess that goes out of scope ends its program, first with terminate and then, if needed,
 * with kill.
 */
#include "BenchProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

BenchProcess::BenchProcess(const QString &program, const QStringList &arguments, const QString &outputFile,
                           const QString &workingDir)
    : m_program(program)
    , m_arguments(arguments)
    , m_outputFile(outputFile)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Truncating keeps a previous run's output from satisfying waitForOutput.
    m_process.setStandardOutputFile(outputFile, QIODevice::Truncate);
    if (!workingDir.isEmpty())
        m_process.setWorkingDirectory(workingDir);
}

BenchProcess::~BenchProcess()
{
    stop();
}

bool BenchProcess::start()
{
    // Taken before start(), so startedAt includes the exec itself.
    m_startedAt = Clock::now();
    m_process.start(m_program, m_arguments);
    return m_process.waitForStarted(10000);
}

QString BenchProcess::output() const
{
    QFile file(m_outputFile);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(file.readAll());
}

bool BenchProcess::waitForOutput(const QString &text, int msec, Clock::time_point *seenAt)
{
    const QDeadlineTimer deadline(msec);
    QFile file(m_outputFile);
    QByteArray seen;
    const QByteArray wanted = text.toLocal8Bit();
    // seen collects everything read so far, so a marker split across two reads is still found.
    while (!seen.contains(wanted)) {
        // A program that has ended stops the wait at once instead of running to the deadline.
        if (m_process.state() != QProcess::Running || deadline.hasExpired())
            return false;
        // Polled: the moment is taken within a millisecond of the line.
        QThread::usleep(500);
        // The output file may not exist yet; opening is retried on the next poll.
        if (!file.isOpen() && !file.open(QIODevice::ReadOnly))
            continue;
        seen += file.readAll();
    }
    if (seenAt)
        *seenAt = Clock::now();
    return true;
}

bool BenchProcess::waitForExit(int msec)
{
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(msec);
}

void BenchProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

qint64 BenchProcess::cpuNanos() const
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(m_process.processId());
    const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty())
        return -1;
    qint64 total = 0;
    for (const QString &thread : threads) {
        QFile file(tasks + QLatin1Char('/') + thread + QStringLiteral("/schedstat"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The first field of each thread's schedstat is its time on the CPU in nanoseconds.
        total += file.readLine().split(' ').value(0).toLongLong();
    }
    return total;
}

qint64 BenchProcess::residentKiB() const
{
    QFile file(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
