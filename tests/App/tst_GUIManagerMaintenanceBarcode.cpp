#include "ControllerBench.h"
#include "LogCapture.h"
#include "MqttBroker.h"
#include "NOKVTerminalConfig.h"

#include <QSignalSpy>
#include <QtTest>

// A configuration QR code scanned during a maintenance session sets the
// validator's on-board computer and the Ethernet port.
class tst_GUIManagerMaintenanceBarcode : public QObject {
    Q_OBJECT

    MqttBroker broker;

private slots:
    void initTestCase();

    void barcodeIsAppliedDuringASession_data();
    void barcodeIsAppliedDuringASession();
    void barcodeOutsideASessionChangesNothing();
    void badBarcodeIsRejectedWhole_data();
    void badBarcodeIsRejectedWhole();
};

namespace {

QJsonObject eth0(const QString& method, const QString& address = "127.0.0.20", const QString& netmask = "255.0.0.0",
                 const QString& gateway = "127.0.0.1", const QString& dns0 = "127.0.0.53", const QString& dns1 = "127.0.0.54")
{
    return { { "method", method }, { "address", address }, { "netmask", netmask },
             { "gateway", gateway }, { "dns0", dns0 }, { "dns1", dns1 } };
}

QJsonObject network(const QJsonObject& eth0) { return { { "network", QJsonObject { { "eth0", eth0 } } } }; }

QJsonObject merged(QJsonObject a, const QJsonObject& b)
{
    for (auto it = b.begin(); it != b.end(); ++it)
        a.insert(it.key(), it.value());
    return a;
}

QJsonObject validator(const QString& obc) { return { { "validator", QJsonObject { { "obc", obc } } } }; }

// What the Ethernet service is asked to set.
QJsonObject ethernetSet(const QString& method, const QJsonObject& fields = {})
{
    QJsonObject body { { "interface", "eth0" }, { "method", method } };
    for (const char* name : { "address", "netmask", "gateway", "dns0", "dns1" })
        body.insert(name, fields.value(name).toString());
    return body;
}

QStringList networkLines(const QJsonObject& eth0)
{
    return { "Method : " + eth0.value("method").toString(),   "Address : " + eth0.value("address").toString(),
             "Netmask : " + eth0.value("netmask").toString(), "Gateway : " + eth0.value("gateway").toString(),
             "DNS #0 : " + eth0.value("dns0").toString(),     "DNS #1 : " + eth0.value("dns1").toString() };
}

} // namespace

void tst_GUIManagerMaintenanceBarcode::initTestCase()
{
    ControllerBench::prepareProgram();
    QVERIFY2(broker.start(), qPrintable(broker.log()));
}

void tst_GUIManagerMaintenanceBarcode::barcodeIsAppliedDuringASession_data()
{
    QTest::addColumn<QJsonObject>("barcode");
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QStringList>("applied");
    QTest::addColumn<QJsonObject>("ethernet"); // empty: nothing sent
    QTest::addColumn<QJsonObject>("obu");      // empty: nothing sent
    QTest::addColumn<QString>("warning");

    const QString obc = "mqtt://obu:secret@127.0.0.1:1884";
    const QJsonObject obu { { "obu_username", "obu" }, { "obu_password", "secret" }, { "obu_host", "127.0.0.1" }, { "obu_port", 1884 } };
    const QJsonObject manual = eth0("manual");
    const QJsonObject automatic = eth0("auto", "127.0.0.20", "", "", "", "");
    const QJsonObject capitalM = eth0("Manual");

    QTest::newRow("both parts, static address") << merged(validator(obc), network(manual)) << "eth0"
                                                << QStringList { "OBC : mqtt://obu:********@127.0.0.1:1884" } + networkLines(manual)
                                                << ethernetSet("manual", manual) << obu << "";
    QTest::newRow("automatic address") << network(automatic) << "eth0" << networkLines(automatic) << ethernetSet("auto")
                                       << QJsonObject() << "";
    QTest::newRow("\"Manual\" means automatic") << network(capitalM) << "eth0" << networkLines(capitalM)
                                                << ethernetSet("auto") << QJsonObject() << "";
    QTest::newRow("network part without a method") << network(QJsonObject { { "address", "127.0.0.20" } }) << "eth0"
                                                    << networkLines({ { "address", "127.0.0.20" } }) << ethernetSet("auto")
                                                    << QJsonObject() << "";
    QTest::newRow("stray blanks around the values")
        << merged(validator(" mqtt://127.0.0.5:1883\n"), network(eth0("manual", "127.0.0.20 ", " 255.0.0.0")))
        << "eth0" << QStringList { "OBC : mqtt://127.0.0.5:1883" } + networkLines(eth0("manual", "127.0.0.20", "255.0.0.0"))
        << ethernetSet("manual", eth0("manual", "127.0.0.20", "255.0.0.0"))
        << QJsonObject { { "obu_username", "" }, { "obu_password", "" }, { "obu_host", "127.0.0.5" }, { "obu_port", 1883 } } << "";
    QTest::newRow("another interface active") << merged(validator(obc), network(manual)) << "wlan0"
                                              << QStringList { "OBC : mqtt://obu:********@127.0.0.1:1884" } << QJsonObject() << obu
                                              << "[GUIManager] WARN: Active ethernet interface is not 'eth0' : wlan0";
}

void tst_GUIManagerMaintenanceBarcode::barcodeIsAppliedDuringASession()
{
    QFETCH(QJsonObject, barcode);
    QFETCH(QString, interface);
    QFETCH(QStringList, applied);
    QFETCH(QJsonObject, ethernet);
    QFETCH(QJsonObject, obu);
    QFETCH(QString, warning);

    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    GUIManager& manager = bench.manager();
    QVERIFY(bench.deliver(bench.topic("network/state"), QJsonObject { { "interface", interface } }));
    manager.settingsLoginRequest("8264");
    bench.services().clear();
    QSignalSpy signalled(&manager, &GUIManager::barcodeConfigurationApplied);
    LogCapture log;

    QVERIFY(bench.deliver(bench.topic("diz/barcode/maintenance/scanned"), barcode));

    QVERIFY(bench.flush());
    QCOMPARE(bench.publishedOn(bench.topic("network/config/set")),
             ethernet.isEmpty() ? QList<QJsonObject>() : QList<QJsonObject> { ethernet });
    const QList<QJsonObject> terminalSet = bench.publishedOn(bench.topic("diz/config/set"));
    QCOMPARE(terminalSet.size(), obu.isEmpty() ? 0 : 1);
    if (!obu.isEmpty())
        QCOMPARE(terminalSet.first().value("diz").toObject(), obu);

    const bool confirmed = !applied.isEmpty();
    QCOMPARE(signalled.count(), confirmed ? 1 : 0);
    if (confirmed)
        QCOMPARE(signalled.first().first().toStringList(), applied);
    QStringList played;
    for (const QJsonObject& request : bench.publishedOn(bench.topic("inspector/audio/play")))
        played << request.value("filepath").toString();
    QCOMPARE(played, confirmed ? QStringList { "/opt/quvo/novkterminalui/Valid.wav" } : QStringList());
    QCOMPARE(bench.publishedOn(bench.topic("board/led/play/request/1")).size(), confirmed ? 1 : 0);
    if (!warning.isEmpty())
        QVERIFY2(log.contains(QtWarningMsg, warning), qPrintable(log.dump()));
}

void tst_GUIManagerMaintenanceBarcode::barcodeOutsideASessionChangesNothing()
{
    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    QVERIFY(bench.deliver(bench.topic("network/state"), QJsonObject { { "interface", "eth0" } }));
    bench.services().clear();
    QSignalSpy signalled(&bench.manager(), &GUIManager::barcodeConfigurationApplied);
    LogCapture log;

    QVERIFY(bench.deliver(bench.topic("diz/barcode/maintenance/scanned"),
                          merged(validator("mqtt://127.0.0.1:1884"), network(eth0("manual")))));

    QVERIFY(bench.flush());
    QStringList sent;
    for (const ServicePeer::Message& message : bench.services().messages()) {
        if (message.topic != bench.topic("diz/barcode/maintenance/scanned") && message.topic != bench.topic("probe"))
            sent << message.topic;
    }
    QCOMPARE(sent, QStringList());
    QCOMPARE(signalled.count(), 0);
    QVERIFY(log.contains(QtWarningMsg, "[GUIManager] WARN: Maintenance session is not active. Ignoring."));
    QCOMPARE(bench.manager().terminal().config()->obuUrl(), QUrl());
}

// One bad value and nothing of the barcode is applied: the invalid sound, the
// invalid LED and the reasons on the screen instead.
void tst_GUIManagerMaintenanceBarcode::badBarcodeIsRejectedWhole_data()
{
    QTest::addColumn<QJsonObject>("barcode");
    QTest::addColumn<QString>("reason");

    const QJsonObject good = network(eth0("manual"));
    QTest::newRow("empty OBC URL") << validator("") << "OBC URL \"\": not a URL";
    QTest::newRow("OBC without a scheme") << merged(validator("localhost:1883"), good) << "OBC URL \"localhost:1883\": no host";
    QTest::newRow("OBC not a URL") << merged(validator("not a url at all"), good) << "OBC URL \"not a url at all\": not a URL";
    QTest::newRow("OBC a file") << merged(validator("file:///etc/passwd"), good) << "OBC URL \"file:///etc/passwd\": no host";
    QTest::newRow("OBC without a port") << merged(validator("mqtt://127.0.0.5"), good)
                                        << "OBC URL \"mqtt://127.0.0.5\": no port from 1 to 65535";
    QTest::newRow("OBC port too large") << merged(validator("mqtt://127.0.0.5:70000"), good)
                                        << "OBC URL \"mqtt://127.0.0.5:70000\": not a URL";
    QTest::newRow("OBC password not shown") << merged(validator("mqtt://bus:hunter2@127.0.0.5"), good)
                                            << "OBC URL \"mqtt://bus:********@127.0.0.5\": no port from 1 to 65535";
    QTest::newRow("OBC not a text") << QJsonObject { { "validator", QJsonObject { { "obc", 1883 } } } }
                                    << "validator \"obc\" is not a text";
    QTest::newRow("validator not an object") << QJsonObject { { "validator", "mqtt://127.0.0.5:1883" } }
                                             << "\"validator\" is not an object";
    QTest::newRow("eth0 null") << QJsonObject { { "network", QJsonObject { { "eth0", QJsonValue() } } } }
                               << "network \"eth0\" is not an object";
    QTest::newRow("network a list") << QJsonObject { { "network", QJsonArray { 1 } } } << "\"network\" is not an object";
    QTest::newRow("manual without address") << network(eth0("manual", "")) << "eth0 \"address\" is empty";
    QTest::newRow("address out of range") << merged(validator("mqtt://127.0.0.5:1883"), network(eth0("manual", "127.0.0.256")))
                                          << "eth0 \"address\" \"127.0.0.256\" is not an IPv4 address";
    QTest::newRow("bad DNS") << network(eth0("manual", "127.0.0.20", "255.0.0.0", "127.0.0.1", "dns.example"))
                             << "eth0 \"dns0\" \"dns.example\" is not an IPv4 address";
    QTest::newRow("address not a text") << network(QJsonObject { { "method", "manual" }, { "address", 127 } })
                                        << "eth0 \"address\" is not a text\neth0 \"netmask\" is empty";
    QTest::newRow("nothing to apply") << QJsonObject { { "other", 1 } } << "no validator or eth0 settings";
}

void tst_GUIManagerMaintenanceBarcode::badBarcodeIsRejectedWhole()
{
    QFETCH(QJsonObject, barcode);
    QFETCH(QString, reason);

    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    GUIManager& manager = bench.manager();
    QVERIFY(bench.deliver(bench.topic("network/state"), QJsonObject { { "interface", "eth0" } }));
    manager.settingsLoginRequest("8264");
    bench.services().clear();
    QSignalSpy applied(&manager, &GUIManager::barcodeConfigurationApplied);
    QSignalSpy rejected(&manager, &GUIManager::barcodeConfigurationRejected);
    LogCapture log;

    QVERIFY(bench.deliver(bench.topic("diz/barcode/maintenance/scanned"), barcode));

    QVERIFY(bench.flush());
    QCOMPARE(applied.count(), 0);
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(rejected.first().first().toString(), reason);
    QCOMPARE(bench.publishedOn(bench.topic("network/config/set")).size(), 0);
    QCOMPARE(bench.publishedOn(bench.topic("diz/config/set")).size(), 0);
    QStringList played;
    for (const QJsonObject& request : bench.publishedOn(bench.topic("inspector/audio/play")))
        played << request.value("filepath").toString();
    QCOMPARE(played, QStringList { "/opt/quvo/novkterminalui/Invalid.wav" });
    const QList<QJsonObject> leds = bench.publishedOn(bench.topic("board/led/play/request/1"));
    QCOMPARE(leds.size(), 1);
    QVERIFY2(!log.dump().contains("hunter2"), qPrintable(log.dump()));
    QVERIFY2(log.texts("[GUIManager] WARN: Maintenance barcode rejected : ").size() >= 1, qPrintable(log.dump()));
}

QTEST_MAIN(tst_GUIManagerMaintenanceBarcode)
#include "tst_GUIManagerMaintenanceBarcode.moc"
