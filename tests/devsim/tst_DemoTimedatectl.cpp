#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The demo's stand-in for timedatectl: the terminal UI's time zone page sees
// a realistic list and a zone that follows its choice, and the host's zone
// is never touched (the choice lives in a file of the demo's own).
class tst_DemoTimedatectl : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString stateFile() const { return m_dir.filePath("timezone"); }

    // Runs the stand-in; returns its exit code, with its output in *out.
    int run(const QStringList& args, QString* out = nullptr, QString* err = nullptr)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DEMO_TIMEZONE_FILE", stateFile());
        process.setProcessEnvironment(env);
        process.start(TEST_SOURCE_DIR "/../../tools/devsim/timedatectl", args);
        if (!process.waitForFinished(10000))
            return -1;
        if (out)
            *out = QString::fromUtf8(process.readAllStandardOutput());
        if (err)
            *err = QString::fromUtf8(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // The zone as the terminal reads it from the status output.
    QString zone()
    {
        QString out;
        if (run({ "status" }, &out) != 0)
            return "<status failed>";
        const QRegularExpressionMatch match = QRegularExpression("Time zone:\\s(.+)\\s\\(").match(out);
        return match.hasMatch() ? match.captured(1) : "<no zone in: " + out + ">";
    }

private slots:
    void init() { QFile::remove(stateFile()); }

    void listsRealisticZonesOnePerLine()
    {
        QString out;
        QCOMPARE(run({ "--no-pager", "list-timezones" }, &out), 0);
        const QStringList zones = out.split('\n', Qt::SkipEmptyParts);
        QVERIFY2(zones.size() > 40, qPrintable(out));
        for (const char* expected : { "Europe/Athens", "Europe/London", "America/New_York", "UTC" })
            QVERIFY2(zones.contains(expected), expected);
        QStringList sorted = zones;
        sorted.sort();
        QCOMPARE(zones, sorted);
    }

    void choosingAZoneIsKeptInTheDemosOwnFile()
    {
        QCOMPARE(zone(), QString("Europe/Athens"));
        QCOMPARE(run({ "set-timezone", "Europe/Berlin" }), 0);
        QCOMPARE(zone(), QString("Europe/Berlin"));
        QFile file(stateFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().trimmed(), QByteArray("Europe/Berlin"));
    }

    void refusesWhatTheHostWouldRefuse_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown zone") << QStringList { "set-timezone", "Mars/Olympus" };
        QTest::newRow("no zone") << QStringList { "set-timezone" };
        QTest::newRow("a pattern, not a zone") << QStringList { "set-timezone", "Europe/.*" };
        QTest::newRow("a command not played") << QStringList { "set-time", "2030-01-01 00:00:00" };
    }

    void refusesWhatTheHostWouldRefuse()
    {
        QFETCH(QStringList, args);
        QString err;
        QCOMPARE(run(args, nullptr, &err), 1);
        QVERIFY(!err.isEmpty());
        QVERIFY2(!QFile::exists(stateFile()), "a refused command changed the zone");
        QCOMPARE(zone(), QString("Europe/Athens"));
    }
};

QTEST_GUILESS_MAIN(tst_DemoTimedatectl)
#include "tst_DemoTimedatectl.moc"
