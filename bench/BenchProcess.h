#pragma once

#include "ChildProcess.h"

#include <QString>
#include <QStringList>

#include <chrono>

// A program the benchmark starts and watches from outside: when it was
// started, when a line first appears on its output, the CPU time all its
// threads have used, and its resident memory.
class BenchProcess {
public:
    using Clock = std::chrono::steady_clock;

    // The program's output (standard error included) goes to outputFile, so
    // that a program that writes much never waits for the benchmark to read.
    BenchProcess(const QString &program, const QStringList &arguments, const QString &outputFile,
                 const QString &workingDir = QString());
    ~BenchProcess();
    BenchProcess(const BenchProcess &) = delete;
    BenchProcess &operator=(const BenchProcess &) = delete;

    // Notes the moment just before the program is executed.
    bool start();
    Clock::time_point startedAt() const { return m_startedAt; }
    // When text first appeared in the program's output (standard error
    // included), waiting up to msec for it.
    bool waitForOutput(const QString &text, int msec, Clock::time_point *seenAt = nullptr);
    bool waitForExit(int msec);
    void stop();

    // Nanoseconds of CPU used by all threads so far; -1 when unreadable.
    qint64 cpuNanos() const;
    // Resident memory in KiB; -1 when unreadable.
    qint64 residentKiB() const;
    QString output() const;

private:
    ChildProcess m_process;
    QString m_program;
    QStringList m_arguments;
    QString m_outputFile;
    Clock::time_point m_startedAt;
};
