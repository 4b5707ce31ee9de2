/*
 * Runs the bridge script as a separate bash process on a settings file written into a temporary
 * directory, then reads back the file it writes under conf.d. Before each test, init removes that
 * output and writes a device identifier file and an empty CA file, so every test starts from the
 * same files. The bad-settings rows first write a valid file, then check that a refused run leaves
 * it byte for byte and adds no other file. The last test makes a certificate authority and a
 * server certificate with openssl, starts a TLS-only central broker and a local broker that
 * includes conf.d, and sends one message each way across the bridge.
 */
#include "ChildProcess.h"
#include "MqttBroker.h"
#include "ServicePeer.h"
#include "WaitUntil.h"

#include <QDir>
#include <QTcpSocket>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// The terminal's bridge file as the operator gets it from novk-fleet-bridge:
// written from the settings and the device identifier, removed when the
// settings switch the bridge off, and refused (nothing changed) when a
// setting would make a broken or unsafe file; and mosquitto bridging with it
// as a kiosk does: TLS to the central broker, the terminal's own user.
class tst_FleetBridge : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // status stays -1 when bridge could not write the settings file or the script did not end
    // within its wait; out then stays empty.
    struct Run {
        int status = -1;
        QString out;
    };
    // The settings are written to the file "settings", truncating any earlier content. A non-empty
    // more replaces the default --id-file argument instead of adding to it, so rows that pass --id
    // run without the identifier file.
    Run bridge(const QByteArray& settings, const QStringList& more = {});
    QString output() const { return dir.filePath("conf.d/novk-fleet-bridge.conf"); }
    // Returns an empty array when the file cannot be opened, so a missing file and an empty one
    // read alike.
    QByteArray written() const
    {
        QFile file(output());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    // Qt Test calls init before every test function, so each one starts with no output file from
    // the test before it.
    void init();

    void writesTheTerminalsTopicsUnderItsIdentifier();
    void emptyAddressSwitchesTheBridgeOff();
    void badSettingsChangeNothing_data();
    void badSettingsChangeNothing();
    void bridgesOverTlsWithTheTerminalsOwnCredentials();

private:
    bool runTool(const QString& program, const QStringList& arguments);
    bool startBroker(ChildProcess& broker, const QString& name, const QByteArray& conf, quint16 port);
};

void tst_FleetBridge::init()
{
    QVERIFY(dir.isValid());
    QDir(dir.path()).mkpath("conf.d");
    QFile::remove(output());
    // The identifier sits between blank lines. Since the first test expects the client id to hold
    // it bare, the script must skip the blank lines and the line ends.
    QFile id(dir.filePath("serialnumber"));
    QVERIFY(id.open(QIODevice::WriteOnly) && id.write("\nNOVK-0042\n") > 0);
    // Opening for writing creates the file empty; the settings that name it only need it to exist
    // and be readable.
    QFile ca(dir.filePath("ca.crt"));
    QVERIFY(ca.open(QIODevice::WriteOnly));
}

tst_FleetBridge::Run tst_FleetBridge::bridge(const QByteArray& settings, const QStringList& more)
{
    QFile file(dir.filePath("settings"));
    // Returning a default Run gives status -1, which every caller counts as failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(settings) != settings.size())
        return {};
    file.close();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("bash", QStringList { FLEET_BRIDGE_SCRIPT, "--settings", file.fileName(), "--output", output() }
                              + (more.isEmpty() ? QStringList { "--id-file", dir.filePath("serialnumber") } : more));
    Run run;
    // If the script has not ended after 20 seconds, run keeps status -1 and no output. Stdout and
    // stderr are merged, so out holds both.
    if (process.waitForFinished(20000)) {
        run.status = process.exitCode();
        run.out = QString::fromUtf8(process.readAll());
    }
    return run;
}

void tst_FleetBridge::writesTheTerminalsTopicsUnderItsIdentifier()
{
    // The password is single-quoted and holds a shell metacharacter, and the expected line has it
    // bare, so the script must take the value as the shell reads it. CAFILE, CERTFILE and KEYFILE
    // all name the same empty file because only readability is checked here.
    const Run run = bridge("ADDRESS=127.0.0.1:8883\nUSERNAME=lane42\nPASSWORD='s3&cret'\nCAFILE=" + dir.filePath("ca.crt").toUtf8()
                           + "\nCERTFILE=" + dir.filePath("ca.crt").toUtf8() + "\nKEYFILE=" + dir.filePath("ca.crt").toUtf8()
                           + "\nBASE=lane/ui\n");
    QVERIFY2(run.status == 0, qPrintable(run.out));
    // Splitting on newlines lets each expected line be matched whole, not as part of a longer
    // line.
    const QStringList lines = QString::fromUtf8(written()).split('\n');
    for (const QString& line : { QString("address 127.0.0.1:8883"), QString("remote_clientid novk-fleet-NOVK-0042"),
                                 QString("cleansession false"), QString("remote_username lane42"),
                                 QString("remote_password s3&cret"), "bridge_cafile " + dir.filePath("ca.crt"),
                                 "bridge_certfile " + dir.filePath("ca.crt"), QString("notification_topic fleet/NOVK-0042/bridge") })
        QVERIFY2(lines.contains(line), qPrintable("missing: " + line));
    // QCOMPARE also checks order: five topics out at QoS 1, then four in at QoS 2. Each maps the
    // local prefix BASE plus "/" to fleet/<id>/ui/. For example, local lane/ui/status becomes
    // fleet/NOVK-0042/ui/status on the central broker.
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
    // The file holds the password, so it must give others neither read nor write permission.
    QCOMPARE(QFileInfo(output()).permissions() & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());

    // Without TLS and credentials, none of their lines is in force.
    QVERIFY(bridge("ADDRESS=127.0.0.1:1883\nTLS=false\n").status == 0);
    // MultilineOption makes ^ match at every line start, so any such line anywhere in the file
    // fails the check; the file itself is printed as the failure message.
    QVERIFY2(!QRegularExpression("^(remote_(username|password)|bridge_(ca|cert|key))", QRegularExpression::MultilineOption)
                  .match(QString::fromUtf8(written())).hasMatch(),
             written().constData());
}

void tst_FleetBridge::emptyAddressSwitchesTheBridgeOff()
{
    // A valid run first, so that switching the bridge off has a file to remove.
    QVERIFY(bridge("ADDRESS=127.0.0.1:1883\nTLS=false\n").status == 0);
    QVERIFY(QFile::exists(output()));
    const Run run = bridge("ADDRESS=\n");
    QVERIFY2(run.status == 0 && run.out.contains("the bridge is off"), qPrintable(run.out));
    QVERIFY(!QFile::exists(output()));
}

void tst_FleetBridge::badSettingsChangeNothing_data()
{
    // Each row gives the settings text, arguments that replace the default --id-file, and text the
    // refusal must contain.
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QStringList>("more");
    QTest::addColumn<QString>("reason");

    // Valid settings, shared by the rows that vary only the identifier.
    const QByteArray plain = "ADDRESS=127.0.0.1:1883\nTLS=false\n";
    // Rows name an identifier with "/", "#" or a blank, since the identifier goes into topics of
    // the form fleet/<id>/ui/.
    QTest::newRow("identifier with a topic level") << plain << QStringList { "--id", "LANE/7" } << "device identifier";
    QTest::newRow("identifier with a wildcard") << plain << QStringList { "--id", "LANE#" } << "device identifier";
    QTest::newRow("identifier with a blank") << plain << QStringList { "--id", "LANE 7" } << "device identifier";
    QTest::newRow("no identifier file") << plain << QStringList { "--id-file", "/nonexistent/serial" } << "cannot read";
    QTest::newRow("address without port") << QByteArray("ADDRESS=127.0.0.1\nTLS=false\n") << QStringList {} << "host:port";
    QTest::newRow("port out of range") << QByteArray("ADDRESS=127.0.0.1:70000\nTLS=false\n") << QStringList {} << "1 to 65535";
    // TLS is left unset here and the script still checks CAFILE.
    QTest::newRow("TLS without authorities") << QByteArray("ADDRESS=127.0.0.1:8883\nCAFILE=/nonexistent.crt\n")
                                             << QStringList {} << "cannot read CAFILE";
    // /dev/null is readable, so only the rule pairing CERTFILE with KEYFILE can fail.
    QTest::newRow("certificate without key") << QByteArray("ADDRESS=127.0.0.1:8883\nCAFILE=/dev/null\nCERTFILE=/dev/null\n")
                                             << QStringList {} << "go together";
    QTest::newRow("password without user") << QByteArray("ADDRESS=127.0.0.1:1883\nTLS=false\nPASSWORD=x\n")
                                           << QStringList {} << "PASSWORD without USERNAME";
    // The blank is refused even inside quotes that keep it in one shell word.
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

    // A valid first run gives the file that the refused run must leave unchanged.
    QVERIFY(bridge("ADDRESS=127.0.0.1:1883\nTLS=false\n").status == 0);
    const QByteArray before = written();

    const Run run = bridge(settings, more);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.contains(reason) && run.out.contains("nothing changed"), qPrintable(run.out));
    QCOMPARE(written(), before);
    // Hidden entries are listed too, so no leftover file may sit beside the output, dot-named or
    // not.
    QCOMPARE(QDir(dir.filePath("conf.d")).entryList(QDir::Files | QDir::Hidden), QStringList { "novk-fleet-bridge.conf" });
}

// Runs in the temporary directory so relative names such as ca.key are created there. A timeout of
// 30 seconds or a non-zero exit counts as failure and logs the tool's merged output.
bool tst_FleetBridge::runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAll().constData());
        return false;
    }
    return true;
}

// waitForStarted only shows that the process began. The probe loop then tries a TCP connection for
// up to 200 ms at a time, for up to 10 seconds, until the broker accepts on its port.
bool tst_FleetBridge::startBroker(ChildProcess& broker, const QString& name, const QByteArray& conf, quint16 port)
{
    QFile file(dir.filePath(name + ".conf"));
    // As root, mosquitto would read its files as another user.
    const QByteArray user = ::geteuid() == 0 ? "user root\n" : "";
    if (!file.open(QIODevice::WriteOnly) || file.write(user + conf) < 0)
        return false;
    file.close();
    broker.setProcessChannelMode(QProcess::MergedChannels);
    broker.start("mosquitto", { "-c", file.fileName() });
    return broker.waitForStarted() && waitUntil([&] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        return probe.waitForConnected(200);
    }, 10000);
}

// A central broker that takes only TLS and known users (plus a plain
// loopback listener for the test's own look), and a terminal's local broker
// with the bridge file as written for it.
void tst_FleetBridge::bridgesOverTlsWithTheTerminalsOwnCredentials()
{
    // A self-signed authority, with its key left unencrypted by -nodes and valid for 2 days; the
    // bridge settings below name ca.crt to check the central broker.
    QVERIFY(runTool("openssl", { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=fleet-ca",
                                 "-keyout", "ca.key", "-out", "ca.crt" }));
    QVERIFY(runTool("openssl", { "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                                 "central.key", "-out", "central.csr" }));
    QFile extensions(dir.filePath("san.ext"));
    QVERIFY(extensions.open(QIODevice::WriteOnly) && extensions.write("subjectAltName=IP:127.0.0.1\n") > 0);
    extensions.close();
    QVERIFY(runTool("openssl", { "x509", "-req", "-in", "central.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                                 "-CAcreateserial", "-days", "2", "-extfile", "san.ext", "-out", "central.crt" }));
    // -c creates the password file and -b takes the password from the command line. The one user
    // has the device identifier as its name, and the bridge settings use the same name.
    QVERIFY(runTool("mosquitto_passwd", { "-b", "-c", dir.filePath("passwords"), "NOVK-0042", "lane-42-secret" }));

    const quint16 tlsPort = MqttBroker::freePort();
    const quint16 plainPort = MqttBroker::freePort();
    ChildProcess central;
    // per_listener_settings makes allow_anonymous and password_file apply per listener: the TLS
    // listener takes only known users, and the plain one lets the watcher in. The chained arg
    // calls fill %1 with tlsPort, %2 with plainPort, then %3 to %6 with the four paths in order.
    QVERIFY2(startBroker(central, "central",
                         QStringLiteral("per_listener_settings true\n"
                                        "listener %1 127.0.0.1\ncafile %3\ncertfile %4\nkeyfile %5\n"
                                        "allow_anonymous false\npassword_file %6\n"
                                        "listener %2 127.0.0.1\nallow_anonymous true\n")
                             .arg(tlsPort)
                             .arg(plainPort)
                             .arg(dir.filePath("ca.crt"), dir.filePath("central.crt"), dir.filePath("central.key"),
                                  dir.filePath("passwords"))
                             .toUtf8(),
                         tlsPort),
             central.readAll().constData());

    // The bridge file must exist before the local broker starts, because that broker reads conf.d
    // only when it starts. No CERTFILE is given, so the terminal signs in with user and password
    // over TLS.
    const Run run = bridge(QStringLiteral("ADDRESS=127.0.0.1:%1\nUSERNAME=NOVK-0042\nPASSWORD=lane-42-secret\n"
                                          "CAFILE=%2\nRESTART_TIMEOUT=1\n")
                               .arg(tlsPort)
                               .arg(dir.filePath("ca.crt"))
                               .toUtf8());
    QVERIFY2(run.status == 0, qPrintable(run.out));
    const quint16 localPort = MqttBroker::freePort();
    ChildProcess local;
    QVERIFY2(startBroker(local, "local",
                         QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\ninclude_dir %2\n")
                             .arg(localPort)
                             .arg(dir.filePath("conf.d"))
                             .toUtf8(),
                         localPort),
             local.readAll().constData());

    ServicePeer watcher(plainPort, "watcher");
    QVERIFY(watcher.connectToBroker());
    QVERIFY(watcher.subscribe("fleet/#", 2));
    // With BASE unset, the terminal's local prefix is quvo/ui, as the status topic below shows
    // arriving as fleet/NOVK-0042/ui/status.
    ServicePeer terminal(localPort, "terminal");
    QVERIFY(terminal.connectToBroker());
    QVERIFY(terminal.subscribe("quvo/ui/config/set", 2));
    // Retained, so the status still crosses if the bridge subscribes on the local broker only
    // after this publish.
    QVERIFY(terminal.publish("quvo/ui/status", R"({"service": true})", 1, true));

    QVERIFY2(watcher.waitForMessages("fleet/NOVK-0042/ui/status", 1, 20000),
             qPrintable("the status did not reach the central broker: " + QString::fromUtf8(local.readAll())));
    QCOMPARE(watcher.messagesOn("fleet/NOVK-0042/ui/status").first().payload, QByteArray(R"({"service": true})"));
    // The opposite direction: an "in" topic at QoS 2, from the central broker down to the
    // terminal's local name.
    QVERIFY(watcher.publish("fleet/NOVK-0042/ui/config/set", R"({"gui": {"displayOffMin": 3}})", 2));
    QVERIFY2(terminal.waitForMessages("quvo/ui/config/set", 1, 20000), "the change set did not come back to the terminal");
    // The central broker's log must name the client id that the bridge file set from the
    // identifier.
    QVERIFY(central.readAll().contains("as novk-fleet-NOVK-0042"));
}

QTEST_GUILESS_MAIN(tst_FleetBridge)
#include "tst_FleetBridge.moc"
