#include "Inspector.h"
#include "ProxyBench.h"

#include <QtTest>

#include <functional>
#include <memory>

using manager::Inspector;

using InspectorCommand = std::function<void(Inspector&)>;
Q_DECLARE_METATYPE(InspectorCommand)

namespace {

const QString Base = QStringLiteral("quvo/inspector");

} // namespace

class tst_Inspector : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void stateTopicsSignalOnlyRealChanges_data();
    void stateTopicsSignalOnlyRealChanges();
    void powerRequestsFollowTheCallAfterTheDelay_data();
    void powerRequestsFollowTheCallAfterTheDelay();
    void unsentPowerRequestIsLoggedAndNotStarted();
    void firstScheduledShutdownStandsUntilAborted();
    void scheduledShutdownRequestsShutdownWhenDue_data();
    void scheduledShutdownRequestsShutdownWhenDue();
    void commandsPublishTheirBodiesAndLeaveStateAlone_data();
    void commandsPublishTheirBodiesAndLeaveStateAlone();
    void everyPlayAsksForItsOwnFile();
    void refreshAsksForStateOnEveryConnection();
    void malformedJsonIsLoggedOnceAndChangesNothing_data();
    void malformedJsonIsLoggedOnceAndChangesNothing();
    void screensReachStateAndCommandsFromQml_data();
    void screensReachStateAndCommandsFromQml();

private:
    MqttBroker m_broker;
    std::unique_ptr<ProxyBench> m_qmlBench;
    std::unique_ptr<Inspector> m_qmlInspector;
};

void tst_Inspector::initTestCase()
{
    QVERIFY2(m_broker.start(), qPrintable(m_broker.log()));
}

void tst_Inspector::stateTopicsSignalOnlyRealChanges_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("before"); // delivered first on the same topic, when not empty
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("fired");
    QTest::addColumn<QVariantMap>("properties");

    const QByteArray online = R"({"service": true})";
    const QByteArray volume70 = R"({"internal": {"volume": 70}})";
    QTest::newRow("service up") << "/status" << QByteArray() << online << QStringList { "statusChanged" }
                                << QVariantMap { { "status", "online" } };
    QTest::newRow("service down after up") << "/status" << online << QByteArray(R"({"service": false})")
                                           << QStringList { "statusChanged" }
                                           << QVariantMap { { "status", "offline" } };
    QTest::newRow("empty status reads as down") << "/status" << QByteArray() << QByteArray()
                                                << QStringList { "statusChanged" }
                                                << QVariantMap { { "status", "offline" } };
    QTest::newRow("inactive device is no error here")
        << "/status" << QByteArray() << QByteArray(R"({"service": true, "device": {"active": false}})")
        << QStringList { "statusChanged" } << QVariantMap { { "status", "online" } };
    QTest::newRow("same status again") << "/status" << online << QByteArray(R"({"service": true, "uptime": 9})")
                                       << QStringList() << QVariantMap { { "status", "online" } };
    QTest::newRow("volume") << "/audio" << QByteArray() << volume70 << QStringList { "audioVolumeChanged" }
                            << QVariantMap { { "audioVolume", 70 } };
    QTest::newRow("same volume again") << "/audio" << volume70 << volume70 << QStringList()
                                       << QVariantMap { { "audioVolume", 70 } };
    QTest::newRow("audio without the card reads 0") << "/audio" << volume70 << QByteArray("{}")
                                                    << QStringList { "audioVolumeChanged" }
                                                    << QVariantMap { { "audioVolume", 0 } };
    QTest::newRow("info") << "/info" << QByteArray() << QByteArray(R"({"service": {"version": "3.0.1"}})")
                          << QStringList { "infoChanged" }
                          << QVariantMap { { "info", QVariantMap { { "version", "3.0.1" } } } };
    QTest::newRow("same info signals again") << "/info" << QByteArray(R"({"service": {"version": "3.0.1"}})")
                                             << QByteArray(R"({"service": {"version": "3.0.1"}})")
                                             << QStringList { "infoChanged" }
                                             << QVariantMap { { "info", QVariantMap { { "version", "3.0.1" } } } };
    for (const char* stats : { "/stats/cpu", "/stats/memory", "/stats/disk" }) {
        QTest::newRow(stats) << stats << QByteArray() << QByteArray(R"({"total": 100, "used": [1, 2]})")
                             << QStringList()
                             << QVariantMap { { "cpu", QVariantMap() }, { "memory", QVariantMap() },
                                              { "disks", QVariantMap() }, { "status", "" } };
    }
}

void tst_Inspector::stateTopicsSignalOnlyRealChanges()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, fired);
    QFETCH(QVariantMap, properties);

    ProxyBench bench(m_broker, Base);
    QVERIFY(bench.start());
    Inspector inspector(bench.mqtt, Base);
    QVERIFY(bench.sync());
    if (!before.isEmpty())
        QVERIFY(bench.deliver(suffix, before));
    NotifyRecorder recorder(&inspector, NotifyRecorder::AllSignals);

    QVERIFY(bench.deliver(suffix, payload));

    QCOMPARE(recorder.takeChanged(), fired);
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        QCOMPARE(inspector.property(qPrintable(it.key())), it.value());
}

void tst_Inspector::powerRequestsFollowTheCallAfterTheDelay_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("started");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("line");

    QTest::newRow("shutdown") << "systemShutdown" << "systemShutdownStarted" << "/power/shutdown/request/1"
                              << "[Inspector] Requesting System shutdown";
    QTest::newRow("reboot") << "systemReboot" << "systemRebootStarted" << "/power/reboot/request/1"
                            << "[Inspector] Requesting System reboot";
}

void tst_Inspector::powerRequestsFollowTheCallAfterTheDelay()
{
    QFETCH(QString, slot);
    QFETCH(QString, started);
    QFETCH(QString, suffix);
    QFETCH(QString, line);

    const int delay = 300;
    ProxyBench bench(m_broker, Base);
    QVERIFY(bench.start());
    Inspector inspector(bench.mqtt, Base);
    inspector.setRequestDelay(delay);
    QVERIFY(bench.sync());
    NotifyRecorder recorder(&inspector, NotifyRecorder::AllSignals);
    LogCapture log;

    QElapsedTimer clock;
    clock.start();
    QVERIFY(QMetaObject::invokeMethod(&inspector, qPrintable(slot)));
    QVERIFY2(recorder.takeChanged() == QStringList { started }, "the screen must learn of the request at once");
    QCOMPARE(log.count(line), 1);
    QVERIFY(bench.sync());
    QVERIFY2(bench.sent(suffix).isEmpty(), "the request must wait for the delay");

    QVERIFY(QMetaObject::invokeMethod(&inspector, qPrintable(slot)));
    QVERIFY(bench.peer.waitForMessages(Base + suffix, 2));
    QVERIFY2(clock.elapsed() >= delay, qPrintable(QString("sent after %1 ms").arg(clock.elapsed())));
    for (const ServicePeer::Message& message : bench.sent(suffix)) {
        QCOMPARE(message.payload, QByteArray());
        QVERIFY(!message.retain);
    }
    QCOMPARE(recorder.takeChanged(), QStringList { started });
}

void tst_Inspector::unsentPowerRequestIsLoggedAndNotStarted()
{
    manager::MqttClient unconnected;
    Inspector inspector(unconnected, Base);
    inspector.setRequestDelay(0);
    QSignalSpy started(&inspector, &Inspector::systemShutdownStarted);
    QSignalSpy failed(&inspector, &Inspector::powerRequestFailed);
    LogCapture log;

    inspector.systemShutdown();
    QVERIFY2(log.waitFor("[Inspector] ERROR: Failed to send System shutdown request"),
             qPrintable(log.texts().join('\n')));
    QCOMPARE(started.count(), 0);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first(), (QVariantList { "shutdown", "Not connected to the broker" }));
}

void tst_Inspector::firstScheduledShutdownStandsUntilAborted()
{
    manager::MqttClient unconnected;
    Inspector inspector(unconnected, Base);
    LogCapture log;

    inspector.scheduleShutdown(60);
    inspector.scheduleShutdown(10);
    // Wide margins: a timer this long is allowed to fire a little early or late.
    QVERIFY2(inspector.scheduledShutdownIn() > 30000,
             qPrintable(QString("%1 ms left: a later schedule replaced the first").arg(inspector.scheduledShutdownIn())));
    QCOMPARE(log.texts("[Inspector] "), QStringList { "[Inspector] Scheduling System shutdown in : 60 sec(s)" });

    log.clear();
    inspector.abortShutdown();
    QCOMPARE(inspector.scheduledShutdownIn(), -1);
    QCOMPARE(log.texts("[Inspector] "), QStringList { "[Inspector] Aborting System shutdown" });

    log.clear();
    inspector.abortShutdown();
    QVERIFY2(log.texts("[Inspector] ").isEmpty(), "aborting with nothing scheduled must stay silent");

    inspector.scheduleShutdown(10);
    QVERIFY2(inspector.scheduledShutdownIn() > 0 && inspector.scheduledShutdownIn() < 30000,
             "after an abort a new schedule takes effect");
    inspector.abortShutdown();
}

void tst_Inspector::scheduledShutdownRequestsShutdownWhenDue_data()
{
    QTest::addColumn<int>("sec");
    QTest::addColumn<QString>("line");

    QTest::newRow("now") << 0 << "[Inspector] Scheduling System shutdown in : 0 sec(s)";
    QTest::newRow("negative delay means now") << -5 << "[Inspector] Scheduling System shutdown in : 0 sec(s)";
}

void tst_Inspector::scheduledShutdownRequestsShutdownWhenDue()
{
    QFETCH(int, sec);
    QFETCH(QString, line);

    ProxyBench bench(m_broker, Base);
    QVERIFY(bench.start());
    Inspector inspector(bench.mqtt, Base);
    inspector.setRequestDelay(10);
    QVERIFY(bench.sync());
    QSignalSpy started(&inspector, &Inspector::systemShutdownStarted);
    LogCapture log;

    inspector.scheduleShutdown(sec);
    QCOMPARE(log.count(line), 1);
    QVERIFY(bench.peer.waitForMessages(Base + "/power/shutdown/request/1"));
    QCOMPARE(started.count(), 1);
    QCOMPARE(inspector.scheduledShutdownIn(), -1);
}

void tst_Inspector::commandsPublishTheirBodiesAndLeaveStateAlone_data()
{
    QTest::addColumn<InspectorCommand>("command");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("line");

    QTest::newRow("volume") << InspectorCommand([](Inspector& i) { i.setAudioVolume(55); }) << "/audio/set"
                            << QByteArray(R"({"internal": {"volume": 55}})")
                            << "[Inspector] Setting 'internal' audio volume : 55%";
    QTest::newRow("play") << InspectorCommand([](Inspector& i) { i.audioPlay("/opt/quvo/novkterminalui/Valid.wav"); })
                          << "/audio/play"
                          << QByteArray(R"({"device": "internal", "filepath": "/opt/quvo/novkterminalui/Valid.wav"})")
                          << "[Inspector] Playing audio file (card='internal') : /opt/quvo/novkterminalui/Valid.wav";
}

void tst_Inspector::commandsPublishTheirBodiesAndLeaveStateAlone()
{
    QFETCH(InspectorCommand, command);
    QFETCH(QString, suffix);
    QFETCH(QByteArray, body);
    QFETCH(QString, line);

    ProxyBench bench(m_broker, Base);
    QVERIFY(bench.start());
    Inspector inspector(bench.mqtt, Base);
    QVERIFY(bench.sync());
    NotifyRecorder recorder(&inspector, NotifyRecorder::AllSignals);
    LogCapture log;

    command(inspector);

    const QString failure = bench.checkOnlySent(suffix, body);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(log.texts("[Inspector] "), QStringList { line });
    QVERIFY2(recorder.takeChanged().isEmpty(), "a command must wait for the service to report the new state");
}

void tst_Inspector::everyPlayAsksForItsOwnFile()
{
    ProxyBench bench(m_broker, Base);
    QVERIFY(bench.start());
    Inspector inspector(bench.mqtt, Base);
    QVERIFY(bench.sync());
    const QStringList files { "/opt/quvo/novkterminalui/Valid.wav", "/opt/quvo/novkterminalui/Invalid.wav",
                              "/opt/quvo/novkterminalui/Valid.wav", "/opt/quvo/novkterminalui/Valid.wav" };

    for (const QString& file : files)
        inspector.audioPlay(file);

    QVERIFY(bench.sync());
    QStringList played;
    for (const ServicePeer::Message& message : bench.sent("/audio/play")) {
        const QJsonObject request = QJsonDocument::fromJson(message.payload).object();
        QCOMPARE(request.value("device").toString(), QString("internal"));
        played << request.value("filepath").toString();
    }
    QCOMPARE(played, files);
}

void tst_Inspector::refreshAsksForStateOnEveryConnection()
{
    ProxyBench bench(m_broker, Base);
    Inspector inspector(bench.mqtt, Base);
    QVERIFY(bench.start());

    for (int connection = 1; connection <= 2; ++connection) {
        const QString failure
            = bench.checkConnectionRound({ "/audio/get", "/stats/memory/get", "/stats/disk/get", "/stats/cpu/get" });
        QVERIFY2(failure.isEmpty(), qPrintable(QString("connection %1: %2").arg(connection).arg(failure)));
    }
}

void tst_Inspector::malformedJsonIsLoggedOnceAndChangesNothing_data()
{
    QTest::addColumn<QString>("suffix");
    for (const char* suffix : { "/info", "/status", "/audio", "/stats/cpu" })
        QTest::newRow(suffix) << suffix;
}

void tst_Inspector::malformedJsonIsLoggedOnceAndChangesNothing()
{
    QFETCH(QString, suffix);

    ProxyBench bench(m_broker, Base);
    QVERIFY(bench.start());
    Inspector inspector(bench.mqtt, Base);
    QVERIFY(bench.sync());
    QVERIFY(bench.deliver("/status", R"({"service": true})"));
    QVERIFY(bench.deliver("/audio", R"({"internal": {"volume": 35}})"));
    NotifyRecorder recorder(&inspector, NotifyRecorder::AllSignals);
    LogCapture log;

    QVERIFY(bench.deliver(suffix, R"({"service": false, "internal": {"volume": 0})"));

    const QString failure = checkOneParseFailure(log, "[Inspector] ");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(recorder.takeChanged(), QStringList());
    QCOMPARE(inspector.status(), QString("online"));
    QCOMPARE(inspector.audioVolume(), 35);
}

void tst_Inspector::screensReachStateAndCommandsFromQml_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QVariant>("value"); // not compared when invalid
    QTest::addColumn<QString>("sent");   // the first topic published, if any

    const QVariant none;
    QTest::newRow("info") << "inspector.info.version" << QVariant("3.0.1") << "";
    QTest::newRow("status") << "inspector.status" << QVariant("online") << "";
    QTest::newRow("audioVolume") << "inspector.audioVolume" << QVariant(35) << "";
    QTest::newRow("statistics") << "JSON.stringify([inspector.memory, inspector.cpu, inspector.disks])"
                                << QVariant("[{},{},{}]") << "";
    QTest::newRow("refresh()") << "inspector.refresh()" << none << "/audio/get";
    QTest::newRow("monitor()") << "inspector.monitor(0)" << none << "";
    QTest::newRow("setAudioVolume()") << "inspector.setAudioVolume(30)" << none << "/audio/set";
    QTest::newRow("audioPlay()") << "inspector.audioPlay('/opt/quvo/novkterminalui/Valid.wav')" << none
                                 << "/audio/play";
    QTest::newRow("systemShutdown()") << "inspector.systemShutdown()" << none << "/power/shutdown/request/1";
    QTest::newRow("systemReboot()") << "inspector.systemReboot()" << none << "/power/reboot/request/1";
    QTest::newRow("scheduleShutdown(), abortShutdown()")
        << "inspector.scheduleShutdown(3600), inspector.abortShutdown()" << none << "";
}

void tst_Inspector::screensReachStateAndCommandsFromQml()
{
    QFETCH(QString, expression);
    QFETCH(QVariant, value);
    QFETCH(QString, sent);

    // One inspector for all rows: reading changes nothing, and commands leave
    // the mirrored state alone.
    if (!m_qmlBench) {
        m_qmlBench = std::make_unique<ProxyBench>(m_broker, Base);
        QVERIFY(m_qmlBench->start());
        m_qmlInspector = std::make_unique<Inspector>(m_qmlBench->mqtt, Base);
        m_qmlInspector->setRequestDelay(0);
        QVERIFY(m_qmlBench->sync());
        QVERIFY(m_qmlBench->deliver("/status", R"({"service": true})"));
        QVERIFY(m_qmlBench->deliver("/audio", R"({"internal": {"volume": 35}})"));
        QVERIFY(m_qmlBench->deliver("/info", R"({"service": {"version": "3.0.1"}})"));
    }
    const QString failure = m_qmlBench->checkQml(m_qmlInspector.get(), "inspector", expression, value, sent);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QTEST_GUILESS_MAIN(tst_Inspector)
#include "tst_Inspector.moc"
