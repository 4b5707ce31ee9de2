/*
 * Turns samples into nearest-rank percentiles and renders the collected rows as a Markdown table,
 * followed by the machine's load averages before and after the run.
 */
#include "BenchTable.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cmath>

double BenchTable::percentile(QVector<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank: p 50 over 5 values gives ceil(2.5) = 3, the third smallest. p 0 gives rank 0,
    // which is clamped to the smallest.
    const int rank = int(std::ceil(p / 100.0 * values.size()));
    return values.at(qBound(0, rank - 1, values.size() - 1));
}

QString BenchTable::loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    // The first three fields of /proc/loadavg are the 1, 5 and 15 minute averages.
    const QList<QByteArray> fields = file.readAll().split(' ');
    return QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(fields.value(0)), QString::fromLatin1(fields.value(1)),
                                          QString::fromLatin1(fields.value(2)));
}

QString BenchTable::text(const QString &loadBefore, const QString &loadAfter) const
{
    // Values below 10 get two decimals and others one: 3.14159 prints as "3.14" and 12.34 as
    // "12.3".
    auto value = [](double v, const QString &unit) { return QString::number(v, 'f', v < 10 ? 2 : 1) + ' ' + unit; };
    QStringList lines;
    lines << QStringLiteral("| figure | program | floor | ratio | samples | notes |")
          << QStringLiteral("|---|---|---|---|---|---|");
    for (const Row &row : m_rows) {
        // The ratio is program over floor, and "-" when the floor is 0 or less.
        const QString ratio = row.floor > 0 ? QString::number(row.program / row.floor, 'f', 2) : QStringLiteral("-");
        lines << QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 |")
                     .arg(row.figure, value(row.program, row.unit), value(row.floor, row.unit), ratio)
                     .arg(row.samples)
                     .arg(row.note);
    }
    lines << QString() << QStringLiteral("load average: %1 before, %2 after").arg(loadBefore, loadAfter);
    return lines.join('\n') + '\n';
}
