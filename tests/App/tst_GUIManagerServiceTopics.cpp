#include "ControllerBench.h"
#include "LogCapture.h"
#include "MqttBroker.h"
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
    void requestsAreAnsweredOnce_data();
    void requestsAreAnsweredOnce();
    void statusFollowsTheMaintenanceSession();
    void configSetChangesTheSettingsAndPublishesOnce();
    void configSetWithoutChangeIsIgnored_data();
    void configSetWithoutChangeIsIgnored();
    void everyMatchingReactionRunsOncePerChangeSet_data();
    void everyMatchingReactionRunsOncePerChangeSet();
    void logAndBrokerChangesAreBothApplied();
    void reconnectingRenewsTheRequestTopicsOnce();
    void oversizedRequestIsLoggedAsAnExcerpt();
};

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
    QCOMPARE(info, (QList<QJsonObject> { QJsonObject { { "version", "0.0.0" } } }));
    QCOMPARE(status, (QList<QJsonObject> { QJsonObject { { "service", true }, { "technician", false } } }));
    QCOMPARE(config.size(), 1);
    QCOMPARE(config.first(), bench.config().toJson());
    QCOMPARE(config.first().value("mqtt").toObject().value("base").toString(), bench.topic("ui"));
    for (const ServicePeer::Message& message : bench.services().messages())
        QVERIFY2(!message.retain, qPrintable("the controller's own publications are not retained: " + message.topic));
}

void tst_GUIManagerServiceTopics::requestsAreAnsweredOnce_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("answer");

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

    QVERIFY(bench.flush());
    const QStringList answers { bench.topic("ui/info"), bench.topic("ui/status"), bench.topic("ui/config") };
    for (const QString& topic : answers)
        QCOMPARE(bench.publishedOn(topic).size(), topic == bench.topic(answer) ? 1 : 0);
}

void tst_GUIManagerServiceTopics::statusFollowsTheMaintenanceSession()
{
    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    bench.services().clear();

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
    QSignalSpy displayOffMin(&bench.manager(), &GUIManager::displayOffMinChanged);
    const QByteArray request = R"({"gui": {"displayOffMin": 5}})";

    QVERIFY(bench.deliver(bench.topic("ui/config/set"), request));

    QCOMPARE(bench.manager().displayOffMin(), 5);
    QCOMPARE(QSettings(bench.config().filename(), QSettings::defaultFormat()).value("gui/displayOffMin").toInt(), 5);
    QCOMPARE(displayOffMin.count(), 1);
    QVERIFY(bench.flush());
    const QList<QJsonObject> published = bench.publishedOn(bench.topic("ui/config"));
    QCOMPARE(published.size(), 1);
    QCOMPARE(published.first().value("gui").toObject().value("displayOffMin").toInt(), 5);

    QVERIFY(bench.deliver(bench.topic("ui/config/set"), request));
    QVERIFY(bench.flush());
    QVERIFY2(bench.publishedOn(bench.topic("ui/config")).size() == 1, "the same values again must publish nothing");
    QCOMPARE(displayOffMin.count(), 1);
}

void tst_GUIManagerServiceTopics::configSetWithoutChangeIsIgnored_data()
{
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("current value") << QByteArray(R"({"gui": {"displayOffMin": 3}})");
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
    const QJsonObject before = bench.config().toJson();
    NotifyRecorder notifications(&bench.manager());

    QVERIFY(bench.deliver(bench.topic("ui/config/set"), payload));

    QVERIFY(bench.flush());
    QCOMPARE(bench.publishedOn(bench.topic("ui/config")).size(), 0);
    QCOMPARE(bench.config().toJson(), before);
    QCOMPARE(notifications.takeChanged(), QStringList());
}

void tst_GUIManagerServiceTopics::everyMatchingReactionRunsOncePerChangeSet_data()
{
    QTest::addColumn<QByteArray>("changes");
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
    QTest::newRow("screen saver and animation")
        << QByteArray(R"({"gui": {"screenSaverBg": "navy", "screenSaverImg": "/tmp/logo.svg", "animSwitchSec": 4}})")
        << QStringList { "screenSaverBg", "screenSaverImg", "animSwitchSec" }
        << QStringList { gui + "Screen-saver background changed : navy", gui + "Screen-saver image changed : /tmp/logo.svg",
                         gui + "GIFs animation changed : 4 msec(s)" };
    QTest::newRow("gate page settings") << QByteArray(R"({"gui": {"isEntryGate": false, "errorOccured": true, "currentErrorScreen": 2}})")
                                        << QStringList { "isEntryGate", "errorOccured", "currentErrorScreen" } << QStringList();
    QTest::newRow("shutdown delay") << QByteArray(R"({"gui": {"shutdownDelaySec": 90}})") << QStringList { "shutdownDelaySec" }
                                    << QStringList { gui + "Shutdown delay changed : 90 sec(s)" };
    QTest::newRow("two log settings") << QByteArray(R"({"log": {"color": true, "stderr": false}})") << QStringList()
                                      << QStringList { gui + "Log configuration changed. Applying." };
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
    for (const QString& line : log.texts("[GUIManager] ")) {
        if (!line.startsWith("[GUIManager] Message received") && !line.startsWith("[GUIManager] WARN: Updating board"))
            reactions << line;
    }
    QCOMPARE(reactions, lines);
    QVERIFY(bench.flush());
    QVERIFY2(bench.publishedOn(bench.topic("ui/config")).size() == 1, "one change set publishes the configuration once");
    // The proxies keep the topics they were built with.
    QCOMPARE(bench.manager().terminal().base(), bench.topic("diz"));
}

void tst_GUIManagerServiceTopics::logAndBrokerChangesAreBothApplied()
{
    ControllerBench bench(broker.port());
    // The host given for the run stays in force; the settings file says otherwise.
    bench.config().set("mqtt/host", "localhost");
    bench.config().addOverrides({ { "mqtt/host", "127.0.0.1" } });
    QVERIFY(bench.start());
    bench.services().clear();
    LogCapture log;

    QVERIFY(bench.deliver(bench.topic("ui/config/set"), R"({"log": {"level": 3}, "mqtt": {"host": "127.0.0.1"}})"));

    QCOMPARE(log.count("[GUIManager] Log configuration changed. Applying."), 1);
    QCOMPARE(log.count("[GUIManager] MQTT configuration changed. Applying."), 1);
    QVERIFY(bench.flush());
    QCOMPARE(bench.publishedOn(bench.topic("ui/config")).size(), 1);

    // Debug lines now pass, and the client still reaches the controller's handler exactly once.
    bench.services().clear();
    QVERIFY(bench.deliver(bench.topic("ui/status/get"), "{}"));
    QVERIFY2(log.contains(QtDebugMsg, "[GUIManager] Data : {}"), qPrintable(log.dump()));
    QVERIFY(bench.flush());
    QCOMPARE(bench.publishedOn(bench.topic("ui/status")).size(), 1);
    QCOMPARE(log.count("[GUIManager] Message received : " + bench.topic("ui/status/get")), 1);
}

void tst_GUIManagerServiceTopics::oversizedRequestIsLoggedAsAnExcerpt()
{
    ControllerBench bench(broker.port());
    bench.config().set("log/level", 3);
    QVERIFY(bench.start());
    const QByteArray request = R"({"pad": ")" + QByteArray(300000, 'x') + R"("})";
    LogCapture log;

    QVERIFY(bench.deliver(bench.topic("ui/status/get"), request));

    const QString size = QString("... (%1 bytes)").arg(request.size());
    QVERIFY2(log.contains(QtDebugMsg, "[GUIManager] Data : " + request.left(512) + size), "the request's line must show an excerpt");
    QVERIFY2(log.contains(QtDebugMsg, "[MqttClient] Received on topic: " + bench.topic("ui/status/get") + "\n" + request.left(512) + size),
             "the client's line must show an excerpt");
    for (const LogCapture::Line& line : log.lines())
        QVERIFY2(line.text.size() < 1000, qPrintable(QString("a line of %1 characters: ").arg(line.text.size()) + line.text.left(100)));
}

QTEST_MAIN(tst_GUIManagerServiceTopics)
#include "tst_GUIManagerServiceTopics.moc"

void tst_GUIManagerServiceTopics::reconnectingRenewsTheRequestTopicsOnce()
{
    ControllerBench bench(broker.port());
    QVERIFY(bench.start());

    LogCapture log;
    QSignalSpy connected(&bench.manager().mqtt(), &manager::MqttClient::connected);
    broker.stop();
    QVERIFY2(broker.restart(), qPrintable(broker.log()));
    QVERIFY(waitUntil([&] { return connected.count() >= 1; }, 15000));
    QVERIFY(bench.services().connectToBroker());
    QVERIFY(bench.services().subscribe(bench.topic("#")));
    bench.services().clear();

    const QString line = "[MqttClient] Subscribing to '" + bench.topic("ui/status/get") + "' with QoS = 0";
    QVERIFY(waitUntil([&] { return log.count(line) >= 1; }));
    QVERIFY(bench.deliver(bench.topic("ui/status/get"), QByteArray()));
    QVERIFY(bench.flush());
    QCOMPARE(log.count(line), 1);
    QCOMPARE(bench.publishedOn(bench.topic("ui/status")).size(), 1);
}
