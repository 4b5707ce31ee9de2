/*
 * Tests the JSON message routing of ServiceProxy and of every concrete service proxy built on it.
 * RecordingProxy opens up the protected helpers and records each route it runs, together with the
 * payload that route received. Most tests emit MqttClient::received directly, with the payload
 * first and the topic second, so no broker is involved. The last two tests start a real MqttBroker
 * and observe the proxy through ServicePeer or ProxyHarness, which publish and subscribe on that
 * broker.
 */
#include "BarcodeManager.h"
#include "Board.h"
#include "Clock.h"
#include "Dispenser.h"
#include "Ethernet.h"
#include "GPSManager.h"
#include "Inspector.h"
#include "LogCapture.h"
#include "MqttBroker.h"
#include "MqttClient.h"
#include "NOVKTerminal.h"
#include "Network.h"
#include "ProxyHarness.h"
#include "RFID.h"
#include "ServicePeer.h"
#include "ServiceProxy.h"
#include "Update.h"

#include <QtTest>

#include <functional>
#include <memory>

using manager::MqttClient;
using manager::ServiceProxy;

// Registering the factory type lets QTest::addColumn and QFETCH carry one std::function per data
// row, so the oversized-payload test can build a different proxy in each row.
Q_DECLARE_METATYPE(std::function<QObject*(manager::MqttClient&)>)

namespace {

// A proxy that records which route handled which message.
class RecordingProxy : public ServiceProxy {
public:
    RecordingProxy(MqttClient& mqtt, const QString& base)
        : ServiceProxy(mqtt, base)
    {
        // Every expected log line in these tests begins with this tag, and ignoreMessage only
        // matches when the text is exact.
        setLogTag(QStringLiteral("[Test] "));
    }

    // The route's name is the suffix itself, so in dispatch checks "/status" means the exact route
    // fired.
    void addExact(const QString& suffix) { routeSuffix(suffix, recorder(suffix)); }
    // The "~" marks a substring route in the record, so the table can tell "~quvo/board/stats"
    // apart from the exact "/stats".
    void addContaining(const QString& pattern) { routeContaining(pattern, recorder("~" + pattern)); }
    void addRaw(const QString& topic)
    {
        // Raw handlers receive the bytes without parsing, so the body is wrapped as {"raw": text}
        // to keep payloads parallel to handled.
        routeRaw(topic, [this, topic](const QByteArray& payload, const QString&) {
            handled << "raw:" + topic;
            payloads << QJsonObject { { "raw", QString::fromUtf8(payload) } };
        });
    }
    using ServiceProxy::monitor;
    using ServiceProxy::publishEmpty;
    using ServiceProxy::publishJson;
    using ServiceProxy::publishTo;
    using ServiceProxy::setEmptyPayload;
    using ServiceProxy::setParseFailureDetail;
    using ServiceProxy::setRefreshOnConnect;
    using ServiceProxy::subscribeTopics;
    using ServiceProxy::waitMessage;

    // Counting calls replaces a real refresh, so monitor and refresh-on-connect can be checked
    // without any publishing.
    void refresh() override { ++refreshes; }

    // Route names, in the order the handlers ran; payloads holds the matching objects at the same
    // indexes.
    QStringList handled;
    QList<QJsonObject> payloads;
    int refreshes = 0;

private:
    JsonHandler recorder(const QString& name)
    {
        // The handler captures this, so a route must not run after the proxy is destroyed.
        return [this, name](const QJsonObject& object, const QString&) {
            handled << name;
            payloads << object;
        };
    }
};

} // namespace

class tst_ServiceProxy : public QObject {
    Q_OBJECT

private slots:
    void dispatchesToTheFirstMatchingRoute_data();
    void dispatchesToTheFirstMatchingRoute();
    void emptyPayloadFollowsTheProxysPolicy();
    void malformedJsonLogsOneCriticalLineAndChangesNothing_data();
    void malformedJsonLogsOneCriticalLineAndChangesNothing();
    void repeatedTextIsHandledEveryTime();
    void rawRoutesRunBeforeParsingAndBeforeTheBaseFilter();
    void everyProxyLogsAnExcerptOfAnOversizedPayload_data();
    void everyProxyLogsAnExcerptOfAnOversizedPayload();
    void monitorRefreshesAtOnceAndPeriodicallyUntilStopped();
    void commandsAndRefreshTravelOverTheBroker();
    void retainedEventSettlesNoWait();
};

void tst_ServiceProxy::dispatchesToTheFirstMatchingRoute_data()
{
    // Each row names the route that should record the message, or leaves it empty when no route
    // may fire.
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("expected"); // empty: ignored

    QTest::newRow("exact status") << "quvo/board/status" << "/status";
    QTest::newRow("exact info") << "quvo/board/info" << "/info";
    // Both the exact "/stats" route and the substring route match this topic, but only one route
    // may run and the exact route was added first.
    QTest::newRow("exact wins over a later substring route") << "quvo/board/stats" << "/stats";
    // No exact suffix matches "/stats/cpu", so dispatch falls through to the substring route.
    QTest::newRow("substring route") << "quvo/board/stats/cpu" << "~quvo/board/stats";
    // The base appears in this topic but not at its start, and the row expects no route to run.
    QTest::newRow("base found after a prefix, no route") << "other/quvo/board/status" << "";
    QTest::newRow("another service") << "quvo/rfid/status" << "";
    // Topic matching is case-sensitive, so "Board" does not match the base.
    QTest::newRow("case matters") << "quvo/Board/status" << "";
}

void tst_ServiceProxy::dispatchesToTheFirstMatchingRoute()
{
    QFETCH(QString, topic);
    QFETCH(QString, expected);

    MqttClient mqtt;
    RecordingProxy proxy(mqtt, "quvo/board");
    // Route order matters: the three exact routes are added before the substring route that
    // overlaps "/stats".
    proxy.addExact("/status");
    proxy.addExact("/info");
    proxy.addExact("/stats");
    proxy.addContaining("quvo/board/stats");

    emit mqtt.received(R"({"a": 1})", topic.toUtf8());

    // Comparing whole lists proves at most one route ran for the message, not merely that the
    // expected one did.
    QCOMPARE(proxy.handled, expected.isEmpty() ? QStringList() : QStringList { expected });
    if (!expected.isEmpty())
        QCOMPARE(proxy.payloads.first().value("a").toInt(), 1);
}

void tst_ServiceProxy::emptyPayloadFollowsTheProxysPolicy()
{
    MqttClient mqtt;
    // Both proxies listen on the same client, and each ignores topics outside its own base.
    RecordingProxy lenient(mqtt, "quvo/board");
    lenient.addExact("/status");
    RecordingProxy strict(mqtt, "quvo/device/clock/ntp");
    strict.setEmptyPayload(ServiceProxy::EmptyPayload::Invalid);
    strict.addExact("/status");

    emit mqtt.received(QByteArray(), "quvo/board/status");
    QCOMPARE(lenient.handled, QStringList { "/status" });
    QVERIFY2(lenient.payloads.first().isEmpty(), "an empty body stands for an empty object");

    // The expectation must be registered before the emit, because the critical line is logged
    // synchronously while the signal is handled.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^\\[Test\\] Failed to parse JSON message: "));
    emit mqtt.received(QByteArray(), "quvo/device/clock/ntp/status");
    QVERIFY2(strict.handled.isEmpty(), "an empty body must not reach a strict proxy's handler");
}

void tst_ServiceProxy::malformedJsonLogsOneCriticalLineAndChangesNothing_data()
{
    // The detail mode travels as an int and is cast back to the enum at the proxy's setter.
    QTest::addColumn<int>("detail");
    QTest::addColumn<QString>("line");

    // With ErrorText the log carries the parser's message for the unterminated object.
    QTest::newRow("parser's text") << int(ServiceProxy::ParseFailureDetail::ErrorText)
                                   << "[Test] Failed to parse JSON message: invalid termination by number";
    // With RawPayload the log carries the broken body itself.
    QTest::newRow("raw payload") << int(ServiceProxy::ParseFailureDetail::RawPayload)
                                 << "[Test] Failed to parse JSON message: {\"a\": 1";
}

void tst_ServiceProxy::malformedJsonLogsOneCriticalLineAndChangesNothing()
{
    QFETCH(int, detail);
    QFETCH(QString, line);

    MqttClient mqtt;
    RecordingProxy proxy(mqtt, "quvo/board");
    proxy.setParseFailureDetail(ServiceProxy::ParseFailureDetail(detail));
    proxy.addExact("/status");

    QTest::ignoreMessage(QtCriticalMsg, qPrintable(line));
    // The closing brace is missing, so parsing fails and the route must not run.
    emit mqtt.received(R"({"a": 1)", "quvo/board/status");
    QVERIFY(proxy.handled.isEmpty());
}

// Services repeat their state: every copy reaches its route with what it
// says, whichever text and topic came before it, every copy for another
// service is left alone, and every broken copy is logged.
void tst_ServiceProxy::repeatedTextIsHandledEveryTime()
{
    MqttClient mqtt;
    RecordingProxy proxy(mqtt, "quvo/board");
    proxy.addExact("/status");
    proxy.addExact("/info");

    // Of these ten messages the three for quvo/rfid are ignored. The seven for quvo/board run
    // their routes, and the empty body arrives as an empty object.
    const QList<QPair<QByteArray, QByteArray>> messages {
        { "quvo/board/status", R"({"a": 1})" }, { "quvo/board/status", R"({"a": 1})" },
        { "quvo/board/info", R"({"a": 1})" },   { "quvo/rfid/status", R"({"a": 1})" },
        { "quvo/rfid/status", R"({"a": 1})" },  { "quvo/board/status", R"({"a": 2})" },
        { "quvo/board/status", R"({"a": 1})" }, { "quvo/board/status", "" },
        { "quvo/rfid/status", R"({"a": 3})" },  { "quvo/board/status", R"({"a": 1})" },
    };
    for (const auto& message : messages)
        emit mqtt.received(message.second, message.first);

    QCOMPARE(proxy.handled, QStringList({ "/status", "/status", "/info", "/status", "/status", "/status", "/status" }));
    QList<int> values;
    for (const QJsonObject& payload : qAsConst(proxy.payloads))
        values << (payload.isEmpty() ? 0 : payload.value("a").toInt());
    // An empty object is recorded as 0, so the empty eighth message shows up as the 0 between 1
    // and 1.
    QCOMPARE(values, QList<int>({ 1, 1, 1, 2, 1, 0, 1 }));

    // Sending the same broken text twice must log twice, so each copy gets its own expectation.
    for (int i = 0; i < 2; ++i) {
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^\\[Test\\] Failed to parse JSON message: "));
        emit mqtt.received(R"({"a": 1)", "quvo/board/status");
    }
    // Neither broken copy reaches a route, so the count stays at the seven recorded above.
    QCOMPARE(proxy.handled.size(), 7);
}

void tst_ServiceProxy::rawRoutesRunBeforeParsingAndBeforeTheBaseFilter()
{
    MqttClient mqtt;
    // The base is quvo/diz, while the raw route listens under quvo/rfid, outside that base.
    RecordingProxy proxy(mqtt, "quvo/diz");
    proxy.addRaw("quvo/rfid/card/removed");
    proxy.addExact("/status");

    // The body is not JSON, yet no critical line is expected, because raw routes run before any
    // parsing.
    emit mqtt.received("not json", "quvo/rfid/card/removed");
    QCOMPARE(proxy.handled, QStringList { "raw:quvo/rfid/card/removed" });
    QCOMPARE(proxy.payloads.first().value("raw").toString(), QString("not json"));
}

void tst_ServiceProxy::everyProxyLogsAnExcerptOfAnOversizedPayload_data()
{
    using Factory = std::function<QObject*(MqttClient&)>;
    // Each row supplies a factory that builds one concrete proxy on the test's client, plus the
    // status topic that proxy routes.
    QTest::addColumn<Factory>("proxy");
    QTest::addColumn<QString>("topic");

    const auto row = [](const char* name, const char* topic, Factory factory) {
        QTest::newRow(name) << factory << QString(topic);
    };
    row("reader", "quvo/rfid/status", [](MqttClient& m) { return new manager::RFID(m, "quvo/rfid"); });
    row("dispenser", "quvo/dispenser/status", [](MqttClient& m) { return new manager::Dispenser(m, "quvo/dispenser"); });
    row("board", "quvo/board/status", [](MqttClient& m) { return new manager::Board(m, "quvo/board"); });
    row("terminal", "quvo/diz/status", [](MqttClient& m) { return new manager::NOVKTerminal(m, "quvo/diz"); });
    row("clock", "quvo/device/clock/ntp/status",
        [](MqttClient& m) { return new manager::Clock(m, "quvo/device", nullptr, "/bin/true"); });
    row("update", "quvo/device/status", [](MqttClient& m) { return new manager::Update(m, "quvo/device"); });
    row("inspector", "quvo/inspector/status", [](MqttClient& m) { return new manager::Inspector(m, "quvo/inspector"); });
    row("network", "quvo/network/status", [](MqttClient& m) { return new manager::Network(m, "quvo/network"); });
    // Ethernet shares the quvo/network base with Network but is fed its state topic.
    row("ethernet", "quvo/network/state", [](MqttClient& m) { return new manager::Ethernet(m, "quvo/network"); });
    row("barcode scanner", "quvo/barcode/status", [](MqttClient& m) { return new manager::BarcodeManager(m, "quvo/barcode"); });
    row("GPS receiver", "quvo/gps/status", [](MqttClient& m) { return new manager::GPSManager(m, "quvo/gps"); });
}

void tst_ServiceProxy::everyProxyLogsAnExcerptOfAnOversizedPayload()
{
    using Factory = std::function<QObject*(MqttClient&)>;
    QFETCH(Factory, proxy);
    QFETCH(QString, topic);

    MqttClient mqtt;
    // The client is declared first, so it is destroyed after the proxy that refers to it.
    const std::unique_ptr<QObject> service(proxy(mqtt));
    // Two-byte characters, so that a cut at a fixed byte count would split one.
    const QByteArray payload = "{\"device\": \"" + QString(300000, QChar(0x00E9)).toUtf8();
    LogCapture log;

    emit mqtt.received(payload, topic.toUtf8());

    QStringList critical;
    for (const LogCapture::Line& line : log.lines()) {
        // Every captured line must stay under 800 characters, whatever its level.
        QVERIFY2(line.text.size() < 800, qPrintable(QString("a log line of %1 characters: %2...").arg(line.text.size()).arg(line.text.left(120))));
        if (line.text.contains(QChar(0x00E9)))
            QVERIFY2(line.text.contains(QString("(%1 bytes)").arg(payload.size())), qPrintable("a cut payload must name its size: " + line.text.right(80)));
        // U+FFFD would appear if an excerpt ended partway through a two-byte character and was
        // then decoded.
        QVERIFY2(!line.text.contains(QChar(0xFFFD)), "the cut split a character");
        if (line.type == QtCriticalMsg)
            critical << line.text;
    }
    // One malformed message must produce exactly one critical line, no more.
    QCOMPARE(critical.size(), 1);
}

void tst_ServiceProxy::monitorRefreshesAtOnceAndPeriodicallyUntilStopped()
{
    MqttClient mqtt;
    RecordingProxy proxy(mqtt, "quvo/board");

    QTest::ignoreMessage(QtInfoMsg, "[Test] Monitor started : 20 msec(s)");
    // monitor calls refresh synchronously before the first timer tick, which is why the count is
    // already 1.
    proxy.monitor(20);
    QCOMPARE(proxy.refreshes, 1);
    QCOMPARE(proxy.monitorInterval(), 20);
    // QTRY polls while running the event loop, giving the 20 ms timer room to fire at least twice
    // more.
    QTRY_VERIFY_WITH_TIMEOUT(proxy.refreshes >= 3, 2000);

    QTest::ignoreMessage(QtInfoMsg, "[Test] Monitor stopped");
    // An interval of 0 stops the timer, and the 60 ms wait spans three former periods with no
    // further refresh.
    proxy.monitor(0);
    const int after = proxy.refreshes;
    QTest::qWait(60);
    QCOMPARE(proxy.refreshes, after);
    QCOMPARE(proxy.monitorInterval(), 0);
}

void tst_ServiceProxy::commandsAndRefreshTravelOverTheBroker()
{
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.log()));
    ServicePeer peer(broker.port());
    QVERIFY(peer.connectToBroker());
    // The peer watches both services so it can see proxy commands on quvo/board and on quvo/rfid.
    QVERIFY(peer.subscribe("quvo/board/#"));
    QVERIFY(peer.subscribe("quvo/rfid/#"));

    MqttClient mqtt;
    mqtt.setPort(broker.port());
    mqtt.setClientId("proxy-test");
    RecordingProxy proxy(mqtt, "quvo/board");
    // Refresh-on-connect and the subscription are set up before connect, so the first connection
    // triggers both.
    proxy.setRefreshOnConnect(true);
    proxy.addExact("/status");
    QTest::ignoreMessage(QtInfoMsg, "[Test] Subscribing to topics");
    proxy.subscribeTopics({ "quvo/board/status" });

    mqtt.connect();
    // Exactly one refresh follows the connection.
    QTRY_COMPARE_WITH_TIMEOUT(proxy.refreshes, 1, 5000);

    QVERIFY(peer.publish("quvo/board/status", R"({"service": true})"));
    QTRY_COMPARE_WITH_TIMEOUT(proxy.handled, QStringList { "/status" }, 5000);

    // publishJson and publishEmpty prefix the base, so the peer sees quvo/board/display/set, while
    // publishTo takes the full topic as given.
    QVERIFY(proxy.publishJson("/display/set", QJsonObject { { "brightness", 40 } }));
    QVERIFY(proxy.publishEmpty("/led/off/request/1"));
    QVERIFY(proxy.publishTo("quvo/rfid/enable", "{}"));
    // Waiting only for the last command assumes the earlier two arrived before it, in publishing
    // order.
    QVERIFY(peer.waitForMessages("quvo/rfid/enable"));
    const auto set = peer.messagesOn("quvo/board/display/set");
    QCOMPARE(set.size(), 1);
    // QJsonDocument::toJson defaults to the indented format, which is why a newline is expected.
    QCOMPARE(set.first().payload, QJsonDocument(QJsonObject { { "brightness", 40 } }).toJson());
    QVERIFY2(set.first().payload.contains('\n'), "commands are sent as indented JSON");
    QVERIFY(!set.first().retain);
    QCOMPARE(peer.messagesOn("quvo/board/led/off/request/1").first().payload, QByteArray());
    QCOMPARE(peer.messagesOn("quvo/rfid/enable").first().payload, QByteArray("{}"));
}

// A card event the broker kept from long ago (a service that publishes its
// events retained) reaches the proxy at once when the wait subscribes: it is
// no answer to this wait. Only the live event that follows settles it.
void tst_ServiceProxy::retainedEventSettlesNoWait()
{
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.log()));
    ProxyHarness harness(broker.port());
    RecordingProxy proxy(harness.client(), "quvo/rfid");
    proxy.addExact("/card/found");
    proxy.subscribeTopics({ "quvo/rfid/card/found" }, false);
    // Publishing with QoS 1 and retain before the client connects makes the broker keep this event
    // and replay it on every new subscription.
    QVERIFY(harness.peer().publish("quvo/rfid/card/found", R"({"uid": "04OLD"})", 1, true));
    QVERIFY(harness.connectClient());
    // Even a replayed retained event is still dispatched to the route as ordinary state.
    QTRY_COMPARE_WITH_TIMEOUT(proxy.handled.size(), 1, 5000); // the retained state still reaches the route

    QJsonValue outcome;
    bool settled = false;
    // Both outcomes set settled, so any premature resolution, success or failure, fails the check
    // below.
    proxy.waitMessage("/card/found", 5000)
        .done([&](const QJsonValue& value) { settled = true; outcome = value; })
        .fail([&](const QJsonValue& value) { settled = true; outcome = value; });
    // The wait's own subscription brings the retained event once more.
    QTRY_COMPARE_WITH_TIMEOUT(proxy.handled.size(), 2, 5000);
    // The second record is the retained replay brought by the wait's own subscription, and it must
    // not settle the wait.
    QVERIFY2(!settled, qPrintable("a retained event settled the wait: " + outcome.toObject().value("uid").toString()));

    // Only this live delivery may resolve the wait, and its uid must be the one reported.
    QVERIFY(harness.deliver("quvo/rfid/card/found", R"({"uid": "04NEW"})"));
    QTRY_VERIFY(settled);
    QCOMPARE(outcome.toObject().value("uid").toString(), QString("04NEW"));
    // In MQTT an empty retained publish removes the message the broker kept on that topic.
    QVERIFY(harness.peer().publish("quvo/rfid/card/found", QByteArray(), 1, true));
}

// The GUI-less main runs a QCoreApplication event loop, which timers and QTRY waits need. The moc
// include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_ServiceProxy)
#include "tst_ServiceProxy.moc"
