/*
 * Tests the barcode and GPS proxies against a running broker. Each test builds a fresh harness and
 * both proxies, then does one of two things. Either the harness publishes status, info, scan or
 * data messages on the services' topics and the test checks the proxies' state, signals and log
 * lines, or a proxy is made to send a command and the test checks what the peer recorded. Table
 * rows cover service-down, empty and unparsable documents, and text and values flatten GPS
 * structures so that one comparison covers every field.
 */
#include "BarcodeManager.h"
#include "GPSManager.h"
#include "LogCapture.h"
#include "MqttBroker.h"
#include "ProxyHarness.h"

#include <QtTest>

#include <memory>

using manager::BarcodeManager;
using manager::GPSManager;

namespace {

// Base topics the proxies are built on; the data tables spell out these same prefixes as literals.
const QString BarcodeBase = QStringLiteral("quvo/barcode");
const QString GpsBase = QStringLiteral("quvo/gps");

// Flattens a status into one line so a table row can give the whole expected status as text; the
// bool simulation prints as 1 or 0, as in "simulation 1".
QString text(const GPSManager::Status& s)
{
    return QStringLiteral("fix %1, state %2, simulation %3, error '%4'")
        .arg(int(s.fix))
        .arg(int(s.state))
        .arg(s.simulation)
        .arg(s.error);
}

// Fixed field order that the expected vectors in gpsTelemetryReadsNumbersOnlyFromText_data follow,
// so groundSpeed sits at index 4.
QVector<double> values(const GPSManager::Telemetry& t)
{
    return { t.latitude,        t.longitude,     t.altitude,         t.direction,         t.groundSpeed,
             t.magneticVariation, t.verticalSpeed, t.verticalAccuracy, t.horizontalAccuracy };
}

} // namespace

class tst_BarcodeAndGPS : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void barcodeStatusFollowsServiceAndLogsEachChangeOnce_data();
    void barcodeStatusFollowsServiceAndLogsEachChangeOnce();
    void barcodeInfoAndScansAreTakenOver();
    void gpsStatusIsReportedOnEveryMessage_data();
    void gpsStatusIsReportedOnEveryMessage();
    void gpsTelemetryReadsNumbersOnlyFromText_data();
    void gpsTelemetryReadsNumbersOnlyFromText();
    void gpsInfoIsTakenOverAndReported();
    void enableAndDisableSendEmptyCommands_data();
    void enableAndDisableSendEmptyCommands();
    void unparsablePayloadLogsTheRawBytesAndSignalsNothing_data();
    void unparsablePayloadLogsTheRawBytesAndSignalsNothing();

private:
    MqttBroker m_broker;
    std::unique_ptr<ProxyHarness> m_harness;
    std::unique_ptr<BarcodeManager> m_barcode;
    std::unique_ptr<GPSManager> m_gps;
};

void tst_BarcodeAndGPS::initTestCase()
{
    // The client's traffic lines would bury the proxies' own.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    // The broker's log is printed if it fails to start, since every harness is built on its port.
    QVERIFY2(m_broker.start(), qPrintable(m_broker.log()));
}

void tst_BarcodeAndGPS::init()
{
    m_harness = std::make_unique<ProxyHarness>(m_broker.port());
    // The capture starts after the harness exists, so the count of two means each proxy logs its
    // subscription once when constructed, before the client has connected.
    LogCapture log;
    m_barcode = std::make_unique<BarcodeManager>(m_harness->client(), BarcodeBase);
    m_gps = std::make_unique<GPSManager>(m_harness->client(), GpsBase);
    QCOMPARE(log.count("Subscribing to topics"), 2);
    // The peer listens below quvo/ so it records the commands both proxies publish, which
    // enableAndDisableSendEmptyCommands reads back.
    QVERIFY(m_harness->peer().subscribe("quvo/#"));
    // Connecting only after both proxies exist means they were built on a client that was not yet
    // connected.
    QVERIFY(m_harness->connectClient());
}

void tst_BarcodeAndGPS::cleanup()
{
    // The proxies are destroyed before the harness whose client they were built on.
    m_gps.reset();
    m_barcode.reset();
    m_harness.reset();
}

void tst_BarcodeAndGPS::barcodeStatusFollowsServiceAndLogsEachChangeOnce_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("status");

    // With service false the row expects offline, even though the device reports active and
    // enabled.
    QTest::newRow("service down") << QByteArray(R"({"service": false, "device": {"active": true, "enabled": true}})")
                                  << "offline";
    QTest::newRow("empty document") << QByteArray("{}") << "offline";
    QTest::newRow("scanner not active") << QByteArray(R"({"service": true, "device": {"active": false, "enabled": true}})")
                                        << "error";
    QTest::newRow("enabled") << QByteArray(R"({"service": true, "device": {"active": true, "enabled": true}})")
                             << "enabled";
    QTest::newRow("disabled") << QByteArray(R"({"service": true, "device": {"active": true, "enabled": false}})")
                              << "disabled";
}

// Delivers the same status twice. A single statusChanged and a single warning line show that the
// proxy reacts only when the mapped status differs from the one it holds.
void tst_BarcodeAndGPS::barcodeStatusFollowsServiceAndLogsEachChangeOnce()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, status);

    // Each test gets a new proxy, so status starts empty and the first message of every row counts
    // as a change.
    QCOMPARE(m_barcode->status(), QString());
    QSignalSpy changed(m_barcode.get(), &BarcodeManager::statusChanged);
    LogCapture log;

    QVERIFY(m_harness->deliver(BarcodeBase + "/status", payload));
    QVERIFY(m_harness->deliver(BarcodeBase + "/status", payload));

    QCOMPARE(m_barcode->status(), status);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toString(), status);
    QCOMPARE(log.texts(), QStringList { "Barcode status is : " + status });
    QCOMPARE(log.lines().first().type, QtWarningMsg);
}

void tst_BarcodeAndGPS::barcodeInfoAndScansAreTakenOver()
{
    QSignalSpy scanned(m_barcode.get(), &BarcodeManager::barcodeScanned);

    QVERIFY(m_harness->deliver(BarcodeBase + "/info", R"({"device": {"firmware": "F-2", "manufacturer": "Acme",
        "model": "S-100"}, "service": {"version": "1.4", "type": "usb"}})"));
    QVERIFY(m_harness->deliver(BarcodeBase + "/barcode", R"({"data": "TICKET-0042"})"));

    const BarcodeManager::Info info = m_barcode->info();
    QCOMPARE((QStringList { info.firmware, info.manufacturer, info.model, info.version, info.type }),
             (QStringList { "F-2", "Acme", "S-100", "1.4", "usb" }));
    QCOMPARE(scanned.count(), 1);
    QCOMPARE(scanned.first().first().toString(), QString("TICKET-0042"));
}

void tst_BarcodeAndGPS::gpsStatusIsReportedOnEveryMessage_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("status");

    QTest::newRow("3D fix from a simulation")
        << QByteArray(R"({"service": true, "device": {"fix": 2, "state": 2, "simulation": true, "error": "antenna"}})")
        << "fix 2, state 2, simulation 1, error 'antenna'";
    QTest::newRow("null error reads empty")
        << QByteArray(R"({"service": true, "device": {"fix": 1, "state": 0, "error": null}})")
        << "fix 1, state 0, simulation 0, error ''";
    // With the service down the device fields are ignored; the status reads fix 0, state -1 and
    // the proxy's own error text, the same as for the empty document.
    QTest::newRow("service down")
        << QByteArray(R"({"service": false, "device": {"fix": 2, "state": 2, "simulation": true, "error": "x"}})")
        << "fix 0, state -1, simulation 0, error 'Manager is offline'";
    QTest::newRow("empty document") << QByteArray("{}") << "fix 0, state -1, simulation 0, error 'Manager is offline'";
}

// Unlike the barcode status, the GPS status is signalled on every message, so two identical
// deliveries give two signals.
void tst_BarcodeAndGPS::gpsStatusIsReportedOnEveryMessage()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, status);

    QSignalSpy changed(m_gps.get(), &GPSManager::statusChanged);
    QVERIFY(m_harness->deliver(GpsBase + "/status", payload));
    QVERIFY(m_harness->deliver(GpsBase + "/status", payload));

    QCOMPARE(text(m_gps->status()), status);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(text(changed.last().first().value<GPSManager::Status>()), status);
}

void tst_BarcodeAndGPS::gpsTelemetryReadsNumbersOnlyFromText_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QVector<double>>("expected");

    QTest::newRow("numbers as text") << QByteArray(R"({"latitude": "37.9838", "longitude": "23.7275", "altitude": "70.5",
        "direction": "181", "groundSpeed": "12.25", "magneticVariation": "-4.5", "verticalSpeed": "0.5",
        "verticalAccuracy": "3", "horizontalAccuracy": "1.5"})")
                                     << QVector<double> { 37.9838, 23.7275, 70.5, 181, 12.25, -4.5, 0.5, 3, 1.5 };
    // Only strings are read as numbers, so a document of JSON numbers comes out as all zeros.
    QTest::newRow("JSON numbers read as 0") << QByteArray(R"({"latitude": 37.9838, "longitude": 23.7275, "altitude": 70,
        "direction": 181, "groundSpeed": 12, "magneticVariation": 4, "verticalSpeed": 1,
        "verticalAccuracy": 3, "horizontalAccuracy": 1})")
                                            << QVector<double>(9, 0.0);
    // Null, non-numeric text, an empty string and absent keys each read as 0; only groundSpeed, at
    // index 4, keeps its value of 12.25.
    QTest::newRow("null, missing and non-numeric text read as 0")
        << QByteArray(R"({"latitude": null, "longitude": "east", "altitude": "", "groundSpeed": "12.25"})")
        << QVector<double> { 0, 0, 0, 0, 12.25, 0, 0, 0, 0 };
}

void tst_BarcodeAndGPS::gpsTelemetryReadsNumbersOnlyFromText()
{
    QFETCH(QByteArray, payload);
    QFETCH(QVector<double>, expected);

    QSignalSpy changed(m_gps.get(), &GPSManager::telemetryChanged);
    // A first message sets latitude, longitude and altitude to nonzero values, so any zeros
    // expected afterwards must come from the second message replacing them rather than from the
    // initial state.
    QVERIFY(m_harness->deliver(GpsBase + "/data", R"({"latitude": "1", "longitude": "2", "altitude": "3"})"));
    QVERIFY(m_harness->deliver(GpsBase + "/data", payload));

    QCOMPARE(values(m_gps->telemetry()), expected);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(values(changed.last().first().value<GPSManager::Telemetry>()), expected);
}

void tst_BarcodeAndGPS::gpsInfoIsTakenOverAndReported()
{
    QSignalSpy changed(m_gps.get(), &GPSManager::infoChanged);

    QVERIFY(m_harness->deliver(GpsBase + "/info", R"({"device": {"firmware": "G-7", "manufacturer": "Acme",
        "model": "N-8", "imei": "356938035643809", "assisted": true}, "service": {"version": "2.0", "type": "uart"}})"));

    const GPSManager::Info info = m_gps->info();
    QCOMPARE((QStringList { info.firmware, info.manufacturer, info.model, info.imei, info.version, info.type }),
             (QStringList { "G-7", "Acme", "N-8", "356938035643809", "2.0", "uart" }));
    QVERIFY(info.assisted);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().value<GPSManager::Info>().imei, QString("356938035643809"));
}

void tst_BarcodeAndGPS::enableAndDisableSendEmptyCommands_data()
{
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("topic");

    QTest::newRow("scanner on") << "barcode" << "enable" << "quvo/barcode/enable";
    QTest::newRow("scanner off") << "barcode" << "disable" << "quvo/barcode/disable";
    QTest::newRow("GPS on") << "gps" << "enable" << "quvo/gps/enable";
    QTest::newRow("GPS off") << "gps" << "disable" << "quvo/gps/disable";
}

void tst_BarcodeAndGPS::enableAndDisableSendEmptyCommands()
{
    QFETCH(QString, proxy);
    QFETCH(QString, command);
    QFETCH(QString, topic);

    // The proxy column picks the object and the command is invoked by name through the
    // meta-object, so enable and disable must be invokable on both proxies.
    QObject* target = proxy == "gps" ? static_cast<QObject*>(m_gps.get()) : m_barcode.get();
    QVERIFY(QMetaObject::invokeMethod(target, qPrintable(command)));

    // Once the command reaches the peer, exactly one message is expected on the topic, with an
    // empty payload and retain off.
    QVERIFY(m_harness->peer().waitForMessages(topic));
    const auto sent = m_harness->peer().messagesOn(topic);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().payload, QByteArray());
    QVERIFY(!sent.first().retain);
}

void tst_BarcodeAndGPS::unparsablePayloadLogsTheRawBytesAndSignalsNothing_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");

    // A zero-length payload is not valid JSON, so it fails to parse just like the truncated
    // documents below.
    QTest::newRow("empty scanner status") << "quvo/barcode/status" << QByteArray();
    QTest::newRow("broken scan") << "quvo/barcode/barcode" << QByteArray(R"({"data": "TICK)");
    QTest::newRow("empty GPS status") << "quvo/gps/status" << QByteArray();
    QTest::newRow("broken GPS data") << "quvo/gps/data" << QByteArray(R"({"latitude": "37.9)");
}

void tst_BarcodeAndGPS::unparsablePayloadLogsTheRawBytesAndSignalsNothing()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);

    QSignalSpy barcodeStatus(m_barcode.get(), &BarcodeManager::statusChanged);
    QSignalSpy scanned(m_barcode.get(), &BarcodeManager::barcodeScanned);
    QSignalSpy gpsStatus(m_gps.get(), &GPSManager::statusChanged);
    QSignalSpy telemetry(m_gps.get(), &GPSManager::telemetryChanged);
    LogCapture log;

    QVERIFY(m_harness->deliver(topic, payload));

    // The only line logged is the critical parse failure, and it must end with the raw bytes that
    // were received.
    QCOMPARE(log.texts(), QStringList { "Failed to parse JSON message: " + QString::fromUtf8(payload) });
    QCOMPARE(log.lines().first().type, QtCriticalMsg);
    // Every signal of both proxies is watched, so a bad payload on one topic must set off nothing
    // in either proxy.
    QCOMPARE(barcodeStatus.count() + scanned.count() + gpsStatus.count() + telemetry.count(), 0);
    // The status stays empty: a parse failure does not move the proxy to offline or error.
    QCOMPARE(m_barcode->status(), QString());
}

QTEST_GUILESS_MAIN(tst_BarcodeAndGPS)
#include "tst_BarcodeAndGPS.moc"
