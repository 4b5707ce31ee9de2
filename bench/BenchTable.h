#pragma once

#include <QString>
#include <QVector>

// The benchmark's result: one row per figure, the program's value beside
// its floor's, both the same statistic over samples taken in the same run.
class BenchTable {
public:
    struct Row {
        QString figure;
        QString unit;
        double program = 0;
        double floor = 0;
        int samples = 0;
        QString note;
    };

    void add(const Row &row) { m_rows.append(row); }
    const QVector<Row> &rows() const { return m_rows; }
    // The table, with the load average before and after the run.
    QString text(const QString &loadBefore, const QString &loadAfter) const;

    // The p-th percentile (0 to 100) of values, nearest rank; 0 when empty.
    static double percentile(QVector<double> values, double p);
    static double median(const QVector<double> &values) { return percentile(values, 50); }
    // The three load averages of the machine, as the kernel reports them.
    static QString loadAverage();

private:
    QVector<Row> m_rows;
};
