/*
 * Counts the entries under /proc/<pid>/fd and /proc/<pid>/task: one per open descriptor and one
 * per thread.
 */
#include "ProcessFigures.h"

#include <QDir>

namespace {

int entries(qint64 pid, const char* folder)
{
    const QDir dir(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(folder)));
    return int(dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

} // namespace

int ProcessFigures::descriptors(qint64 pid) { return entries(pid, "fd"); }
int ProcessFigures::threads(qint64 pid) { return entries(pid, "task"); }
