#include "DeviceTesting.h"
#include "Dispenser.h"
#include "LogCapture.h"
#include "MqttBroker.h"
#include "MqttClient.h"
#include "RFID.h"
#include "ServicePeer.h"
#include "WaitUntil.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using manager::Dispenser;
using manager::MqttClient;
using manager::RFID;

namespace {

const QString Base = QStringLiteral("quvo/dispenser");

void deliver(MqttClient& mqtt, const QString& suffix, const QByteArray& payload)
{
    deliverMessage(mqtt, Base + suffix, payload);
}

QByteArray status(bool active, bool jammed, bool inMouth, bool inRfid)
{
    return compactJson({ { "service", true },
                  { "device", QJsonObject { { "active", active }, { "isJammed", jammed }, { "cardInMouth", inMouth }, { "cardInRfid", inRfid } } } });
}

using Operation = std::function<Deferred<Dispenser::Result>(Dispenser&)>;

} // namespace

Q_DECLARE_METATYPE(Operation)

class tst_Dispenser : public QObject {
    Q_OBJECT

    MqttBroker broker;
    std::unique_ptr<ServicePeer> peer;

    bool connectProxy(MqttClient& mqtt, Dispenser& dispenser)
    {
        connectClient(mqtt, broker.port());
        // The last subscription of the proxy: once it delivers, all do.
        QSignalSpy disposed(&dispenser, &Dispenser::cardDisposed);
        return repeatUntil([&] { peer->publish(Base + "/card/disposed", "{}"); }, [&] { return !disposed.isEmpty(); });
    }

private slots:
    void initTestCase();

    void statusSetsTheSensorFlagsWithTheirLogLines_data();
    void statusSetsTheSensorFlagsWithTheirLogLines();
    void repeatedStatusSignalsAndLogsNothing();
    void statusTextEndsAtAZeroByte();
    void offlineServiceKeepsTheOtherFlags();
    void infoMirrorsIdentity();
    void cardEventsAreSignalled_data();
    void cardEventsAreSignalled();
    void malformedJsonIsLoggedAndChangesNothing();

    void operationsCallTheirTopicWithAnEmptyRequest_data();
    void operationsCallTheirTopicWithAnEmptyRequest();
    void failedCallsCarryCodeAndText_data();
    void failedCallsCarryCodeAndText();
    void callIdentifiersAreCountedPerProxy();
    void waitCollectEndsWithTheRemovalOrTheTimeout_data();
    void waitCollectEndsWithTheRemovalOrTheTimeout();
    void terminalWaitsTenSecondsForAnAnswerAndCountsWholeSeconds();
};

void tst_Dispenser::initTestCase()
{
    QVERIFY2(broker.start(), qPrintable(broker.log()));
    peer = std::make_unique<ServicePeer>(broker.port(), QStringLiteral("dispenser_service"));
    QVERIFY(peer->connectToBroker());
}

void tst_Dispenser::statusSetsTheSensorFlagsWithTheirLogLines_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("line");

    QTest::newRow("active") << status(true, false, false, false) << "active" << int(QtInfoMsg)
                            << "[Dispenser] Active changed : true";
    QTest::newRow("jammed") << status(false, true, false, false) << "isJammed" << int(QtInfoMsg)
                            << "[Dispenser] Jammed changed : true";
    QTest::newRow("card in mouth") << status(false, false, true, false) << "cardInMouth" << int(QtWarningMsg)
                                   << "[Dispenser] Card in Mouth changed true";
    QTest::newRow("card at the reader") << status(false, false, false, true) << "cardInRfid" << int(QtWarningMsg)
                                        << "[Dispenser] Card in RFID changed true";
}

void tst_Dispenser::statusSetsTheSensorFlagsWithTheirLogLines()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, flag);
    QFETCH(int, level);
    QFETCH(QString, line);

    MqttClient mqtt;
    Dispenser dispenser(mqtt, Base);
    QSignalSpy changed(&dispenser, dispenser.metaObject()->property(dispenser.metaObject()->indexOfProperty(qPrintable(flag))).notifySignal());
    LogCapture log;

    deliver(mqtt, "/status", payload);

    const QMap<QString, bool> flags = {
        { "active", dispenser.active() },
        { "isJammed", dispenser.isJammed() },
        { "cardInMouth", dispenser.cardInMouth() },
        { "cardInRfid", dispenser.cardInRfid() },
    };
    for (auto it = flags.cbegin(); it != flags.cend(); ++it)
        QVERIFY2(it.value() == (it.key() == flag), qPrintable(it.key() + " is wrong"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(log.texts("[Dispenser]"), QStringList { line });
    QCOMPARE(int(log.lines().first().type), level);
}

void tst_Dispenser::repeatedStatusSignalsAndLogsNothing()
{
    MqttClient mqtt;
    Dispenser dispenser(mqtt, Base);
    deliver(mqtt, "/status", status(true, true, true, true));
    QSignalSpy active(&dispenser, &Dispenser::activeChanged);
    QSignalSpy jammed(&dispenser, &Dispenser::isJammedChanged);
    QSignalSpy mouth(&dispenser, &Dispenser::cardInMouthChanged);
    QSignalSpy rfid(&dispenser, &Dispenser::cardInRfidChanged);
    LogCapture log;

    deliver(mqtt, "/status", status(true, true, true, true));

    QCOMPARE(active.count() + jammed.count() + mouth.count() + rfid.count(), 0);
    QCOMPARE(log.texts("[Dispenser]"), QStringList());
}

void tst_Dispenser::statusTextEndsAtAZeroByte()
{
    MqttClient mqtt;
    Dispenser dispenser(mqtt, Base);
    LogCapture log;

    deliver(mqtt, "/status", status(true, false, false, false) + QByteArray(1, '\0') + "garbage");

    QVERIFY2(dispenser.active(), qPrintable(log.dump()));
}

void tst_Dispenser::offlineServiceKeepsTheOtherFlags()
{
    MqttClient mqtt;
    Dispenser dispenser(mqtt, Base);
    deliver(mqtt, "/status", status(true, true, true, false));

    deliver(mqtt, "/status", R"({"service": false, "device": {"active": true}})");

    QVERIFY(!dispenser.active());
    QVERIFY2(dispenser.isJammed(), "an offline service says nothing about the jam");
    QVERIFY(dispenser.cardInMouth());
}

void tst_Dispenser::infoMirrorsIdentity()
{
    MqttClient mqtt;
    Dispenser dispenser(mqtt, Base);
    QSignalSpy model(&dispenser, &Dispenser::modelChanged);

    deliver(mqtt, "/info", R"({"device": {"firmware": "3.0", "manufacturer": "Acme", "model": "D5"}, "service": {"version": "0.9"}})");

    QCOMPARE(dispenser.firmware(), QString("3.0"));
    QCOMPARE(dispenser.manufacturer(), QString("Acme"));
    QCOMPARE(dispenser.model(), QString("D5"));
    QCOMPARE(dispenser.software(), QString("0.9"));
    QCOMPARE(model.count(), 1);
}

void tst_Dispenser::cardEventsAreSignalled_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("signal");

    QTest::newRow("inserted") << "/card/inserted" << QByteArray("{}") << "cardAccepted";
    QTest::newRow("removed, empty body") << "/card/removed" << QByteArray() << "cardRemoved";
    QTest::newRow("disposed") << "/card/disposed" << QByteArray(R"({"bin": 1})") << "cardDisposed";
}

void tst_Dispenser::cardEventsAreSignalled()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, payload);
    QFETCH(QString, signal);

    MqttClient mqtt;
    Dispenser dispenser(mqtt, Base);
    QSignalSpy accepted(&dispenser, &Dispenser::cardAccepted);
    QSignalSpy removed(&dispenser, &Dispenser::cardRemoved);
    QSignalSpy disposed(&dispenser, &Dispenser::cardDisposed);

    deliver(mqtt, suffix, payload);

    QCOMPARE(accepted.count(), signal == "cardAccepted" ? 1 : 0);
    QCOMPARE(removed.count(), signal == "cardRemoved" ? 1 : 0);
    QCOMPARE(disposed.count(), signal == "cardDisposed" ? 1 : 0);
}

void tst_Dispenser::malformedJsonIsLoggedAndChangesNothing()
{
    MqttClient mqtt;
    Dispenser dispenser(mqtt, Base);
    deliver(mqtt, "/status", status(true, false, false, false));
    QSignalSpy active(&dispenser, &Dispenser::activeChanged);
    QSignalSpy removed(&dispenser, &Dispenser::cardRemoved);
    LogCapture log;

    deliver(mqtt, "/status", R"({"service": fals)");
    deliver(mqtt, "/card/removed", "not json");

    QCOMPARE(log.texts("[Dispenser]"),
             (QStringList { R"([Dispenser] ERROR: Failed to parse JSON message (topic=quvo/dispenser/status) :{"service": fals ))",
                            "[Dispenser] ERROR: Failed to parse JSON message (topic=quvo/dispenser/card/removed) :not json )" }));
    QCOMPARE(log.lines().first().type, QtCriticalMsg);
    QVERIFY(dispenser.active());
    QCOMPARE(active.count() + removed.count(), 0);
}

void tst_Dispenser::operationsCallTheirTopicWithAnEmptyRequest_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<Operation>("operation");

    QTest::newRow("accept") << "/accept" << Operation(&Dispenser::accept);
    QTest::newRow("issue") << "/issue" << Operation(&Dispenser::issue);
    QTest::newRow("eject") << "/eject" << Operation(&Dispenser::eject);
    QTest::newRow("dispose") << "/dispose" << Operation(&Dispenser::dispose);
    QTest::newRow("collect") << "/collect" << Operation(&Dispenser::collect);
    QTest::newRow("enable accept") << "/accept/enable" << Operation(&Dispenser::enableAccept);
    QTest::newRow("disable accept") << "/accept/disable" << Operation(&Dispenser::disableAccept);
}

void tst_Dispenser::operationsCallTheirTopicWithAnEmptyRequest()
{
    QFETCH(QString, suffix);
    QFETCH(Operation, operation);

    MqttClient mqtt;
    Dispenser dispenser(mqtt, Base);
    QVERIFY(connectProxy(mqtt, dispenser));
    QList<QByteArray> requests;
    QVERIFY(peer->serve(Base + suffix, [&](const QString&, const QByteArray& payload) {
        requests << payload;
        return ServicePeer::Reply::answer(R"({"completed": true})");
    }));

    Outcome<Dispenser::Result> outcome(operation(dispenser));

    QVERIFY(outcome.waitSettled());
    QCOMPARE(requests, QList<QByteArray> { "{}" });
    QVERIFY(outcome.resolved());
    QCOMPARE(outcome.value().code, 0);
    QCOMPARE(outcome.value().error, QString());
}

void tst_Dispenser::failedCallsCarryCodeAndText_data()
{
    QTest::addColumn<QByteArray>("answer"); // empty: silence
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("error");

    QTest::newRow("refused eject") << QByteArray(R"({"completed": false, "error": {"code": 5, "description": "Card stuck in transport"}})")
                                   << 5 << "Card stuck in transport";
    QTest::newRow("no answer") << QByteArray() << -1 << "Timeout";
}

void tst_Dispenser::failedCallsCarryCodeAndText()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, code);
    QFETCH(QString, error);

    MqttClient mqtt;
    Dispenser dispenser(mqtt, Base);
    dispenser.setRpcTimeout(200);
    QVERIFY(connectProxy(mqtt, dispenser));
    QVERIFY(peer->serve(Base + "/eject", [&](const QString&, const QByteArray&) {
        return answer.isEmpty() ? ServicePeer::Reply::silence() : ServicePeer::Reply::answer(answer);
    }));

    Outcome<Dispenser::Result> outcome(dispenser.eject());

    QVERIFY(outcome.waitSettled());
    QVERIFY(outcome.rejected());
    QCOMPARE(outcome.value().code, code);
    QCOMPARE(outcome.value().error, error);
}

void tst_Dispenser::callIdentifiersAreCountedPerProxy()
{
    MqttClient mqtt;
    Dispenser dispenser(mqtt, Base);
    RFID rfid(mqtt, QStringLiteral("quvo/rfid"));
    QVERIFY(connectProxy(mqtt, dispenser));
    QStringList dispenserIds;
    QStringList readerIds;
    const auto record = [](QStringList& ids) {
        return [&ids](const QString& id, const QByteArray&) {
            ids << id;
            return ServicePeer::Reply::answer(R"({"completed": true})");
        };
    };
    QVERIFY(peer->serve(Base + "/issue", record(dispenserIds)));
    QVERIFY(peer->serve(Base + "/eject", record(dispenserIds)));
    QVERIFY(peer->serve("quvo/rfid/enable", record(readerIds)));

    QVERIFY(Outcome<Dispenser::Result>(dispenser.issue()).waitSettled());
    QVERIFY(Outcome<RFID::Result>(rfid.enable(false)).waitSettled());
    QVERIFY(Outcome<Dispenser::Result>(dispenser.eject()).waitSettled());
    QVERIFY(Outcome<RFID::Result>(rfid.enable(false)).waitSettled());

    QCOMPARE(dispenserIds, (QStringList { "1", "2" }));
    QCOMPARE(readerIds, (QStringList { "1", "2" }));
}

void tst_Dispenser::waitCollectEndsWithTheRemovalOrTheTimeout_data()
{
    QTest::addColumn<QString>("removal"); // how the removal comes: "broker", "intake" or "none"

    QTest::newRow("taken") << "broker";
    // Sent before the wait's own subscription reached the broker: only the
    // proxy's standing subscription brings it.
    QTest::newRow("taken at once") << "intake";
    QTest::newRow("left in the mouth") << "none";
}

void tst_Dispenser::waitCollectEndsWithTheRemovalOrTheTimeout()
{
    QFETCH(QString, removal);

    MqttClient mqtt;
    Dispenser dispenser(mqtt, Base);
    dispenser.setCollectSecond(100);
    QVERIFY(connectProxy(mqtt, dispenser));
    QSignalSpy removed(&dispenser, &Dispenser::cardRemoved);
    QElapsedTimer clock;
    clock.start();

    Outcome<Dispenser::Result> outcome(dispenser.waitCollect(3));
    if (removal == "broker")
        QVERIFY(peer->publish(Base + "/card/removed", "{}"));
    else if (removal == "intake")
        deliver(mqtt, "/card/removed", "{}");

    QVERIFY(outcome.waitSettled(2000));
    if (removal != "none") {
        QVERIFY(outcome.resolved());
        QCOMPARE(outcome.value().code, 0);
        QCOMPARE(removed.count(), 1);
    } else {
        QVERIFY(outcome.rejected());
        QCOMPARE(outcome.value().code, -1);
        QCOMPARE(outcome.value().error, QString("Timeout"));
        // Coarse timers may fire up to 5 % early.
        QVERIFY2(clock.elapsed() >= 280, "three 100 ms seconds must pass before giving up");
    }
}

// A shorter call time-out gives up on a transport still moving a card; a
// longer one keeps the driver waiting on a dead service.
void tst_Dispenser::terminalWaitsTenSecondsForAnAnswerAndCountsWholeSeconds()
{
    MqttClient mqtt;
    const Dispenser dispenser(mqtt, Base);

    QCOMPARE(dispenser.rpcTimeout(), 10000);
    QCOMPARE(dispenser.collectSecond(), 1000);
}

QTEST_GUILESS_MAIN(tst_Dispenser)
#include "tst_Dispenser.moc"
