/*
 * Tests the controller's MQTT service from outside, using one broker that is started once and
 * shared by every test. Each test builds a ControllerBench on that broker's port and starts it. It
 * then clears the recorded traffic so only its own messages count, delivers a request or triggers
 * an action, and flushes before checking what the controller published and logged. keptUnder
 * answers "what does the broker retain?" by subscribing a fresh peer. The reconnect test stops and
 * restarts the shared broker, so later tests rely on restart() bringing it back.
 */
#include "ControllerBench.h"
#include "LogCapture.h"
#include "MqttBroker.h"
#include "MqttTransport.h"
#include "NotifyRecorder.h"

#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

// The controller's own service on the broker: what it publishes, the requests
// it answers and the configuration changes it takes.
class tst_GUIManagerServiceTopics : public QObject {
    Q_OBJECT

    MqttBroker broker;

private slots:
    void initTestCase();

    void connectionPublishesInfoStatusAndConfiguration();
    // Qt Test calls each _data slot first and runs the matching test once per row it adds, with
    // QFETCH reading that row's columns.
    void requestsAreAnsweredOnce_data();
    void requestsAreAnsweredOnce();
    void statusFollowsTheMaintenanceSession();
    void configSetChangesTheSettingsAndPublishesOnce();
    void configSetWithoutChangeIsIgnored_data();
    void configSetWithoutChangeIsIgnored();
    void everyMatchingReactionRunsOncePerChangeSet_data();
    void everyMatchingReactionRunsOncePerChangeSet();
    void logAndBrokerChangesAreBothApplied();
    void refusedChangeSetChangesNothingAndSaysWhy_data();
    void refusedChangeSetChangesNothingAndSaysWhy();
    void publishedConfigurationHasTypesAndNoSecrets();
    void reconnectingRenewsTheRequestTopicsOnce();
    void oversizedRequestIsLoggedAsAnExcerpt();
    void statusReadsRunningAgainAfterTheConnectionDropped();
    void cleanStopLeavesTheGoneStatusKept();
    void newEventsArePublishedOnceAndNotKept_data();
    void newEventsArePublishedOnceAndNotKept();
    void infoNamesTheDeviceAndItsLastFault();

private:
    // The retained messages under base, as a later subscriber gets them.
    QList<ServicePeer::Message> keptUnder(const QString& base);
};

// Qt Test runs this before any test slot, so the broker is up before any bench connects to
// broker.port(); if it fails to start, the whole run stops and the broker's log is the message.
void tst_GUIManagerServiceTopics::initTestCase()
{
    ControllerBench::prepareProgram();
    QVERIFY2(broker.start(), qPrintable(broker.log()));
}

void tst_GUIManagerServiceTopics::connectionPublishesInfoStatusAndConfiguration()
{
    ControllerBench bench(broker.port());
    QVERIFY(bench.start());

    const QList<QJsonObject> info = bench.publishedOn(bench.topic("ui/info"));
    const QList<QJsonObject> status = bench.publishedOn(bench.topic("ui/status"));
    const QList<QJsonObject> config = bench.publishedOn(bench.topic("ui/config"));
    // Exactly one info document is expected after start, carrying the version and device id that
    // the bench's defaults produce.
    QCOMPARE(info, (QList<QJsonObject> { QJsonObject { { "version", "0.0.0" }, { "deviceId", "NOVK-0001" } } }));
    // Without a maintenance session the start-up status reads service true and technician false.
    QCOMPARE(status, (QList<QJsonObject> { QJsonObject { { "service", true }, { "technician", false } } }));
    QCOMPARE(config.size(), 1);
    // The configuration published on start equals the bench's configuration as JSON, and its
    // mqtt.base is the "ui" topic the service publishes under.
    QCOMPARE(config.first(), bench.config().toJson());
    QCOMPARE(config.first().value("mqtt").toObject().value("base").toString(), bench.topic("ui"));

    // Whoever looks later finds the status kept by the broker, and nothing else.
    const QList<ServicePeer::Message> kept = keptUnder(bench.topic("ui"));
    // Only the status is retained; info and configuration are sent live and leave nothing for a
    // later subscriber.
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first().topic, bench.topic("ui/status"));
    QCOMPARE(QJsonDocument::fromJson(kept.first().payload).object(),
             (QJsonObject { { "service", true }, { "technician", false } }));
    QCOMPARE(kept.first().qos, 1);
}

// Connects a second peer, subscribes to base/# at QoS 1 and publishes an echo into the same
// subtree. Retained messages arrive right after the grant and the echo after them, so everything
// received before the echo is what the broker keeps. Returns an empty list if connecting,
// subscribing or publishing fails, so callers' size checks fail instead of passing by accident.
QList<ServicePeer::Message> tst_GUIManagerServiceTopics::keptUnder(const QString& base)
{
    ServicePeer later(broker.port());
    if (!later.connectToBroker() || !later.subscribe(base + "/#", 1))
        return {};
    // The broker sends what it keeps right after granting; an echo comes after it.
    const QString echo = base + "/zz-echo";
    // Waiting for the echo bounds the wait: once it has come back, every retained message has
    // already arrived.
    if (!later.publish(echo, "x", 1) || !later.waitForMessages(echo))
        return {};
    QList<ServicePeer::Message> kept;
    for (const ServicePeer::Message& message : later.messages()) {
        if (message.topic != echo) {
            // A non-retained message other than the echo is live traffic rather than kept state;
            // discarding the whole result makes the caller's count fail.
            if (!message.retain)
                return {};
            kept << message;
        }
    }
    return kept;
}

// The connection drops without a goodbye: the broker publishes the will and
// keeps it. Once the controller is back, what is kept says it runs again.
void tst_GUIManagerServiceTopics::statusReadsRunningAgainAfterTheConnectionDropped()
{
    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    // Clearing here means that the will and the status after reconnecting are the first two
    // messages on the status topic.
    bench.services().clear();
    // The spy exists before the drop, so it counts the reconnect that follows it.
    QSignalSpy connected(&bench.manager().mqtt(), &manager::MqttClient::connected);

    // Closing the transport underneath the client skips the clean disconnect, so the broker treats
    // the connection as lost and publishes the will.
    bench.manager().mqtt().connection()->transport()->close();
    // Two messages on the status topic: the will first, then the controller's fresh status once it
    // is back; up to 10 s are allowed.
    QVERIFY2(bench.services().waitForMessages(bench.topic("ui/status"), 2, 10000), "no will, or no status after it");
    // The will is compared as raw bytes, so its exact spacing is part of the check.
    QCOMPARE(bench.services().messagesOn(bench.topic("ui/status")).first().payload, QByteArray(R"({"service": false})"));
    QCOMPARE(connected.size(), 1);

    // The new status has replaced the retained will, so a later subscriber reads service true.
    const QList<ServicePeer::Message> kept = keptUnder(bench.topic("ui"));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(QJsonDocument::fromJson(kept.first().payload).object().value("service"), QJsonValue(true));
}

// A clean stop leaves the same status the will would: whoever looks later
// sees the UI gone, not a status from when it ran.
void tst_GUIManagerServiceTopics::cleanStopLeavesTheGoneStatusKept()
{
    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    // Created before stopService so the emission is not missed if it arrives while waiting.
    QSignalSpy stopped(&bench.manager(), &GUIManager::serviceStopped);
    LogCapture log;

    bench.manager().stopService();
    // The stop finishes asynchronously; the test waits for exactly one serviceStopped before
    // checking the connection.
    QVERIFY(waitUntil([&] { return stopped.size() == 1; }));
    QVERIFY(!bench.manager().mqtt().isConnected());

    const QList<ServicePeer::Message> kept = keptUnder(bench.topic("ui"));
    QCOMPARE(kept.size(), 1);
    // Byte for byte the same payload as the will in the dropped-connection test.
    QCOMPARE(kept.first().payload, QByteArray(R"({"service": false})"));
    QVERIFY(log.contains("[GUIManager] Stopping: leaving the broker"));
}

void tst_GUIManagerServiceTopics::requestsAreAnsweredOnce_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("answer");

    // Rows cover each request topic; the status rows show that an empty or non-JSON request
    // payload is still answered.
    QTest::newRow("info") << "ui/info/get" << QByteArray("{}") << "ui/info";
    QTest::newRow("status, empty payload") << "ui/status/get" << QByteArray() << "ui/status";
    QTest::newRow("status, garbage payload") << "ui/status/get" << QByteArray("not json") << "ui/status";
    QTest::newRow("configuration") << "ui/config/get" << QByteArray("{ }") << "ui/config";
}

void tst_GUIManagerServiceTopics::requestsAreAnsweredOnce()
{
    QFETCH(QString, request);
    QFETCH(QByteArray, payload);
    QFETCH(QString, answer);

    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    bench.services().clear();

    QVERIFY(bench.deliver(bench.topic(request), payload));

    // Flushing makes sure the answers have reached the recording peer before they are counted.
    QVERIFY(bench.flush());
    // All three answer topics are checked, so an answer on the wrong topic or a double answer
    // fails. For example, the "info" row expects 1 on ui/info and 0 on ui/status and ui/config.
    const QStringList answers { bench.topic("ui/info"), bench.topic("ui/status"), bench.topic("ui/config") };
    for (const QString& topic : answers)
        QCOMPARE(bench.publishedOn(topic).size(), topic == bench.topic(answer) ? 1 : 0);
}

void tst_GUIManagerServiceTopics::statusFollowsTheMaintenanceSession()
{
    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    // Without this clear, the status published on connect would be counted too.
    bench.services().clear();

    // Login followed by logout must give two statuses in this order: technician true, then false.
    bench.manager().settingsLoginRequest("8264");
    bench.manager().settingsLogoutRequest();

    QVERIFY(bench.flush());
    QCOMPARE(bench.publishedOn(bench.topic("ui/status")),
             (QList<QJsonObject> { QJsonObject { { "service", true }, { "technician", true } },
                                   QJsonObject { { "service", true }, { "technician", false } } }));
}

void tst_GUIManagerServiceTopics::configSetChangesTheSettingsAndPublishesOnce()
{
    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    bench.services().clear();
    // Counts the property's change signal, which must fire once for a real change and not again
    // for a repeat.
    QSignalSpy displayOffMin(&bench.manager(), &GUIManager::displayOffMinChanged);
    const QByteArray request = R"({"gui": {"displayOffMin": 5}})";

    QVERIFY(bench.deliver(bench.topic("ui/config/set"), request));

    // Checked before flushing: the new value is already applied when deliver returns.
    QCOMPARE(bench.manager().displayOffMin(), 5);
    // Reads the settings file directly in the default format, to show the change was written to
    // disk and not only held in memory.
    QCOMPARE(QSettings(bench.config().filename(), QSettings::defaultFormat()).value("gui/displayOffMin").toInt(), 5);
    QCOMPARE(displayOffMin.count(), 1);
    QVERIFY(bench.flush());
    const QList<QJsonObject> published = bench.publishedOn(bench.topic("ui/config"));
    QCOMPARE(published.size(), 1);
    QCOMPARE(published.first().value("gui").toObject().value("displayOffMin").toInt(), 5);

    // The same values a second time; the recorder is not cleared, so the count must stay at the
    // one from the first request.
    QVERIFY(bench.deliver(bench.topic("ui/config/set"), request));
    QVERIFY(bench.flush());
    QVERIFY2(bench.publishedOn(bench.topic("ui/config")).size() == 1, "the same values again must publish nothing");
    QCOMPARE(displayOffMin.count(), 1);
}

void tst_GUIManagerServiceTopics::configSetWithoutChangeIsIgnored_data()
{
    QTest::addColumn<QByteArray>("payload");

    // 3 is the value the bench starts with (the refusal test expects it unchanged too), so this
    // row changes nothing.
    QTest::newRow("current value") << QByteArray(R"({"gui": {"displayOffMin": 3}})");
    // Unknown keys, non-objects and non-JSON also appear in the refusal test; here the only checks
    // are that no configuration is republished and nothing changes.
    QTest::newRow("unknown setting") << QByteArray(R"({"gui": {"noSuchSetting": 1}})");
    QTest::newRow("not an object") << QByteArray(R"([{"gui": {"displayOffMin": 5}}])");
    QTest::newRow("not JSON") << QByteArray("displayOffMin=5");
    QTest::newRow("empty") << QByteArray();
}

void tst_GUIManagerServiceTopics::configSetWithoutChangeIsIgnored()
{
    QFETCH(QByteArray, payload);

    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    bench.services().clear();
    // Snapshot of the whole configuration, compared afterwards to show that no key moved.
    const QJsonObject before = bench.config().toJson();
    NotifyRecorder notifications(&bench.manager());

    QVERIFY(bench.deliver(bench.topic("ui/config/set"), payload));

    QVERIFY(bench.flush());
    QCOMPARE(bench.publishedOn(bench.topic("ui/config")).size(), 0);
    QCOMPARE(bench.config().toJson(), before);
    // No property change notification at all for these payloads.
    QCOMPARE(notifications.takeChanged(), QStringList());
}

void tst_GUIManagerServiceTopics::everyMatchingReactionRunsOncePerChangeSet_data()
{
    QTest::addColumn<QByteArray>("changes");
    // notified lists the property names in the order their notifications must arrive; lines lists
    // the reaction log lines, also in order.
    QTest::addColumn<QStringList>("notified");
    QTest::addColumn<QStringList>("lines");

    const QString gui = "[GUIManager] ";
    QTest::newRow("cursor and display timer") << QByteArray(R"({"gui": {"showCursor": false, "displayOffMin": 7}})")
                                              << QStringList { "showCursor", "displayOffMin" }
                                              << QStringList { gui + "Cursor changed : hidden",
                                                               gui + "Display OFF interval changed : 7 min(s)" };
    // The message changes only where a page shows the terminal's reason.
    QTest::newRow("error description") << QByteArray(R"({"gui": {"showErrorDesc": true}})")
                                       << QStringList { "showErrorDesc" }
                                       << QStringList { gui + "Show Error description changed : YES" };
    // The log lines are compared verbatim, units included, so any change to their wording must be
    // matched here.
    QTest::newRow("screen saver and animation")
        << QByteArray(R"({"gui": {"screenSaverBg": "navy", "animSwitchSec": 4}})")
        << QStringList { "screenSaverBg", "animSwitchSec" }
        << QStringList { gui + "Screen-saver background changed : navy", gui + "GIFs animation changed : 4 msec(s)" };
    // These settings notify their properties but log no reaction line.
    QTest::newRow("gate page settings") << QByteArray(R"({"gui": {"isEntryGate": false, "errorOccured": true, "currentErrorScreen": 2}})")
                                        << QStringList { "isEntryGate", "errorOccured", "currentErrorScreen" } << QStringList();
    QTest::newRow("shutdown delay") << QByteArray(R"({"gui": {"shutdownDelaySec": 90}})") << QStringList { "shutdownDelaySec" }
                                    << QStringList { gui + "Shutdown delay changed : 90 sec(s)" };
    // Two log keys in one change set produce a single "Log configuration changed" line: the
    // reaction runs once per change set, not once per key.
    QTest::newRow("two log settings") << QByteArray(R"({"log": {"color": true, "stderr": false}})") << QStringList()
                                      << QStringList { gui + "Log configuration changed. Applying." };
    // Changing a service topic notifies nothing and logs nothing, and the terminal proxy keeps its
    // old base.
    QTest::newRow("a service topic") << QByteArray(R"({"topics": {"diz": "elsewhere/diz"}})") << QStringList() << QStringList();
}

void tst_GUIManagerServiceTopics::everyMatchingReactionRunsOncePerChangeSet()
{
    QFETCH(QByteArray, changes);
    QFETCH(QStringList, notified);
    QFETCH(QStringList, lines);

    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    bench.services().clear();
    NotifyRecorder notifications(&bench.manager());
    LogCapture log;

    QVERIFY(bench.deliver(bench.topic("ui/config/set"), changes));

    QCOMPARE(notifications.takeChanged(), notified);
    QStringList reactions;
    // Only the controller's own lines are taken. Receipt lines and the board-update warning are
    // not reactions, so they are dropped before the ordered comparison.
    for (const QString& line : log.texts("[GUIManager] ")) {
        if (!line.startsWith("[GUIManager] Message received") && !line.startsWith("[GUIManager] WARN: Updating board"))
            reactions << line;
    }
    QCOMPARE(reactions, lines);
    QVERIFY(bench.flush());
    // Even a change set that touches several keys republishes the configuration once.
    QVERIFY2(bench.publishedOn(bench.topic("ui/config")).size() == 1, "one change set publishes the configuration once");
    // The proxies keep the topics they were built with.
    QCOMPARE(bench.manager().terminal().base(), bench.topic("diz"));
}

void tst_GUIManagerServiceTopics::logAndBrokerChangesAreBothApplied()
{
    ControllerBench bench(broker.port());
    // The host given for the run stays in force; the settings file says otherwise.
    bench.config().set("mqtt/host", "localhost");
    // The override is the same host the change set sends, so applying the mqtt section must not
    // move the client off the broker it is using.
    bench.config().addOverrides({ { "mqtt/host", "127.0.0.1" } });
    QVERIFY(bench.start());
    bench.services().clear();
    LogCapture log;

    // One change set touching two sections must trigger both reactions, each logged exactly once.
    QVERIFY(bench.deliver(bench.topic("ui/config/set"), R"({"log": {"level": 3}, "mqtt": {"host": "127.0.0.1"}})"));

    QCOMPARE(log.count("[GUIManager] Log configuration changed. Applying."), 1);
    QCOMPARE(log.count("[GUIManager] MQTT configuration changed. Applying."), 1);
    QVERIFY(bench.flush());
    QCOMPARE(bench.publishedOn(bench.topic("ui/config")).size(), 1);

    // Debug lines now pass, and the client still reaches the controller's handler exactly once.
    bench.services().clear();
    QVERIFY(bench.deliver(bench.topic("ui/status/get"), "{}"));
    // Log level 3 lets debug lines through; the log dump is the failure message.
    QVERIFY2(log.contains(QtDebugMsg, "[GUIManager] Data : {}"), qPrintable(log.dump()));
    QVERIFY(bench.flush());
    QCOMPARE(bench.publishedOn(bench.topic("ui/status")).size(), 1);
    // A single receipt line shows that reapplying the MQTT configuration left one handler for the
    // request topic, not two.
    QCOMPARE(log.count("[GUIManager] Message received : " + bench.topic("ui/status/get")), 1);
}

void tst_GUIManagerServiceTopics::refusedChangeSetChangesNothingAndSaysWhy_data()
{
    QTest::addColumn<QByteArray>("payload");
    // refused holds the rejected keys as "section/key"; it is empty when the payload is not a JSON
    // object at all.
    QTest::addColumn<QStringList>("refused");

    QTest::newRow("port as a word") << QByteArray(R"({"mqtt": {"port": "abc"}})") << QStringList { "mqtt/port" };
    QTest::newRow("display timer as a word") << QByteArray(R"({"gui": {"displayOffMin": "abc"}})")
                                             << QStringList { "gui/displayOffMin" };
    QTest::newRow("null PIN") << QByteArray(R"({"gui": {"settingsPin": null}})") << QStringList { "gui/settingsPin" };
    QTest::newRow("device identifier file") << QByteArray(R"({"gui": {"deviceId": "/etc/hostname"}})")
                                            << QStringList { "gui/deviceId" };
    // One bad key refuses the whole set: showCursor and displayOffMin are checked afterwards to be
    // unchanged.
    QTest::newRow("good values beside a bad one")
        << QByteArray(R"({"gui": {"showCursor": false, "displayOffMin": 7}, "log": {"level": [3]}})")
        << QStringList { "log/level" };
    QTest::newRow("unknown key") << QByteArray(R"({"gui": {"noSuchSetting": 1}})") << QStringList { "gui/noSuchSetting" };
    QTest::newRow("not an object") << QByteArray(R"([{"gui": {"displayOffMin": 5}}])") << QStringList();
    QTest::newRow("not JSON") << QByteArray("displayOffMin=5") << QStringList();
}

void tst_GUIManagerServiceTopics::refusedChangeSetChangesNothingAndSaysWhy()
{
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, refused);

    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    bench.services().clear();
    // The settings file's raw bytes before the request; an unreadable file gives an empty array.
    const QByteArray fileBefore = [&] {
        QFile file(bench.config().filename());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    NotifyRecorder notifications(&bench.manager());
    LogCapture log;

    QVERIFY(bench.deliver(bench.topic("ui/config/set"), payload));

    QVERIFY(bench.flush());
    QCOMPARE(bench.publishedOn(bench.topic("ui/config")).size(), 0);
    // Exactly one error document, even when several keys would be wrong or none could be read.
    const QList<QJsonObject> errors = bench.publishedOn(bench.topic("ui/config/error"));
    QCOMPARE(errors.size(), 1);
    // Order matters: the keys listed in the error document must follow the row's order.
    QVERIFY(!errors.first().value("error").toString().isEmpty());
    QStringList keys;
    for (const QJsonValue& entry : errors.first().value("refused").toArray())
        keys << entry.toObject().value("key").toString();
    QCOMPARE(keys, refused);
    // One "Refused key = " warning per refused key, taken from the config log.
    for (const QString& key : refused)
        QVERIFY2(log.texts("[Config] WARN: Refused " + key + " = ").size() == 1, qPrintable(log.dump()));
    // Payloads that are not an object have no keys to refuse, and log a GUIManager warning
    // instead.
    if (refused.isEmpty())
        QVERIFY2(log.contains(QtWarningMsg, "[GUIManager] WARN: Configuration change is not a JSON object, nothing changed"),
                 qPrintable(log.dump()));
    QCOMPARE(notifications.takeChanged(), QStringList());
    // 3 and a visible cursor are the start-up values, so neither good value from a mixed set was
    // applied.
    QCOMPARE(bench.manager().displayOffMin(), 3);
    QVERIFY(bench.manager().showCursor());
    QFile file(bench.config().filename());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compares raw bytes, so even reformatting the file would fail the test.
    QVERIFY2(file.readAll() == fileBefore, "a refused change set reached the settings file");
    for (const ServicePeer::Message& message : bench.services().messagesOn(bench.topic("ui/config/error")))
        QVERIFY2(!message.retain, "the error document is not retained");
}

// Settings read from the file go out with their types; secrets go out masked
// and come back masked without changing.
void tst_GUIManagerServiceTopics::publishedConfigurationHasTypesAndNoSecrets()
{
    // The bench starts from a settings file with these values, so they are read from the file and
    // not from defaults.
    ControllerBench bench(broker.port(), { { "gui/displayOffMin", 11 }, { "gui/showCursor", false },
                                           { "gui/settingsPin", "4711" }, { "mqtt/password", "hunter2" } });
    QVERIFY(bench.start());
    LogCapture log;
    bench.services().clear();

    QVERIFY(bench.deliver(bench.topic("ui/config/get"), QByteArray()));
    QVERIFY(bench.flush());
    const QList<ServicePeer::Message> published = bench.services().messagesOn(bench.topic("ui/config"));
    QCOMPARE(published.size(), 1);
    const QByteArray text = published.first().payload;
    // The raw payload must not contain the configured PIN or password in any form.
    QVERIFY2(!text.contains("4711") && !text.contains("hunter2"), text.constData());
    const QJsonObject document = QJsonDocument::fromJson(text).object();
    const QJsonObject gui = document.value("gui").toObject();
    QCOMPARE(gui.value("displayOffMin"), QJsonValue(11));
    QCOMPARE(gui.value("showCursor"), QJsonValue(false));
    // The PIN and password are replaced by eight asterisks; port is checked as a number, not a
    // string.
    QCOMPARE(gui.value("settingsPin"), QJsonValue("********"));
    QCOMPARE(document.value("mqtt").toObject().value("password"), QJsonValue("********"));
    QCOMPARE(document.value("mqtt").toObject().value("port").type(), QJsonValue::Double);

    // The whole document sent back, masks and all, with one change.
    QJsonObject changed = document;
    QJsonObject changedGui = gui;
    changedGui.insert("displayOffMin", 12);
    changed.insert("gui", changedGui);
    bench.services().clear();
    QVERIFY(bench.deliver(bench.topic("ui/config/set"), changed));
    QVERIFY(bench.flush());
    QCOMPARE(bench.publishedOn(bench.topic("ui/config/error")).size(), 0);
    QCOMPARE(bench.manager().displayOffMin(), 12);
    QSettings file(bench.config().filename(), QSettings::defaultFormat());
    // The file still holds the real PIN and password after the masked round trip.
    QCOMPARE(file.value("gui/settingsPin").toString(), QString("4711"));
    QCOMPARE(file.value("mqtt/password").toString(), QString("hunter2"));
    QVERIFY2(!log.dump().contains("4711") && !log.dump().contains("hunter2"), qPrintable(log.dump()));
    // Logging in with the real PIN proves the stored PIN survived the round trip.
    bench.manager().settingsLoginRequest("4711");
    QVERIFY2(bench.manager().session().sessionActive(), "the PIN sent back masked still logs in");
}

void tst_GUIManagerServiceTopics::oversizedRequestIsLoggedAsAnExcerpt()
{
    ControllerBench bench(broker.port());
    // Set before start so the debug lines holding request data are enabled from the first message.
    bench.config().set("log/level", 3);
    QVERIFY(bench.start());
    // The body is 9 bytes of prefix, 300000 'x' and 2 closing bytes, 300011 bytes in all.
    const QByteArray request = R"({"pad": ")" + QByteArray(300000, 'x') + R"("})";
    LogCapture log;

    QVERIFY(bench.deliver(bench.topic("ui/status/get"), request));

    // With that request the suffix reads "... (300011 bytes)", following the first 512 bytes of
    // the request.
    const QString size = QString("... (%1 bytes)").arg(request.size());
    QVERIFY2(log.contains(QtDebugMsg, "[GUIManager] Data : " + request.left(512) + size), "the request's line must show an excerpt");
    QVERIFY2(log.contains(QtDebugMsg, "[MqttClient] Received on topic: " + bench.topic("ui/status/get") + "\n" + request.left(512) + size),
             "the client's line must show an excerpt");
    // Every captured line, not just the two above, must stay below 1000 characters.
    for (const LogCapture::Line& line : log.lines())
        QVERIFY2(line.text.size() < 1000, qPrintable(QString("a line of %1 characters: ").arg(line.text.size()) + line.text.left(100)));
}

// QTEST_MAIN supplies main() to run the slots; the moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_MAIN(tst_GUIManagerServiceTopics)
#include "tst_GUIManagerServiceTopics.moc"

void tst_GUIManagerServiceTopics::reconnectingRenewsTheRequestTopicsOnce()
{
    ControllerBench bench(broker.port());
    QVERIFY(bench.start());

    LogCapture log;
    // The spy exists before the broker goes down, so the automatic reconnect is counted.
    QSignalSpy connected(&bench.manager().mqtt(), &manager::MqttClient::connected);
    broker.stop();
    QVERIFY2(broker.restart(), qPrintable(broker.log()));
    // Up to 15 s for the controller to reconnect to the restarted broker.
    QVERIFY(waitUntil([&] { return connected.count() >= 1; }, 15000));
    // The bench's own peer also lost the broker, so it must reconnect and resubscribe to
    // everything under the bench's topics before recording again.
    QVERIFY(bench.services().connectToBroker());
    QVERIFY(bench.services().subscribe(bench.topic("#")));
    bench.services().clear();

    // The line logged when the client subscribes to the status request topic again after
    // reconnecting.
    const QString line = "[MqttClient] Subscribing to '" + bench.topic("ui/status/get") + "' with QoS = 0";
    QVERIFY(waitUntil([&] { return log.count(line) >= 1; }));
    QVERIFY(bench.deliver(bench.topic("ui/status/get"), QByteArray()));
    QVERIFY(bench.flush());
    // Exactly one such line: the reconnect renews the subscription once, and the request is
    // answered once.
    QCOMPARE(log.count(line), 1);
    QCOMPARE(bench.publishedOn(bench.topic("ui/status")).size(), 1);
}

// Whoever follows the terminal from afar reads its event log as it grows.
void tst_GUIManagerServiceTopics::newEventsArePublishedOnceAndNotKept_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");

    // An empty description makes the startsWith check pass for any text; only fault rows check a
    // description prefix.
    QTest::newRow("login") << "login" << "General" << "Maintenance login" << "";
    QTest::newRow("ignition off") << "ignition off" << "Board" << "Ignition off" << "";
    QTest::newRow("validator fault") << "fault" << "Fault" << "Validator fault" << "#0005 Disconnected from OBC";
    QTest::newRow("validator down") << "down" << "Fault" << "Validator fault" << "#0002 DIZ service down";
}

void tst_GUIManagerServiceTopics::newEventsArePublishedOnceAndNotKept()
{
    QFETCH(QString, what);
    QFETCH(QString, category);
    QFETCH(QString, name);
    QFETCH(QString, description);

    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    // The terminal is online and ignition is on before the action, then cleared, so the event
    // counted is the one the action caused.
    QVERIFY(bench.reportTerminal(ControllerBench::online()));
    QVERIFY(bench.reportIgnition(true));
    QVERIFY(bench.flush());
    bench.services().clear();

    // Each row triggers its event a different way: maintenance login, ignition report, terminal
    // report without OBU, or a DIZ status with service false.
    if (what == "login")
        bench.manager().settingsLoginRequest("8264");
    else if (what == "ignition off")
        QVERIFY(bench.reportIgnition(false));
    else if (what == "fault")
        QVERIFY(bench.reportTerminal(ControllerBench::online({ { "hasObu", false } })));
    else
        QVERIFY(bench.deliver(bench.topic("diz/status"), QJsonObject { { "service", false } }));

    QVERIFY(bench.flush());
    const QList<ServicePeer::Message> published = bench.services().messagesOn(bench.topic("ui/event"));
    QCOMPARE(published.size(), 1);
    QVERIFY2(!published.first().retain, "an event is news of its moment, not a state to keep");
    const QJsonObject event = QJsonDocument::fromJson(published.first().payload).object();
    QCOMPARE(event.value("category").toString(), category);
    QCOMPARE(event.value("name").toString(), name);
    QVERIFY2(event.value("description").toString().startsWith(description), qPrintable(event.value("description").toString()));
    // The timestamp must parse as ISO and lie within 60 s of now.
    const QDateTime at = QDateTime::fromString(event.value("timestamp").toString(), Qt::ISODate);
    QVERIFY2(at.isValid() && qAbs(at.secsTo(QDateTime::currentDateTime())) < 60,
             qPrintable("no time of the event: " + event.value("timestamp").toString()));
    // Still only the status is retained under "ui", so the event left nothing behind.
    QCOMPARE(keptUnder(bench.topic("ui")).size(), 1);
}

// The central side asks for the info and learns who the terminal is, what
// runs there and what last went wrong, without following every event.
void tst_GUIManagerServiceTopics::infoNamesTheDeviceAndItsLastFault()
{
    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    // Two faulty reports, then a healthy one: lastFault must name the later fault and survive the
    // recovery.
    QVERIFY(bench.reportTerminal(ControllerBench::online({ { "hasRfid", false } })));
    QVERIFY(bench.reportTerminal(ControllerBench::online({ { "hasObu", false } })));
    QVERIFY(bench.reportTerminal(ControllerBench::online()));
    bench.manager().saveDeviceIdRequest("NOVK-0042");
    // The validator version in the info answer comes from this DIZ info message.
    QVERIFY(bench.deliver(bench.topic("diz/info"), QJsonObject { { "service", QJsonObject { { "version", "1.8.3" } } } }));
    QVERIFY(bench.flush());
    // Clearing leaves only the answer to the request below.
    bench.services().clear();

    QVERIFY(bench.deliver(bench.topic("ui/info/get"), QByteArray("{}")));
    QVERIFY(bench.flush());
    const QList<QJsonObject> info = bench.publishedOn(bench.topic("ui/info"));
    QCOMPARE(info.size(), 1);
    QCOMPARE(info.first().value("deviceId").toString(), QString("NOVK-0042"));
    QCOMPARE(info.first().value("validatorVersion").toString(), QString("1.8.3"));
    const QJsonObject fault = info.first().value("lastFault").toObject();
    QCOMPARE(fault.value("description").toString(), QString("#0005 Disconnected from OBC"));
    QCOMPARE(fault.value("name").toString(), QString("Validator fault"));
}
