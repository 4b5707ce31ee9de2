#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The terminal's bridge file as the operator gets it from novk-fleet-bridge:
// written from the settings and the device identifier, removed when the
// settings switch the bridge off, and refused (nothing changed) when a
// setting would make a broken or unsafe file. That mosquitto bridges with
// it is shown by the fleet test.
class tst_FleetBridge : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    struct Run {
        int status = -1;
        QString out;
    };
    Run bridge(const QByteArray& settings, const QStringList& more = {});
    QString output() const { return dir.filePath("conf.d/novk-fleet-bridge.conf"); }
    QByteArray written() const
    {
        QFile file(output());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void init();

    void writesTheTerminalsTopicsUnderItsIdentifier();
    void emptyAddressSwitchesTheBridgeOff();
    void badSettingsChangeNothing_data();
    void badSettingsChangeNothing();
};

void tst_FleetBridge::init()
{
    QVERIFY(dir.isValid());
    QDir(dir.path()).mkpath("conf.d");
    QFile::remove(output());
    QFile id(dir.filePath("serialnumber"));
    QVERIFY(id.open(QIODevice::WriteOnly) && id.write("\nNOVK-0042\n") > 0);
    QFile ca(dir.filePath("ca.crt"));
    QVERIFY(ca.open(QIODevice::WriteOnly));
}

tst_FleetBridge::Run tst_FleetBridge::bridge(const QByteArray& settings, const QStringList& more)
{
    QFile file(dir.filePath("settings"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(settings) != settings.size())
        return {};
    file.close();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("bash", QStringList { FLEET_BRIDGE_SCRIPT, "--settings", file.fileName(), "--output", output() }
                              + (more.isEmpty() ? QStringList { "--id-file", dir.filePath("serialnumber") } : more));
    Run run;
    if (process.waitForFinished(20000)) {
        run.status = process.exitCode();
        run.out = QString::fromUtf8(process.readAll());
    }
    return run;
}

void tst_FleetBridge::writesTheTerminalsTopicsUnderItsIdentifier()
{
    const Run run = bridge("ADDRESS=127.0.0.1:8883\nUSERNAME=lane42\nPASSWORD='s3&cret'\nCAFILE=" + dir.filePath("ca.crt").toUtf8()
                           + "\nCERTFILE=" + dir.filePath("ca.crt").toUtf8() + "\nKEYFILE=" + dir.filePath("ca.crt").toUtf8()
                           + "\nBASE=lane/ui\n");
    QVERIFY2(run.status == 0, qPrintable(run.out));
    const QStringList lines = QString::fromUtf8(written()).split('\n');
    for (const QString& line : { QString("address 127.0.0.1:8883"), QString("remote_clientid novk-fleet-NOVK-0042"),
                                 QString("cleansession false"), QString("remote_username lane42"),
                                 QString("remote_password s3&cret"), "bridge_cafile " + dir.filePath("ca.crt"),
                                 "bridge_certfile " + dir.filePath("ca.crt"), QString("notification_topic fleet/NOVK-0042/bridge") })
        QVERIFY2(lines.contains(line), qPrintable("missing: " + line));
    QStringList topics = lines.filter(QRegularExpression("^topic "));
    QCOMPARE(topics, (QStringList { "topic info out 1 lane/ui/ fleet/NOVK-0042/ui/",
                                    "topic status out 1 lane/ui/ fleet/NOVK-0042/ui/",
                                    "topic config out 1 lane/ui/ fleet/NOVK-0042/ui/",
                                    "topic config/error out 1 lane/ui/ fleet/NOVK-0042/ui/",
                                    "topic event out 1 lane/ui/ fleet/NOVK-0042/ui/",
                                    "topic info/get in 2 lane/ui/ fleet/NOVK-0042/ui/",
                                    "topic status/get in 2 lane/ui/ fleet/NOVK-0042/ui/",
                                    "topic config/get in 2 lane/ui/ fleet/NOVK-0042/ui/",
                                    "topic config/set in 2 lane/ui/ fleet/NOVK-0042/ui/" }));
    QCOMPARE(QFileInfo(output()).permissions() & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());

    // Without TLS and credentials, none of their lines is in force.
    QVERIFY(bridge("ADDRESS=127.0.0.1:1883\nTLS=false\n").status == 0);
    QVERIFY2(!QRegularExpression("^(remote_(username|password)|bridge_(ca|cert|key))", QRegularExpression::MultilineOption)
                  .match(QString::fromUtf8(written())).hasMatch(),
             written().constData());
}

void tst_FleetBridge::emptyAddressSwitchesTheBridgeOff()
{
    QVERIFY(bridge("ADDRESS=127.0.0.1:1883\nTLS=false\n").status == 0);
    QVERIFY(QFile::exists(output()));
    const Run run = bridge("ADDRESS=\n");
    QVERIFY2(run.status == 0 && run.out.contains("the bridge is off"), qPrintable(run.out));
    QVERIFY(!QFile::exists(output()));
}

void tst_FleetBridge::badSettingsChangeNothing_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QStringList>("more");
    QTest::addColumn<QString>("reason");

    const QByteArray plain = "ADDRESS=127.0.0.1:1883\nTLS=false\n";
    QTest::newRow("identifier with a topic level") << plain << QStringList { "--id", "LANE/7" } << "device identifier";
    QTest::newRow("identifier with a wildcard") << plain << QStringList { "--id", "LANE#" } << "device identifier";
    QTest::newRow("identifier with a blank") << plain << QStringList { "--id", "LANE 7" } << "device identifier";
    QTest::newRow("no identifier file") << plain << QStringList { "--id-file", "/nonexistent/serial" } << "cannot read";
    QTest::newRow("address without port") << QByteArray("ADDRESS=127.0.0.1\nTLS=false\n") << QStringList {} << "host:port";
    QTest::newRow("port out of range") << QByteArray("ADDRESS=127.0.0.1:70000\nTLS=false\n") << QStringList {} << "1 to 65535";
    QTest::newRow("TLS without authorities") << QByteArray("ADDRESS=127.0.0.1:8883\nCAFILE=/nonexistent.crt\n")
                                             << QStringList {} << "cannot read CAFILE";
    QTest::newRow("certificate without key") << QByteArray("ADDRESS=127.0.0.1:8883\nCAFILE=/dev/null\nCERTFILE=/dev/null\n")
                                             << QStringList {} << "go together";
    QTest::newRow("password without user") << QByteArray("ADDRESS=127.0.0.1:1883\nTLS=false\nPASSWORD=x\n")
                                           << QStringList {} << "PASSWORD without USERNAME";
    QTest::newRow("blank in the password") << QByteArray("ADDRESS=127.0.0.1:1883\nTLS=false\nUSERNAME=a\nPASSWORD='a b'\n")
                                           << QStringList {} << "PASSWORD has blanks";
    QTest::newRow("TLS neither") << QByteArray("ADDRESS=127.0.0.1:1883\nTLS=maybe\n") << QStringList {} << "TLS";
    QTest::newRow("wildcard base") << QByteArray("ADDRESS=127.0.0.1:1883\nTLS=false\nBASE=quvo/#\n") << QStringList {}
                                   << "BASE";
}

void tst_FleetBridge::badSettingsChangeNothing()
{
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, more);
    QFETCH(QString, reason);

    QVERIFY(bridge("ADDRESS=127.0.0.1:1883\nTLS=false\n").status == 0);
    const QByteArray before = written();

    const Run run = bridge(settings, more);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.contains(reason) && run.out.contains("nothing changed"), qPrintable(run.out));
    QCOMPARE(written(), before);
    QCOMPARE(QDir(dir.filePath("conf.d")).entryList(QDir::Files | QDir::Hidden), QStringList { "novk-fleet-bridge.conf" });
}

QTEST_GUILESS_MAIN(tst_FleetBridge)
#include "tst_FleetBridge.moc"
