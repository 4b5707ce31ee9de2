#include "Broadcast.h"
#include "LogCapture.h"
#include "MqttBroker.h"
#include "MqttClient.h"
#include "NOVKTerminal.h"
#include "ServicePeer.h"

#include <QtTest>

#include <QJsonDocument>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>

#include <memory>

using manager::MqttClient;
using manager::NOVKTerminal;

namespace {

const QString Base = QStringLiteral("quvo/diz");

QString topic(const char* suffix)
{
    return Base + QLatin1String(suffix);
}

// Status document of a running service on route "A1" of vehicle "V-17"; state
// holds the members of "state", rfidState the reader's state code.
QByteArray running(const char* state, int rfidState = 2)
{
    return QStringLiteral(R"({"service": true,
        "device": {"rfid": {"active": true, "state": %1}, "barcode": {"active": true}},
        "obu": {"vehicleUuid": "V-17"}, "route": {"axisName": "A1"}, "state": {%2}})")
        .arg(rfidState)
        .arg(QLatin1String(state))
        .toUtf8();
}

const char* const AllGood = R"("init": false, "hasRfid": true, "hasObu": true, "hasNtp": true, "hasRoute": true)";
const char* const NoObu = R"("hasRfid": true, "hasObu": false, "hasNtp": true, "hasRoute": true)";

const QByteArray FullConfig = R"({"diz": {"obu_host": "127.0.0.1", "obu_username": "driver",
    "obu_password": "s3cret", "obu_port": "1884"}, "validator": {"passbackTime": "30", "qr_passback": "true"}})";

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

class tst_NOVKTerminal : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void statusMessageSetsStatusAndReason_data();
    void statusMessageSetsStatusAndReason();
    void identicalFailureMessagesRepeatStatusButNotReason_data();
    void identicalFailureMessagesRepeatStatusButNotReason();
    void lostBrokerGivesOfflineUntilTheServiceReportsAgain();
    void infoMessageFillsVersionAndReaders();
    void configMessageOfTextsFillsTheModel_data();
    void configMessageOfTextsFillsTheModel();
    void saveConfigPublishesTypedValues_data();
    void saveConfigPublishesTypedValues();
    void saveConfigNeverSendsAnUnusableAddress_data();
    void saveConfigNeverSendsAnUnusableAddress();
    void refreshConfigAsksWithAnEmptyObjectText();
    void readerCommandsAreSentOnlyWhenNeeded_data();
    void readerCommandsAreSentOnlyWhenNeeded();
    void serviceEventsBecomeSignals_data();
    void serviceEventsBecomeSignals();
    void validatedTicketsArriveAsTransactions_data();
    void validatedTicketsArriveAsTransactions();
    void malformedJsonLogsOneCriticalLineAndChangesNothing_data();
    void malformedJsonLogsOneCriticalLineAndChangesNothing();
    void screensFindWhatTheyBindTo_data();
    void screensFindWhatTheyBindTo();

private:
    // Connects the proxy's client and returns once its subscriptions are in place.
    bool connectProxy();
    // Publishes as the service and returns once the proxy has handled it.
    bool deliver(const QString& topic, const QByteArray& payload);
    void recordSignals();
    QStringList events(const QString& prefix) const;
    // Everything the proxy mirrors, as text, to show that nothing changed.
    QStringList state() const;

    MqttBroker m_broker;
    std::unique_ptr<ServicePeer> m_peer;
    std::unique_ptr<MqttClient> m_mqtt;
    std::unique_ptr<NOVKTerminal> m_terminal;
    QStringList m_events;
    int m_markers = 0;
};

void tst_NOVKTerminal::initTestCase()
{
    // The client's traffic lines would bury the proxy's own.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QVERIFY2(m_broker.start(), qPrintable(m_broker.log()));
}

void tst_NOVKTerminal::init()
{
    static int clients = 0;
    m_peer = std::make_unique<ServicePeer>(m_broker.port());
    QVERIFY(m_peer->connectToBroker());
    QVERIFY(m_peer->subscribe(QStringLiteral("quvo/#")));

    m_mqtt = std::make_unique<MqttClient>();
    m_mqtt->setPort(m_broker.port());
    m_mqtt->setClientId(QStringLiteral("terminal-test-%1").arg(++clients));
    m_mqtt->setRetryMillis(200);
    m_terminal = std::make_unique<NOVKTerminal>(*m_mqtt, Base);
    recordSignals();
    QVERIFY2(connectProxy(), "the proxy's client never received on its own subscriptions");
    m_events.clear();
}

void tst_NOVKTerminal::cleanup()
{
    m_terminal.reset();
    if (m_mqtt)
        m_mqtt->disconnect();
    m_mqtt.reset();
    m_peer.reset();
}

bool tst_NOVKTerminal::connectProxy()
{
    QSignalSpy connected(m_mqtt.get(), &MqttClient::connected);
    if (m_mqtt->connection() == nullptr)
        m_mqtt->connect();
    if (!connected.wait(5000))
        return false;
    // Subscriptions go out before this, on the same connection, so its echo
    // proves them granted.
    const QByteArray probe = QStringLiteral(R"({"probe": %1})").arg(++m_markers).toUtf8();
    const QString to = topic("/rfid/removed");
    return sendAndWaitForBroadcast(*m_mqtt, to, probe, [&] { return m_mqtt->publish(probe, to); });
}

bool tst_NOVKTerminal::deliver(const QString& to, const QByteArray& payload)
{
    if (!m_peer->publish(to, payload))
        return false;
    // The proxy ignores this topic; messages of one publisher arrive in order.
    const QByteArray marker = QStringLiteral(R"({"marker": %1})").arg(++m_markers).toUtf8();
    const QString markerTopic = topic("/rfid/removed");
    return sendAndWaitForBroadcast(*m_mqtt, markerTopic, marker, [&] { return m_peer->publish(markerTopic, marker); });
}

void tst_NOVKTerminal::recordSignals()
{
    NOVKTerminal* t = m_terminal.get();
    connect(t, &NOVKTerminal::statusChanged, this, [this, t] { m_events << "status " + t->status(); });
    connect(t, &NOVKTerminal::reasonChanged, this,
            [this, t] { m_events << "reason " + t->reasonCode() + " " + t->reason(); });
    connect(t, &NOVKTerminal::versionChanged, this, [this, t] { m_events << "version " + t->version(); });
    connect(t, &NOVKTerminal::routeChanged, this, [this, t] { m_events << "route " + t->route(); });
    connect(t, &NOVKTerminal::vehicleChanged, this, [this, t] { m_events << "vehicle " + t->vehicle(); });
    connect(t, &NOVKTerminal::configChanged, this, [this] { m_events << "config"; });
    connect(t, &NOVKTerminal::cardDetected, this,
            [this](const QString& uid, const QString& type) { m_events << "card " + uid + " / " + type; });
    connect(t, &NOVKTerminal::cardRemoved, this, [this] { m_events << "removed"; });
    connect(t, &NOVKTerminal::cardRetry, this, [this] { m_events << "retry"; });
    connect(t, &NOVKTerminal::ticketValidated, this, [this] { m_events << "ticket"; });
    connect(t, &NOVKTerminal::maintenanceBarcodeScanned, this,
            [this](const QJsonObject& data) { m_events << "maintenance " + QString::fromUtf8(compact(data)); });
}

QStringList tst_NOVKTerminal::events(const QString& prefix) const
{
    QStringList found;
    for (const QString& event : m_events) {
        if (event.startsWith(prefix))
            found << event;
    }
    return found;
}

QStringList tst_NOVKTerminal::state() const
{
    NOVKTerminal* t = m_terminal.get();
    return {
        "status " + t->status(),
        "reason " + t->reasonCode() + " " + t->reason(),
        "version " + t->version(),
        "route " + t->route(),
        "vehicle " + t->vehicle(),
        "obu " + t->config()->obuUrl().toString(),
        "passback " + QString::number(t->config()->passbackSecs()),
        "qr " + QString::number(t->config()->passbackQrEnabled()),
        "rfid " + t->rfid()->state() + " " + t->rfid()->firmware(),
        "barcode " + QString::number(t->barcode()->enabled()) + " " + t->barcode()->firmware(),
    };
}

void tst_NOVKTerminal::statusMessageSetsStatusAndReason_data()
{
    QTest::addColumn<QByteArray>("before");   // an earlier status message, if any
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QStringList>("statuses"); // statusChanged for the message, in order
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("vehicle");

    const QStringList bounce { "offline", "online" };
    const QByteArray none;

    QTest::newRow("all conditions met") << none << running(AllGood) << QStringList { "online" } << "online"
                                        << "" << "" << "A1" << "V-17";
    QTest::newRow("no hasNtp member skips the clock check")
        << none << running(R"("hasRfid": true, "hasObu": true, "hasRoute": true)") << QStringList { "online" }
        << "online" << "" << "" << "A1" << "V-17";
    QTest::newRow("service down leaves route and vehicle alone")
        << running(AllGood)
        << QByteArray(R"({"service": false, "obu": {"vehicleUuid": "V-99"}, "route": {"axisName": "B2"},
                         "state": {"hasRfid": true, "hasObu": true, "hasRoute": true}})")
        << bounce << "online" << "#0002" << "DIZ service down" << "A1" << "V-17";
    QTest::newRow("empty document counts as service down")
        << none << QByteArray("{}") << bounce << "online" << "#0002" << "DIZ service down" << "" << "";
    QTest::newRow("init keeps the last reason")
        << running(NoObu) << running(R"("init": true)") << QStringList { "init" } << "init" << "#0005"
        << "Disconnected from OBC" << "A1" << "V-17";
    QTest::newRow("reader updating its firmware")
        << none << running(R"("hasRfid": false, "hasObu": true, "hasRoute": true)", 4) << bounce << "online"
        << "#0003" << "RFID firmware is updating" << "A1" << "V-17";
    QTest::newRow("reader in error")
        << none << running(R"("hasRfid": false, "hasObu": true, "hasRoute": true)", 5) << bounce << "online"
        << "#0004" << "RFID is not operational" << "A1" << "V-17";
    QTest::newRow("reader checked before the on-board unit")
        << none << running(R"("hasRfid": false, "hasObu": false, "hasRoute": true)") << bounce << "online"
        << "#0004" << "RFID is not operational" << "A1" << "V-17";
    QTest::newRow("missing flags count as false") << none << running("") << bounce << "online" << "#0004"
                                                  << "RFID is not operational" << "A1" << "V-17";
    QTest::newRow("on-board unit lost") << none << running(NoObu) << bounce << "online" << "#0005"
                                        << "Disconnected from OBC" << "A1" << "V-17";
    QTest::newRow("clock not synchronized")
        << none << running(R"("hasRfid": true, "hasObu": true, "hasNtp": false, "hasRoute": true)") << bounce
        << "online" << "#0007" << "NTP not synchronized" << "A1" << "V-17";
    QTest::newRow("clock checked before the route")
        << none << running(R"("hasRfid": true, "hasObu": true, "hasNtp": false, "hasRoute": false)") << bounce
        << "online" << "#0007" << "NTP not synchronized" << "A1" << "V-17";
    QTest::newRow("no route") << none << running(R"("hasRfid": true, "hasObu": true, "hasNtp": true)")
                              << QStringList { "out-of-service" } << "out-of-service" << "#0006" << "No route"
                              << "A1" << "V-17";
    QTest::newRow("recovery clears the reason without a status change")
        << running(NoObu) << running(AllGood) << QStringList() << "online" << "" << "" << "A1" << "V-17";
}

void tst_NOVKTerminal::statusMessageSetsStatusAndReason()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, message);
    QFETCH(QStringList, statuses);
    QFETCH(QString, status);
    QFETCH(QString, code);
    QFETCH(QString, reason);
    QFETCH(QString, route);
    QFETCH(QString, vehicle);

    if (!before.isEmpty())
        QVERIFY(deliver(topic("/status"), before));
    m_events.clear();
    QVERIFY(deliver(topic("/status"), message));

    for (QString& s : statuses)
        s.prepend("status ");
    QCOMPARE(events("status "), statuses);
    QCOMPARE(m_terminal->status(), status);
    QCOMPARE(m_terminal->reasonCode(), code);
    QCOMPARE(m_terminal->reason(), reason);
    QCOMPARE(m_terminal->route(), route);
    QCOMPARE(m_terminal->vehicle(), vehicle);
}

void tst_NOVKTerminal::identicalFailureMessagesRepeatStatusButNotReason_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("reason");

    QTest::newRow("service down") << QByteArray(R"({"service": false})") << "#0002 DIZ service down";
    QTest::newRow("reader in error") << running(R"("hasRfid": false)", 5) << "#0004 RFID is not operational";
    QTest::newRow("on-board unit lost") << running(NoObu) << "#0005 Disconnected from OBC";
    QTest::newRow("clock not synchronized")
        << running(R"("hasRfid": true, "hasObu": true, "hasNtp": false)") << "#0007 NTP not synchronized";
}

void tst_NOVKTerminal::identicalFailureMessagesRepeatStatusButNotReason()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, reason);

    QVERIFY(deliver(topic("/status"), message));
    QVERIFY(deliver(topic("/status"), message));

    QStringList seen;
    for (const QString& event : qAsConst(m_events)) {
        if (event.startsWith("status ") || event.startsWith("reason "))
            seen << event;
    }
    QCOMPARE(seen, (QStringList { "status offline", "status online", "reason " + reason,
                                  "status offline", "status online" }));
}

void tst_NOVKTerminal::lostBrokerGivesOfflineUntilTheServiceReportsAgain()
{
    QVERIFY(deliver(topic("/status"), running(AllGood)));
    QCOMPARE(m_terminal->status(), QString("online"));
    m_events.clear();

    m_broker.stop();
    QTRY_COMPARE(m_terminal->status(), QString("offline"));
    QCOMPARE(m_terminal->reasonCode(), QString("#0001"));
    QCOMPARE(m_terminal->reason(), QString("MQTT Disconnected"));
    QCOMPARE(m_events, (QStringList { "status offline", "reason #0001 MQTT Disconnected" }));

    QVERIFY2(m_broker.restart(), qPrintable(m_broker.log()));
    QVERIFY2(connectProxy(), "the proxy's client did not come back with its subscriptions");
    QCOMPARE(m_terminal->status(), QString("offline"));

    m_peer = std::make_unique<ServicePeer>(m_broker.port());
    QVERIFY(m_peer->connectToBroker());
    QVERIFY(deliver(topic("/status"), running(AllGood)));
    QCOMPARE(m_terminal->status(), QString("online"));
    QCOMPARE(m_terminal->reasonCode(), QString());
}

void tst_NOVKTerminal::infoMessageFillsVersionAndReaders()
{
    const QByteArray info = R"({"device": {
        "barcode": {"firmware": "B-1.2", "model": "BC200", "manufacturer": "Maker"},
        "rfid": {"firmware": "R-3.4", "model": "RD9", "manufacturer": "Maker", "uid": "00FF"}},
        "service": {"version": "2.1.0"}})";
    QVERIFY(deliver(topic("/info"), info));
    QVERIFY(deliver(topic("/info"), info));

    QCOMPARE(m_terminal->version(), QString("2.1.0"));
    QCOMPARE(m_events, QStringList { "version 2.1.0" });
    QCOMPARE(m_terminal->rfid()->firmware(), QString("R-3.4"));
    QCOMPARE(m_terminal->rfid()->model(), QString("RD9"));
    QCOMPARE(m_terminal->rfid()->deviceUid(), QString("00FF"));
    QCOMPARE(m_terminal->barcode()->firmware(), QString("B-1.2"));
    QCOMPARE(m_terminal->barcode()->manufacturer(), QString("Maker"));
}

void tst_NOVKTerminal::configMessageOfTextsFillsTheModel_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("secs");
    QTest::addColumn<bool>("qr");
    QTest::addColumn<QString>("urlLine"); // what the log shows of the URL

    auto config = [](const char* diz, const char* validator) {
        return QStringLiteral(R"({"diz": {%1}, "validator": {%2}})")
            .arg(QLatin1String(diz), QLatin1String(validator))
            .toUtf8();
    };
    const char* const host = R"("obu_host": "127.0.0.1")";

    QTest::newRow("every member as text") << FullConfig << "127.0.0.1" << "driver" << "s3cret" << 1884 << 30 << true
                                          << "mqtt://driver@127.0.0.1:1884";
    QTest::newRow("port as a JSON number is not read")
        << config(R"("obu_host": "127.0.0.1", "obu_port": 1884)", R"("passbackTime": "30")") << "127.0.0.1" << ""
        << "" << -1 << 30 << false << "mqtt://127.0.0.1";
    QTest::newRow("qr_passback as a JSON boolean reads false")
        << config(host, R"("qr_passback": true)") << "127.0.0.1" << "" << "" << -1 << 0 << false << "mqtt://127.0.0.1";
    QTest::newRow("qr_passback compared case-sensitively")
        << config(host, R"("qr_passback": "TRUE")") << "127.0.0.1" << "" << "" << -1 << 0 << false
        << "mqtt://127.0.0.1";
    QTest::newRow("credentials keep reserved characters")
        << config(R"("obu_host": "obu.local", "obu_username": "dr@ver", "obu_password": "p:ss/w rd", "obu_port": "1883")",
                  R"("passbackTime": "600", "qr_passback": "true")")
        << "obu.local" << "dr@ver" << "p:ss/w rd" << 1883 << 600 << true << "mqtt://dr%40ver@obu.local:1883";
    QTest::newRow("texts that are not numbers read 0")
        << config(R"("obu_host": "127.0.0.1", "obu_port": "abc")", R"("passbackTime": "abc")") << "127.0.0.1" << ""
        << "" << -1 << 0 << false << "mqtt://127.0.0.1";
    QTest::newRow("port 0 means none")
        << config(R"("obu_host": "127.0.0.1", "obu_port": "0")", "") << "127.0.0.1" << "" << "" << -1 << 0 << false
        << "mqtt://127.0.0.1";
    QTest::newRow("port beyond the range keeps the host")
        << config(R"("obu_host": "127.0.0.1", "obu_port": "70000")", "") << "127.0.0.1" << "" << "" << -1 << 0
        << false << "mqtt://127.0.0.1";
    QTest::newRow("stray blank after the host")
        << config(R"("obu_host": "127.0.0.5 ", "obu_port": " 1883")", "") << "127.0.0.5" << "" << "" << 1883 << 0 << false
        << "mqtt://127.0.0.5:1883";
    QTest::newRow("line end after the host")
        << config(R"("obu_host": "127.0.0.5\n", "obu_port": "1883\n")", "") << "127.0.0.5" << "" << "" << 1883 << 0
        << false << "mqtt://127.0.0.5:1883";
    QTest::newRow("empty document") << QByteArray("{}") << "" << "" << "" << -1 << 0 << false << "mqtt:";
}

void tst_NOVKTerminal::configMessageOfTextsFillsTheModel()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, port);
    QFETCH(int, secs);
    QFETCH(bool, qr);
    QFETCH(QString, urlLine);

    LogCapture log;
    QVERIFY(deliver(topic("/config"), message));
    QVERIFY(deliver(topic("/config"), message));

    const NOKVTerminalConfig* config = m_terminal->config();
    const QUrl url = config->obuUrl();
    QCOMPARE(url.scheme(), QString("mqtt"));
    QCOMPARE(url.host(), host);
    QCOMPARE(url.userName(QUrl::FullyDecoded), user);
    QCOMPARE(url.password(QUrl::FullyDecoded), password);
    QCOMPARE(url.port(), port);
    QCOMPARE(config->passbackSecs(), secs);
    QCOMPARE(config->passbackQrEnabled(), qr);
    QVERIFY2(m_events == QStringList({ "config", "config" }), "configChanged must follow every /config message");

    const QStringList lines = log.texts("[NOVKTerminal] ");
    const int start = lines.indexOf("[NOVKTerminal] Config received : ");
    QVERIFY2(start >= 0, "the received configuration was not logged");
    QCOMPARE(lines.mid(start, 4), (QStringList { "[NOVKTerminal] Config received : ",
                                   "[NOVKTerminal] OBU URL         : " + urlLine,
                                   "[NOVKTerminal] Passback Time   : " + QString::number(secs) + " sec(s)",
                                   QString("[NOVKTerminal] Passback QR En  : ") + (qr ? "true" : "false") }));
}

void tst_NOVKTerminal::saveConfigPublishesTypedValues_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<int>("secs");
    QTest::addColumn<bool>("qr");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("full URL") << QUrl("mqtt://driver:s3cret@127.0.0.1:1884") << 30 << true
                              << QByteArray(R"({"diz": {"obu_host": "127.0.0.1", "obu_password": "s3cret",
                                  "obu_port": 1884, "obu_username": "driver"},
                                  "validator": {"passbackTime": 30, "qr_passback": true}})");
    QTest::newRow("parts sent decoded") << QUrl("mqtt://dr%40ver:p%3Ass%2Fw%20rd@obu.local:1883") << 600 << false
                                        << QByteArray(R"({"diz": {"obu_host": "obu.local", "obu_password": "p:ss/w rd",
                                            "obu_port": 1883, "obu_username": "dr@ver"},
                                            "validator": {"passbackTime": 600, "qr_passback": false}})");
}

void tst_NOVKTerminal::saveConfigPublishesTypedValues()
{
    QFETCH(QUrl, url);
    QFETCH(int, secs);
    QFETCH(bool, qr);
    QFETCH(QByteArray, expected);

    m_terminal->config()->setObuUrl(url);
    m_terminal->config()->setPassbackSecs(secs);
    m_terminal->config()->setPassbackQrEnabled(qr);
    m_terminal->saveConfig();

    QVERIFY2(m_peer->waitForMessages(topic("/config/set")), "no configuration document was published");
    const ServicePeer::Message sent = m_peer->messagesOn(topic("/config/set")).first();
    QCOMPARE(sent.payload, QJsonDocument::fromJson(expected).toJson());
    QVERIFY(!sent.retain);
}

// An address without a host or port would cut the validator off its on-board unit.
void tst_NOVKTerminal::saveConfigNeverSendsAnUnusableAddress_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::newRow("no port") << QUrl("mqtt://127.0.0.1");
    QTest::newRow("no URL") << QUrl();
    QTest::newRow("no host") << QUrl("mqtt://driver:s3cret@:1884");
}

void tst_NOVKTerminal::saveConfigNeverSendsAnUnusableAddress()
{
    QFETCH(QUrl, url);
    m_terminal->config()->setObuUrl(url);
    LogCapture log;

    m_terminal->saveConfig();
    m_terminal->refreshConfig();

    QVERIFY(m_peer->waitForMessages(topic("/config/get")));
    QVERIFY2(m_peer->messagesOn(topic("/config/set")).isEmpty(), "an unusable address was sent");
    QCOMPARE(log.texts("[NOVKTerminal] WARN: Configuration not sent, OBC URL ").size(), 1);
    QVERIFY(!log.dump().contains("s3cret"));
}

void tst_NOVKTerminal::refreshConfigAsksWithAnEmptyObjectText()
{
    m_terminal->refreshConfig();
    QVERIFY(m_peer->waitForMessages(topic("/config/get")));
    QCOMPARE(m_peer->messagesOn(topic("/config/get")).first().payload, QByteArray("{ }"));
}

void tst_NOVKTerminal::readerCommandsAreSentOnlyWhenNeeded_data()
{
    QTest::addColumn<int>("rfidState");
    QTest::addColumn<bool>("barcodeEnabled");
    QTest::addColumn<QStringList>("commands"); // one after the other, before the next status
    QTest::addColumn<QStringList>("topics"); // what is sent, in order
    QTest::addColumn<QByteArray>("payload"); // of the first

    const QByteArray autoread = QJsonDocument(QJsonObject { { "autoread", true } }).toJson();
    const auto row = [](const char* name) { return &QTest::newRow(name); };
    *row("enable idle reader") << 1 << false << QStringList { "enableRfid" } << QStringList { "quvo/rfid/enable" } << autoread;
    *row("enable searching reader") << 2 << false << QStringList { "enableRfid" } << QStringList() << QByteArray();
    *row("enable reader holding a card") << 3 << false << QStringList { "enableRfid" } << QStringList() << QByteArray();
    *row("disable searching reader") << 2 << false << QStringList { "disableRfid" } << QStringList { "quvo/rfid/disable" }
                                     << QByteArray();
    *row("disable reader holding a card") << 3 << false << QStringList { "disableRfid" }
                                          << QStringList { "quvo/rfid/disable" } << QByteArray();
    *row("disable idle reader") << 1 << false << QStringList { "disableRfid" } << QStringList() << QByteArray();
    *row("enable disabled scanner") << 1 << false << QStringList { "enableBarcode" }
                                    << QStringList { "quvo/barcode/enable" } << QByteArray();
    *row("enable enabled scanner") << 1 << true << QStringList { "enableBarcode" } << QStringList() << QByteArray();
    *row("disable enabled scanner") << 1 << true << QStringList { "disableBarcode" }
                                    << QStringList { "quvo/barcode/disable" } << QByteArray();
    *row("disable disabled scanner") << 1 << false << QStringList { "disableBarcode" } << QStringList() << QByteArray();
    // The status still shows the readers off when they are to be off again.
    *row("reader switched on and off again") << 1 << false << QStringList { "enableRfid", "disableRfid" }
                                             << QStringList { "quvo/rfid/enable", "quvo/rfid/disable" } << autoread;
    *row("scanner switched on and off again") << 1 << false << QStringList { "enableBarcode", "disableBarcode" }
                                              << QStringList { "quvo/barcode/enable", "quvo/barcode/disable" } << QByteArray();
    *row("reader switched off and on again") << 2 << false << QStringList { "disableRfid", "enableRfid" }
                                             << QStringList { "quvo/rfid/disable", "quvo/rfid/enable" } << QByteArray();
}

void tst_NOVKTerminal::readerCommandsAreSentOnlyWhenNeeded()
{
    QFETCH(int, rfidState);
    QFETCH(bool, barcodeEnabled);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, topics);
    QFETCH(QByteArray, payload);

    const QByteArray status = QStringLiteral(R"({"service": true, "device": {"rfid": {"state": %1},
        "barcode": {"enabled": %2}}, "state": {"hasRfid": true, "hasObu": true, "hasRoute": true}})")
                                  .arg(rfidState)
                                  .arg(barcodeEnabled ? "true" : "false")
                                  .toUtf8();
    QVERIFY(deliver(::topic("/status"), status));
    m_peer->clear();

    for (const QString& command : commands)
        QVERIFY(QMetaObject::invokeMethod(m_terminal.get(), qPrintable(command)));
    // Sent after the commands on the same connection: once it is here, so are they.
    m_terminal->refreshConfig();
    QVERIFY(m_peer->waitForMessages(::topic("/config/get")));

    QList<ServicePeer::Message> sent;
    QStringList sentTopics;
    for (const ServicePeer::Message& m : m_peer->messages()) {
        if (m.topic.startsWith("quvo/rfid/") || m.topic.startsWith("quvo/barcode/")) {
            sent << m;
            sentTopics << m.topic;
        }
    }
    QCOMPARE(sentTopics, topics);
    if (!sent.isEmpty()) {
        QCOMPARE(sent.first().payload, payload);
        QVERIFY(!sent.first().retain);
    }
}

void tst_NOVKTerminal::serviceEventsBecomeSignals_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("expected");

    const QString found = "quvo/rfid/card/found";
    const QString removed = "quvo/rfid/card/removed";
    QTest::newRow("card found") << found << QByteArray(R"({"uid": "04A1B2C3", "type": 4})")
                                << QStringList { "card 04A1B2C3 / MIFARE Classic 1K" };
    QTest::newRow("DESFire card found") << found << QByteArray(R"({"uid": "04FF", "type": 256})")
                                        << QStringList { "card 04FF / MIFARE DESFire" };
    QTest::newRow("combined type code") << found << QByteArray(R"({"uid": "04FF", "type": 3})")
                                        << QStringList { "card 04FF / Unknown" };
    QTest::newRow("type missing") << found << QByteArray(R"({"uid": "04FF"})") << QStringList { "card 04FF / Unknown" };
    QTest::newRow("card removed, payload not JSON") << removed << QByteArray("gone") << QStringList { "removed" };
    QTest::newRow("card removed, empty payload") << removed << QByteArray() << QStringList { "removed" };
    QTest::newRow("retry, empty payload") << topic("/rfid/retry") << QByteArray() << QStringList { "retry" };
    QTest::newRow("retry with a document") << topic("/rfid/retry") << QByteArray(R"({"uid": "04FF"})")
                                           << QStringList { "retry" };
    QTest::newRow("service's own card removal is ignored") << topic("/rfid/removed") << QByteArray(R"({"uid": "04FF"})")
                                                           << QStringList();
    QTest::newRow("maintenance barcode passed on whole")
        << topic("/barcode/maintenance/scanned")
        << QByteArray(R"({"validator": {"obc": "mqtt://127.0.0.1:1883"}, "network": {"dhcp": true}})")
        << QStringList { R"(maintenance {"network":{"dhcp":true},"validator":{"obc":"mqtt://127.0.0.1:1883"}})" };
    QTest::newRow("empty maintenance barcode is an empty object")
        << topic("/barcode/maintenance/scanned") << QByteArray() << QStringList { "maintenance {}" };
}

void tst_NOVKTerminal::serviceEventsBecomeSignals()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, expected);

    LogCapture log;
    QVERIFY(deliver(topic, payload));
    QCOMPARE(m_events, expected);
    QVERIFY2(log.texts("[NOVKTerminal] Failed").isEmpty(), "a well-formed event was reported as malformed");
}

void tst_NOVKTerminal::validatedTicketsArriveAsTransactions_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("transaction");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("denyReason");
    QTest::addColumn<QVariantMap>("details"); // only the entries to check
    QTest::addColumn<int>("expiresInMinutes"); // -1: no expiry

    const QDateTime activation = Transaction::convertTimestamp("2024-03-01T10:00:00Z");

    QTest::newRow("e-purse card")
        << topic("/rfid/scanned")
        << QByteArray(R"({"result": true, "type": 2, "card": {"balanceBefore": 250, "balanceAfter": 100}})") << true
        << 2 << "Unknown Error" << QVariantMap { { "deducted", 1.5 }, { "remaining", 1.0 } } << -1;
    QTest::newRow("barcode ticket")
        << topic("/barcode/scanned")
        << QByteArray(R"({"result": true, "type": 0, "ticketId": "T-1", "barcode": {"fromStopGroupName": "Port",
                          "toStopGroupName": "Airport", "transferRemainingMin": 45}})")
        << true << 0 << "Unknown Error"
        << QVariantMap { { "fromStopGroupName", "Port" }, { "toStopGroupName", "Airport" },
                         { "transferRemainingMin", 45 } }
        << -1;
    QTest::newRow("period pass by days")
        << topic("/rfid/scanned")
        << QByteArray(R"({"result": true, "type": 8, "card": {"periodPass": {"remainingDays": 2,
                          "activationTimestamp": "2024-03-01T10:00:00Z"}}})")
        << true << 8 << "Unknown Error"
        << QVariantMap { { "remaining", 2880 }, { "activationTimestamp", activation } } << 2880;
    QTest::newRow("journeys card without trips")
        << topic("/rfid/scanned")
        << QByteArray(R"({"result": false, "type": 5, "denyReason": {"id": 204}, "card": {"storedJourneys":
                          {"after": 0, "activationTimestamp": "2024-03-01T10:00:00Z", "transferRemainingMin": 0}}})")
        << false << 5 << "The card does not have enough trips"
        << QVariantMap { { "remaining", 0 }, { "activationTimestamp", activation } } << -1;
    QTest::newRow("blocked card") << topic("/rfid/scanned")
                                  << QByteArray(R"({"result": false, "type": 10, "denyReason": {"id": 250}})") << false
                                  << 10 << "The card is blocked" << Transaction::defaultDetails() << -1;
    QTest::newRow("empty barcode message") << topic("/barcode/scanned") << QByteArray() << false << 0
                                           << "Unknown Error" << Transaction::defaultDetails() << -1;
}

void tst_NOVKTerminal::validatedTicketsArriveAsTransactions()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, transaction);
    QFETCH(bool, valid);
    QFETCH(int, type);
    QFETCH(QString, denyReason);
    QFETCH(QVariantMap, details);
    QFETCH(int, expiresInMinutes);

    QSignalSpy spy(m_terminal.get(), &NOVKTerminal::ticketValidated);
    const QByteArray payload = transaction.isEmpty() ? QByteArray()
                                                     : "{\"transaction\": " + transaction + "}";
    QVERIFY(deliver(topic, payload));

    QCOMPARE(spy.count(), 1);
    QVERIFY2(spy.first().first().canConvert<Transaction>(), "the signal's Transaction did not reach the spy");
    const Transaction ticket = qvariant_cast<Transaction>(spy.first().first());
    QCOMPARE(ticket.valid(), valid);
    QCOMPARE(int(ticket.type()), type);
    QCOMPARE(ticket.denyReason(), denyReason);
    const QVariantMap actual = ticket.details();
    for (auto it = details.cbegin(); it != details.cend(); ++it)
        QVERIFY2(actual.value(it.key()) == it.value(),
                 qPrintable(QString("detail %1 is %2, expected %3")
                                .arg(it.key(), actual.value(it.key()).toString(), it.value().toString())));
    if (expiresInMinutes >= 0) {
        const qint64 seconds = QDateTime::currentDateTime().secsTo(actual.value("expires").toDateTime());
        QVERIFY2(qAbs(seconds - expiresInMinutes * 60) < 60, qPrintable(QString("expires in %1 s").arg(seconds)));
    }
}

void tst_NOVKTerminal::malformedJsonLogsOneCriticalLineAndChangesNothing_data()
{
    QTest::addColumn<QString>("topic");

    for (const char* suffix : { "/info", "/status", "/config", "/rfid/retry", "/rfid/removed", "/rfid/scanned",
                                "/barcode/scanned", "/barcode/maintenance/scanned" })
        QTest::newRow(suffix) << topic(suffix);
    QTest::newRow("card found") << "quvo/rfid/card/found";
}

void tst_NOVKTerminal::malformedJsonLogsOneCriticalLineAndChangesNothing()
{
    QFETCH(QString, topic);

    QVERIFY(deliver(::topic("/info"), R"({"device": {"rfid": {"firmware": "R-3.4"}, "barcode": {"firmware": "B-1"}},
                                         "service": {"version": "2.1.0"}})"));
    QVERIFY(deliver(::topic("/status"), running(NoObu)));
    QVERIFY(deliver(::topic("/config"), FullConfig));
    const QStringList before = state();
    m_events.clear();

    const QByteArray garbled = R"({"service": true, "state": {"hasRoute": tru)";
    QJsonParseError error;
    QJsonDocument::fromJson(garbled, &error);
    LogCapture log;
    QVERIFY(deliver(topic, garbled));

    QStringList criticals;
    for (const LogCapture::Line& line : log.lines()) {
        if (line.type == QtCriticalMsg)
            criticals << line.text;
    }
    QCOMPARE(criticals, QStringList { "[NOVKTerminal] Failed to parse JSON message: " + error.errorString() });
    QCOMPARE(m_events, QStringList());
    QCOMPARE(state(), before);
}

void tst_NOVKTerminal::screensFindWhatTheyBindTo_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");

    QTest::newRow("status") << "validatorManager.status" << "online";
    QTest::newRow("reason") << "validatorManager.reason" << "Disconnected from OBC";
    QTest::newRow("version") << "validatorManager.version" << "2.1.0";
    QTest::newRow("vehicle") << "validatorManager.vehicle" << "V-17";
    QTest::newRow("route") << "validatorManager.route" << "A1";
    QTest::newRow("OBU URL") << "validatorManager.config.obuUrl.toString()" << "mqtt://driver:s3cret@127.0.0.1:1884";
    QTest::newRow("passback time") << "validatorManager.config.passbackSecs" << "30";
    QTest::newRow("QR passback") << "validatorManager.config.passbackQrEnabled" << "true";
    QTest::newRow("reader firmware") << "validatorManager.rfid.firmware" << "R-3.4";
    QTest::newRow("reader state") << "validatorManager.rfid.state" << "Searching";
    QTest::newRow("reader enabled") << "validatorManager.rfid.enabled" << "true";
    QTest::newRow("SAM") << "validatorManager.rfid.sam.uid" << "5A01";
    QTest::newRow("scanner") << "validatorManager.barcode.firmware + ' ' + validatorManager.barcode.active"
                             << "B-1 true";
    for (const char* slot : { "enableBarcode", "disableBarcode", "enableRfid", "disableRfid", "saveConfig",
                              "refreshConfig" })
        QTest::newRow(slot) << QString("typeof validatorManager.%1").arg(slot) << "function";
}

void tst_NOVKTerminal::screensFindWhatTheyBindTo()
{
    QFETCH(QString, expression);
    QFETCH(QString, expected);

    QVERIFY(deliver(topic("/info"), R"({"device": {"rfid": {"firmware": "R-3.4"}, "barcode": {"firmware": "B-1"}},
                                       "service": {"version": "2.1.0"}})"));
    QVERIFY(deliver(topic("/status"), R"({"service": true, "obu": {"vehicleUuid": "V-17"}, "route": {"axisName": "A1"},
        "device": {"rfid": {"active": true, "state": 2, "sams": [{"slot": 1, "uid": "5A01"}]}, "barcode": {"active": true}},
        "state": {"hasRfid": true, "hasObu": false}})"));
    QVERIFY(deliver(topic("/config"), FullConfig));

    QQmlEngine engine;
    engine.rootContext()->setContextProperty("validatorManager", m_terminal.get());
    QQmlExpression binding(engine.rootContext(), nullptr, expression);
    const QVariant value = binding.evaluate();
    QVERIFY2(!binding.hasError(), qPrintable(binding.error().toString()));
    QCOMPARE(value.toString(), expected);
}

QTEST_GUILESS_MAIN(tst_NOVKTerminal)
#include "tst_NOVKTerminal.moc"
