/*
 * Tests Clock from two sides: the host's time zone, listed, read and set by running a
 * timedatectl-like program, and the NTP state, exchanged with a device service over MQTT under the
 * topics below Ntp. A shell script in a temporary folder plays that program: it prints canned zone
 * and status output, logs every run's arguments, and can be made to hang or refuse. Tests on the
 * MQTT side go through startConnected, which builds script, harness and clock in that order, waits
 * for the first zone reads, connects, delivers the given service state and only then records
 * signals. cleanup tears these down in reverse. QML expressions at the end check the names the
 * Region page binds to.
 */
#include "Clock.h"
#include "LogCapture.h"
#include "MqttBroker.h"
#include "ProxyHarness.h"
#include "WaitUntil.h"

#include <QtTest>

#include <QElapsedTimer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QTemporaryDir>

#include <memory>

using manager::Clock;
using manager::MqttClient;

namespace {

// The clock is given only Base, while the tests subscribe and deliver on Ntp, so the clock must
// build its NTP topics as Base followed by /clock/ntp.
const QString Base = QStringLiteral("quvo/device");
const QString Ntp = QStringLiteral("quvo/device/clock/ntp");

// The last entry has blanks so a test can check that a listed name with spaces reaches the program
// as one argument; tests that read the default list expect these four entries in this order.
const QByteArray Zones = "Africa/Abidjan\nEurope/Athens\nEurope/Berlin\nZone With Blanks\n";

// Only the "Time zone:" line should matter: the tests expect Europe/Athens to be read from it and
// every other line to be ignored.
const QByteArray AthensStatus = "               Local time: Tue 2024-05-14 10:21:07 EEST\n"
                                "           Universal time: Tue 2024-05-14 07:21:07 UTC\n"
                                "                 RTC time: Tue 2024-05-14 07:21:07\n"
                                "                Time zone: Europe/Athens (EEST, +0300)\n"
                                "System clock synchronized: yes\n"
                                "              NTP service: active\n"
                                "          RTC in local TZ: no\n";

// A timedatectl stand-in in a folder of its own: it prints the zone list and
// the status output it is given, sets a zone as the host does (the status
// names it afterwards), records the arguments of every run, and can be told
// to hang after printing or to refuse setting a zone.
class FakeTimedatectl {
public:
    // m_dir is constructed before this body runs, so the folder exists when the script and the
    // default outputs are written into it.
    FakeTimedatectl()
    {
        QFile script(path());
        script.open(QIODevice::WriteOnly);
        // The script picks its output file by matching all arguments joined by spaces, so
        // list-timezones must come exactly as "--no-pager list-timezones". A set-timezone run
        // rewrites status with a minimal zone line naming $2, so the next status run reports the
        // new zone; with refuse-set present it exits 1 first and leaves status alone. Output is
        // printed before any hang, so a stopped run has already produced it.
        script.write("#!/bin/sh\n"
                     "dir=$(dirname \"$0\")\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$dir/calls\"; done\n"
                     "echo -- >> \"$dir/calls\"\n"
                     "case \"$*\" in\n"
                     "  '--no-pager list-timezones') name=zones ;;\n"
                     "  status) name=status ;;\n"
                     "  set-timezone*) [ -e \"$dir/refuse-set\" ] && { echo 'Access denied' >&2; exit 1; }\n"
                     "                 printf 'Time zone: %s (XYZ, +0000)\\n' \"$2\" > \"$dir/status\"; exit 0 ;;\n"
                     "  *) exit 0 ;;\n"
                     "esac\n"
                     "cat \"$dir/$name\" 2>/dev/null\n"
                     "if [ -e \"$dir/hang-$name\" ]; then exec sleep 600; fi\n");
        // Owner execute permission lets the clock run the script directly from path().
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setZones(Zones);
        setStatus(AthensStatus);
    }

    QString path() const { return m_dir.filePath("timedatectl"); }
    // The script reads its output files on each run, so a change made here shows up in the next
    // run, not in earlier ones.
    void setZones(const QByteArray& output) { write("zones", output); }
    void setStatus(const QByteArray& output) { write("status", output); }
    // "zones" or "status": that run prints its output and then never ends.
    void hangOn(const QString& name) { write("hang-" + name, QByteArray()); }
    // An empty marker file: while it exists every set-timezone run fails with "Access denied" on
    // stderr.
    void refuseSetting() { write("refuse-set", QByteArray()); }

    // One entry per run: its arguments joined by "|".
    QStringList calls() const
    {
        // With no run since the last clearCalls the file does not exist and the result is empty.
        QFile file(m_dir.filePath("calls"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList runs;
        QStringList arguments;
        // Each run writes one line per argument and then "--". For example, "--no-pager
        // list-timezones" followed by "status" gives the lines --no-pager, list-timezones, --,
        // status, --, which become "--no-pager|list-timezones" and "status".
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line == "--") {
                runs << arguments.join('|');
                arguments.clear();
            } else if (!line.isEmpty()) {
                arguments << QString::fromUtf8(line);
            }
        }
        return runs;
    }
    // Lets a test count only the runs made after this point.
    void clearCalls() { QFile::remove(m_dir.filePath("calls")); }

private:
    // Truncate makes a shorter output fully replace a longer one; empty content gives the marker
    // files their meaning through existence alone.
    void write(const QString& name, const QByteArray& content)
    {
        QFile file(m_dir.filePath(name));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
    }

    // The folder and every file in it are removed when the object is destroyed, so markers and
    // call logs never carry over between tests.
    QTemporaryDir m_dir;
};

} // namespace

// Qt Test runs the private slots in declaration order and calls cleanup after each test function,
// once per data row.
class tst_Clock : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    // time zone, through timedatectl
    void zoneListKeepsOutputOrderWithoutBlankEntries_data();
    void zoneListKeepsOutputOrderWithoutBlankEntries();
    void currentZoneIsReadFromTheStatusOutput_data();
    void currentZoneIsReadFromTheStatusOutput();
    void setTimezoneRunsTimedatectlOnlyForAnotherListedZone_data();
    void setTimezoneRunsTimedatectlOnlyForAnotherListedZone();
    void missingTimedatectlGivesNoZonesAndAnEmptyZone();
    void hungTimedatectlIsStoppedAndItsOutputUsed_data();
    void hungTimedatectlIsStoppedAndItsOutputUsed();

    // NTP, through the device service
    void connectionAsksForStatusThenConfig();
    void ntpStateFollowsTheServiceAndSignalsOnlyChanges_data();
    void ntpStateFollowsTheServiceAndSignalsOnlyChanges();
    void unparsablePayloadLogsTheRawBytesAndChangesNothing_data();
    void unparsablePayloadLogsTheRawBytesAndChangesNothing();
    void ntpSyncClearsSyncedAndAlwaysSignals_data();
    void ntpSyncClearsSyncedAndAlwaysSignals();
    void ntpSettingsAreSentOnlyWhenTheyChange_data();
    void ntpSettingsAreSentOnlyWhenTheyChange();

    // the Region page
    void regionPageFindsWhatItBindsTo_data();
    void regionPageFindsWhatItBindsTo();
    void regionPageWritesReachHostAndService();

private:
    // A clock on a connected client, with the NTP service's state as given.
    bool startConnected(const QByteArray& status = QByteArray(), const QByteArray& config = QByteArray());
    // Marks the client's outgoing stream: everything the clock sent before
    // this call has reached the peer once it returns true.
    bool flushOutgoing();
    void recordSignals();
    QStringList ntpState() const;

    // Started once in initTestCase and shared by every test; harnesses connect through its port.
    MqttBroker m_broker;
    // Set only by startConnected; tests that build their own objects on the stack leave these
    // null, and cleanup resets them either way.
    std::unique_ptr<FakeTimedatectl> m_fake;
    std::unique_ptr<ProxyHarness> m_harness;
    std::unique_ptr<Clock> m_clock;
    // Entries in the order the signals fired, each naming the value read at that moment.
    QStringList m_signals;
};

void tst_Clock::initTestCase()
{
    // The client's traffic lines would bury the clock's own.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    // A failure here stops the whole run and prints the broker's log.
    QVERIFY2(m_broker.start(), qPrintable(m_broker.log()));
}

void tst_Clock::cleanup()
{
    // The clock is built on the harness's client and runs the script's path, so it goes before the
    // harness and before the folder holding the script.
    m_clock.reset();
    m_harness.reset();
    m_fake.reset();
    m_signals.clear();
}

bool tst_Clock::startConnected(const QByteArray& status, const QByteArray& config)
{
    m_fake = std::make_unique<FakeTimedatectl>();
    m_harness = std::make_unique<ProxyHarness>(m_broker.port());
    // The clock starts reading the zone list and status as soon as it is constructed, before the
    // client is connected.
    m_clock = std::make_unique<Clock>(m_harness->client(), Base, nullptr, m_fake->path());
    // The host's zones and zone are read first.
    if (!waitUntil([this] { return !m_clock->busy(); }))
        return false;
    // The peer subscribes before anything is delivered so it sees every request the clock sends.
    if (!m_harness->connectClient() || !m_harness->peer().subscribe(Ntp + "/#"))
        return false;
    // An empty argument skips that delivery, leaving the clock's initial NTP state of disabled,
    // not synced and no server.
    if (!status.isEmpty() && !m_harness->deliver(Ntp + "/status", status))
        return false;
    if (!config.isEmpty() && !m_harness->deliver(Ntp + "/config", config))
        return false;
    // Connected only after setup, so changes caused by the initial deliveries are not recorded.
    recordSignals();
    return true;
}

// refresh sends one more status request; waiting until the count reaches before + 1 (for example 1
// to 2) shows the latest request arrived, and assumes the peer receives the client's messages in
// sending order.
bool tst_Clock::flushOutgoing()
{
    const int before = m_harness->peer().messagesOn(Ntp + "/status/get").size();
    m_clock->refresh();
    return m_harness->peer().waitForMessages(Ntp + "/status/get", before + 1);
}

void tst_Clock::recordSignals()
{
    // The lambdas read the getters when the signal fires, so each entry shows the new value; the
    // tests expect booleans as 1 or 0, for example "enabled 1".
    Clock* c = m_clock.get();
    connect(c, &Clock::timezoneChanged, this, [this] { m_signals << "timezone"; });
    connect(c, &Clock::ntpServerChanged, this, [this, c] { m_signals << "server " + c->ntpServer(); });
    connect(c, &Clock::ntpEnabledChanged, this,
            [this, c] { m_signals << QStringLiteral("enabled %1").arg(c->ntpEnabled()); });
    connect(c, &Clock::ntpSyncedChanged, this,
            [this, c] { m_signals << QStringLiteral("synced %1").arg(c->ntpSynced()); });
}

// A fixed-order snapshot of enabled, synced and server; an empty server reads as "server ".
QStringList tst_Clock::ntpState() const
{
    return { QStringLiteral("enabled %1").arg(m_clock->ntpEnabled()),
             QStringLiteral("synced %1").arg(m_clock->ntpSynced()), "server " + m_clock->ntpServer() };
}

void tst_Clock::zoneListKeepsOutputOrderWithoutBlankEntries_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("zones");

    QTest::newRow("list ending in a newline")
        << QByteArray("Europe/Berlin\nAfrica/Abidjan\nUTC\n") << QStringList { "Europe/Berlin", "Africa/Abidjan", "UTC" };
    QTest::newRow("no final newline") << QByteArray("Europe/Athens\nUTC") << QStringList { "Europe/Athens", "UTC" };
    // Blank lines are dropped, not listed as empty names.
    QTest::newRow("blank lines inside") << QByteArray("Europe/Athens\n\nUTC\n\n") << QStringList { "Europe/Athens", "UTC" };
    // No output gives an empty list, not one empty entry.
    QTest::newRow("no output") << QByteArray() << QStringList();
}

void tst_Clock::zoneListKeepsOutputOrderWithoutBlankEntries()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, zones);

    FakeTimedatectl fake;
    fake.setZones(output);
    MqttClient mqtt;
    // An unconnected MqttClient is enough, because only the host side is checked here.
    Clock clock(mqtt, Base, nullptr, fake.path());

    // busy stays true until both startup runs have finished.
    QVERIFY(waitUntil([&] { return !clock.busy(); }));
    QCOMPARE(clock.timezones(), zones);
    // Construction makes exactly two runs, the zone list first and then the status.
    QCOMPARE(fake.calls(), (QStringList { "--no-pager|list-timezones", "status" }));
}

void tst_Clock::currentZoneIsReadFromTheStatusOutput_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("zone");

    QTest::newRow("typical status") << AthensStatus << "Europe/Athens";
    QTest::newRow("zone line alone") << QByteArray("Time zone: Etc/UTC (UTC, +0000)\n") << "Etc/UTC";
    QTest::newRow("no time zone line")
        << QByteArray("               Local time: Tue 2024-05-14 10:21:07 EEST\nNTP service: active\n") << "";
    // The zone is taken only from a line that also has the parenthesised abbreviation and offset;
    // otherwise the zone stays empty.
    QTest::newRow("zone line without its abbreviation") << QByteArray("Time zone: Europe/Athens\n") << "";
    QTest::newRow("no output") << QByteArray() << "";
}

void tst_Clock::currentZoneIsReadFromTheStatusOutput()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, zone);

    FakeTimedatectl fake;
    fake.setStatus(output);
    MqttClient mqtt;
    Clock clock(mqtt, Base, nullptr, fake.path());
    QVERIFY(waitUntil([&] { return !clock.busy(); }));
    QCOMPARE(clock.timezone(), zone);

    // Read again when asked, and only then: reading it costs a run.
    fake.clearCalls();
    fake.setStatus("Time zone: Europe/Berlin (CET, +0100)\n");
    // Changing the status file alone leaves the stored zone as it was.
    QCOMPARE(clock.timezone(), zone);
    QVERIFY(fake.calls().isEmpty());
    // Created after the first read, so only the reread below can be counted.
    QSignalSpy changed(&clock, &Clock::timezoneChanged);
    clock.readTimezone();
    QVERIFY(waitUntil([&] { return !clock.busy(); }));
    QCOMPARE(clock.timezone(), QString("Europe/Berlin"));
    // Every row's first zone differs from Europe/Berlin, so the reread signals exactly once.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(fake.calls(), QStringList { "status" });
}

void tst_Clock::setTimezoneRunsTimedatectlOnlyForAnotherListedZone_data()
{
    // Per row: the requested zone, whether the host refuses, the expected runs, the zone shown
    // afterwards and the expected warning, with %1 standing for the program's path.
    QTest::addColumn<QString>("zone");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QStringList>("runs");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("warning");

    QTest::newRow("another listed zone") << "Europe/Berlin" << false
                                         << QStringList { "set-timezone|Europe/Berlin", "status" } << "Europe/Berlin" << "";
    QTest::newRow("listed name with blanks goes as one argument")
        << "Zone With Blanks" << false << QStringList { "set-timezone|Zone With Blanks", "status" } << "Zone With Blanks"
        << "";
    // The refused set still triggers a status run, which reports Europe/Athens again because the
    // script did not rewrite the status.
    QTest::newRow("the host refuses") << "Europe/Berlin" << true << QStringList { "set-timezone|Europe/Berlin", "status" }
                                      << "Europe/Athens"
                                      << "WARN: " + QStringLiteral("%1 set-timezone Europe/Berlin failed : Access denied");
    // Asking for the zone already shown starts no run at all.
    QTest::newRow("the current zone") << "Europe/Athens" << false << QStringList() << "Europe/Athens" << "";
    QTest::newRow("unlisted zone") << "Mars/Olympus" << false << QStringList() << "Europe/Athens"
                                   << "WARN: Unknown time zone refused : Mars/Olympus";
    // Names are checked against the listed zones as whole strings before any run, so extra text
    // after a listed name is refused.
    QTest::newRow("listed zone with a command appended") << "Europe/Berlin; reboot" << false << QStringList()
                                                         << "Europe/Athens"
                                                         << "WARN: Unknown time zone refused : Europe/Berlin; reboot";
    QTest::newRow("empty name") << "" << false << QStringList() << "Europe/Athens" << "WARN: Unknown time zone refused : ";
}

void tst_Clock::setTimezoneRunsTimedatectlOnlyForAnotherListedZone()
{
    QFETCH(QString, zone);
    QFETCH(bool, refused);
    QFETCH(QStringList, runs);
    QFETCH(QString, shown);
    QFETCH(QString, warning);

    FakeTimedatectl fake;
    if (refused)
        fake.refuseSetting();
    MqttClient mqtt;
    Clock clock(mqtt, Base, nullptr, fake.path());
    QVERIFY(waitUntil([&] { return !clock.busy(); }));
    // Both spies start after the startup reads, so they count only what setTimezone causes.
    QSignalSpy changed(&clock, &Clock::timezoneChanged);
    QSignalSpy busy(&clock, &Clock::busyChanged);
    fake.clearCalls();

    LogCapture log;
    clock.setTimezone(zone);
    // Nothing waits for the host: the call returns while it works.
    QCOMPARE(clock.busy(), !runs.isEmpty());
    QVERIFY(waitUntil([&] { return !clock.busy(); }));

    QCOMPARE(fake.calls(), runs);
    QCOMPARE(clock.timezone(), shown);
    // Every row starts at Europe/Athens, so a signal is expected only when the shown zone changed.
    QCOMPARE(changed.count(), shown == "Europe/Athens" ? 0 : 1);
    // A started run makes busy go true and back to false: two changes.
    QCOMPARE(busy.count(), runs.isEmpty() ? 0 : 2);
    QCOMPARE(log.texts("WARN: "), warning.isEmpty() ? QStringList() : QStringList { warning.arg(fake.path()) });
}

void tst_Clock::missingTimedatectlGivesNoZonesAndAnEmptyZone()
{
    // A path in the current directory that is expected not to exist, so neither startup run can
    // start.
    const QString missing = QDir::current().filePath("no-such-timedatectl");
    MqttClient mqtt;
    LogCapture log;
    Clock clock(mqtt, Base, nullptr, missing);

    QVERIFY(waitUntil([&] { return !clock.busy(); }));
    QCOMPARE(clock.timezones(), QStringList());
    QCOMPARE(clock.timezone(), QString());
    // One warning for each of the two failed startup runs; busy still ends and both values stay
    // empty.
    QCOMPARE(log.texts("WARN: Cannot run " + missing + " : ").size(), 2);
}

void tst_Clock::hungTimedatectlIsStoppedAndItsOutputUsed_data()
{
    QTest::addColumn<QString>("hanging");
    QTest::addColumn<QString>("command");

    // What was printed before the hang is used.
    QTest::newRow("zone list") << "zones" << "--no-pager list-timezones";
    QTest::newRow("status") << "status" << "status";
}

void tst_Clock::hungTimedatectlIsStoppedAndItsOutputUsed()
{
    QFETCH(QString, hanging);
    QFETCH(QString, command);

    FakeTimedatectl fake;
    fake.hangOn(hanging);
    MqttClient mqtt;
    LogCapture log;
    // Passed to the clock as its per-run limit; the hanging run would otherwise last 600 seconds.
    const int timeoutMs = 300;
    Clock clock(mqtt, Base, nullptr, fake.path(), timeoutMs);
    // The constructor returns while its runs are still going.
    QVERIFY2(clock.busy(), "the runs go on in the background");

    QVERIFY(waitUntil([&] { return !clock.busy(); }));
    // Both values are read even though one run was stopped, because each run prints everything
    // before it hangs.
    QCOMPARE(clock.timezones(), (QStringList { "Africa/Abidjan", "Europe/Athens", "Europe/Berlin", "Zone With Blanks" }));
    QCOMPARE(clock.timezone(), QString("Europe/Athens"));
    // Only the hung run warns, naming the program and its arguments joined by a space.
    QCOMPARE(log.texts("WARN: "),
             QStringList { QStringLiteral("WARN: %1 %2 did not finish within %3 msec(s)").arg(fake.path(), command).arg(timeoutMs) });
}

void tst_Clock::connectionAsksForStatusThenConfig()
{
    FakeTimedatectl fake;
    ProxyHarness harness(m_broker.port());
    // Subscribed before the clock exists and before connecting, so no request can be missed.
    QVERIFY(harness.peer().subscribe(Ntp + "/#"));
    LogCapture log;
    Clock clock(harness.client(), Base, nullptr, fake.path());
    QVERIFY(harness.connectClient());

    // Waiting for the config request, which comes second, means the status request has arrived as
    // well.
    QVERIFY2(harness.peer().waitForMessages(Ntp + "/config/get"), "no config request after connecting");
    QStringList sent;
    for (const ServicePeer::Message& m : harness.peer().messages())
        sent << m.topic + " [" + QString::fromUtf8(m.payload) + "]";
    // Exactly two requests, both with empty payloads, status first and config second.
    QCOMPARE(sent, (QStringList { Ntp + "/status/get []", Ntp + "/config/get []" }));
    QCOMPARE(log.count("Refreshing Clock status and config"), 1);
}

void tst_Clock::ntpStateFollowsTheServiceAndSignalsOnlyChanges_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("state");
    QTest::addColumn<QStringList>("signalled");

    // Both flags change from their false defaults; the server stays empty, so there is no server
    // signal.
    QTest::newRow("status: enabled and synced")
        << "/status" << QByteArray(R"({"enabled": true, "synced": true})")
        << QStringList { "enabled 1", "synced 1", "server " } << QStringList { "enabled 1", "synced 1" };
    // A status message ignores any server member; enabled stays at its default, so only synced
    // signals.
    QTest::newRow("status leaves the server alone")
        << "/status" << QByteArray(R"({"enabled": false, "synced": true, "server": "ntp.example.org"})")
        << QStringList { "enabled 0", "synced 1", "server " } << QStringList { "synced 1" };
    QTest::newRow("config: enabled with a server")
        << "/config" << QByteArray(R"({"enabled": true, "server": "ntp.example.org"})")
        << QStringList { "enabled 1", "synced 0", "server ntp.example.org" }
        << QStringList { "enabled 1", "server ntp.example.org" };
    // A config message ignores synced, and the other members are missing, so nothing changes.
    QTest::newRow("config leaves synced alone")
        << "/config" << QByteArray(R"({"synced": true})") << QStringList { "enabled 0", "synced 0", "server " }
        << QStringList();
    // Missing members count as false, which matches the defaults, so nothing signals.
    QTest::newRow("missing members read as false")
        << "/status" << QByteArray("{}") << QStringList { "enabled 0", "synced 0", "server " } << QStringList();
}

void tst_Clock::ntpStateFollowsTheServiceAndSignalsOnlyChanges()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, state);
    QFETCH(QStringList, signalled);

    // No service state is delivered first, so every row starts from the defaults.
    QVERIFY(startConnected());
    QVERIFY(m_harness->deliver(Ntp + suffix, payload));
    QCOMPARE(ntpState(), state);
    QCOMPARE(m_signals, signalled);

    // The same payload a second time must leave the recorded signals as they were.
    QVERIFY(m_harness->deliver(Ntp + suffix, payload));
    QVERIFY2(m_signals == signalled, "the same message again must not signal again");
}

void tst_Clock::unparsablePayloadLogsTheRawBytesAndChangesNothing_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("empty status") << "/status" << QByteArray();
    QTest::newRow("empty config") << "/config" << QByteArray();
    QTest::newRow("truncated config") << "/config" << QByteArray(R"({"enabled": false, "server": "x)");
}

void tst_Clock::unparsablePayloadLogsTheRawBytesAndChangesNothing()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, payload);

    // Starting from non-default values shows whether a bad payload resets anything.
    QVERIFY(startConnected(R"({"enabled": true, "synced": true})", R"({"enabled": true, "server": "ntp.example.org"})"));
    const QStringList before = ntpState();

    LogCapture log;
    QVERIFY(m_harness->deliver(Ntp + suffix, payload));

    QCOMPARE(ntpState(), before);
    QCOMPARE(m_signals, QStringList());
    // The raw payload follows the fixed text, so for an empty payload the line ends right after
    // the colon and space.
    QVERIFY2(log.contains(QtCriticalMsg, "Failed to parse JSON message: " + QString::fromUtf8(payload)),
             qPrintable(log.dump()));
}

void tst_Clock::ntpSyncClearsSyncedAndAlwaysSignals_data()
{
    QTest::addColumn<QByteArray>("status");

    QTest::newRow("synced before") << QByteArray(R"({"enabled": true, "synced": true})");
    QTest::newRow("not synced before") << QByteArray(R"({"enabled": true, "synced": false})");
}

void tst_Clock::ntpSyncClearsSyncedAndAlwaysSignals()
{
    QFETCH(QByteArray, status);

    QVERIFY(startConnected(status));
    LogCapture log;
    // The change is signalled before ntpSync returns, since m_signals is checked right after it
    // with no waiting.
    m_clock->ntpSync();

    // synced is set to false and signalled even when it already was false, as in the second row.
    QCOMPARE(m_signals, QStringList { "synced 0" });
    QVERIFY(m_harness->peer().waitForMessages(Ntp + "/sync"));
    // The sync request carries an empty payload.
    QCOMPARE(m_harness->peer().messagesOn(Ntp + "/sync").first().payload, QByteArray());
    QCOMPARE(log.count("Requesting NTP sync"), 1);

    // Only the service says when the clock is synchronised again.
    QVERIFY(m_harness->deliver(Ntp + "/status", R"({"enabled": true, "synced": true})"));
    QVERIFY(m_clock->ntpSynced());
}

void tst_Clock::ntpSettingsAreSentOnlyWhenTheyChange_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QVariant>("value");
    // sent holds the whole config object expected on config/set, carrying both members.
    QTest::addColumn<QByteArray>("sent"); // empty: nothing sent
    QTest::addColumn<QString>("line");

    QTest::newRow("the current server") << "server" << QVariant("ntp.example.org") << QByteArray() << "";
    // The new server is sent together with the enabled flag from the service's last config.
    QTest::newRow("a new server keeps the enabled flag")
        << "server" << QVariant("time.example.org") << QByteArray(R"({"enabled": true, "server": "time.example.org"})")
        << "Setting NTP server : time.example.org";
    QTest::newRow("the current flag") << "enabled" << QVariant(true) << QByteArray() << "";
    // Disabling sends the service's current server along with the flag.
    QTest::newRow("disabling keeps the server")
        << "enabled" << QVariant(false) << QByteArray(R"({"enabled": false, "server": "ntp.example.org"})")
        << "Setting NTP : disabled";
}

void tst_Clock::ntpSettingsAreSentOnlyWhenTheyChange()
{
    QFETCH(QString, setting);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, sent);
    QFETCH(QString, line);

    // A known enabled flag and server, so a row can repeat one value or change it.
    QVERIFY(startConnected(QByteArray(), R"({"enabled": true, "server": "ntp.example.org"})"));
    const QStringList before = ntpState();
    LogCapture log;

    if (setting == "server")
        m_clock->setNtpServer(value.toString());
    else
        m_clock->setNtpEnabled(value.toBool());
    // Without this, an absent request could simply not have arrived yet.
    QVERIFY(flushOutgoing());

    const auto requests = m_harness->peer().messagesOn(Ntp + "/config/set");
    if (sent.isEmpty()) {
        QVERIFY2(requests.isEmpty(), "an unchanged setting must not be sent");
    } else {
        QCOMPARE(requests.size(), 1);
        // Comparing parsed documents ignores member order and spacing.
        QCOMPARE(QJsonDocument::fromJson(requests.first().payload), QJsonDocument::fromJson(sent));
        QVERIFY(!requests.first().retain);
        QCOMPARE(log.count(line), 1);
    }
    // The setters only send requests; the clock's own values change when the service reports a new
    // config.
    QVERIFY2(ntpState() == before, "the setting changes only when the service reports it");
}

void tst_Clock::regionPageFindsWhatItBindsTo_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");

    // Expected values are what QVariant::toString gives: booleans as "true" or "false", lists
    // joined here, and methods checked through typeof.
    QTest::newRow("zones") << "manager.clock.timezones.join(',')"
                           << "Africa/Abidjan,Europe/Athens,Europe/Berlin,Zone With Blanks";
    QTest::newRow("zone") << "manager.clock.timezone" << "Europe/Athens";
    QTest::newRow("server") << "manager.clock.ntpServer" << "ntp.example.org";
    QTest::newRow("enabled") << "manager.clock.ntpEnabled" << "true";
    QTest::newRow("synced") << "manager.clock.ntpSynced" << "true";
    QTest::newRow("sync") << "typeof manager.clock.ntpSync" << "function";
    QTest::newRow("refresh") << "typeof manager.clock.refresh" << "function";
    QTest::newRow("read zone") << "typeof manager.clock.readTimezone" << "function";
    QTest::newRow("busy") << "manager.clock.busy" << "false";
}

void tst_Clock::regionPageFindsWhatItBindsTo()
{
    QFETCH(QString, expression);
    QFETCH(QString, expected);

    QVERIFY(startConnected(R"({"enabled": true, "synced": true})", R"({"enabled": true, "server": "ntp.example.org"})"));

    QQmlEngine engine;
    // A map with a clock key lets expressions reach the object as manager.clock, the way the page
    // does.
    engine.rootContext()->setContextProperty("manager",
                                             QVariantMap { { "clock", QVariant::fromValue<QObject*>(m_clock.get()) } });
    QQmlExpression binding(engine.rootContext(), nullptr, expression);
    const QVariant value = binding.evaluate();
    QVERIFY2(!binding.hasError(), qPrintable(binding.error().toString()));
    QCOMPARE(value.toString(), expected);
}

void tst_Clock::regionPageWritesReachHostAndService()
{
    // enabled starts false here so that the page's write of true is a change.
    QVERIFY(startConnected(QByteArray(), R"({"enabled": false, "server": "ntp.example.org"})"));
    // Only runs caused by the page's writes are counted below.
    m_fake->clearCalls();

    QQmlEngine engine;
    engine.rootContext()->setContextProperty("manager",
                                             QVariantMap { { "clock", QVariant::fromValue<QObject*>(m_clock.get()) } });
    QQmlExpression write(engine.rootContext(), nullptr,
                         "manager.clock.timezone = 'Europe/Berlin'; manager.clock.ntpEnabled = true; "
                         "manager.clock.ntpServer = 'time.example.org'");
    write.evaluate();
    QVERIFY2(!write.hasError(), qPrintable(write.error().toString()));
    // Makes sure both config requests have reached the peer before they are counted.
    QVERIFY(flushOutgoing());

    // Waits for the set-timezone run and the status run that follows it.
    QVERIFY(waitUntil([&] { return !m_clock->busy(); }));
    QCOMPARE(m_fake->calls(), (QStringList { "set-timezone|Europe/Berlin", "status" }));
    QCOMPARE(m_clock->timezone(), QString("Europe/Berlin"));
    const auto requests = m_harness->peer().messagesOn(Ntp + "/config/set");
    // The local NTP values do not change until the service reports, so each request carries the
    // other member from the delivered config: the server write sends enabled false even though the
    // page had just set it to true.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(QJsonDocument::fromJson(requests.at(0).payload).object(),
             (QJsonObject { { "enabled", true }, { "server", "ntp.example.org" } }));
    QCOMPARE(QJsonDocument::fromJson(requests.at(1).payload).object(),
             (QJsonObject { { "enabled", false }, { "server", "time.example.org" } }));
}

// Runs the tests with a QCoreApplication and no GUI; the moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_Clock)
#include "tst_Clock.moc"
