#include "CardIssuer.h"
#include "DeviceTesting.h"
#include "Dispenser.h"
#include "GatePeer.h"
#include "LogCapture.h"
#include "MqttBroker.h"
#include "MqttClient.h"
#include "NOVKv1Card.h"
#include "RFID.h"
#include "ServicePeer.h"
#include "WaitUntil.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using manager::CardIssuer;
using manager::Dispenser;
using manager::MqttClient;
using manager::RFID;

namespace {

Card::Ptr newRecord()
{
    return GatePeer::newRecord();
}

// One gate under test: the program's side (client, proxies, issuer) with
// short time-outs, and the devices played by a GatePeer. Every gate has
// topics of its own, so a late answer meant for an earlier test reaches nobody.
struct Gate {
    Gate(ServicePeer& peer, quint16 port)
        : port(port)
        , id(++gates)
        , rfid(mqtt, QStringLiteral("gate%1/rfid").arg(id))
        , dispenser(mqtt, QStringLiteral("gate%1/dispenser").arg(id))
        , issuer(rfid, dispenser)
        , devices(peer, rfid.base(), dispenser.base())
    {
        rfid.setRpcTimeout(250);
        dispenser.setRpcTimeout(250);
        dispenser.setCollectSecond(20);
        issuer.setFindTimeout(150);
        issuer.setSearchTimeout(150);
        devices.clock.start();
    }

    // Connected, and both devices reported: reader idle, dispenser ready.
    bool start()
    {
        connectClient(mqtt, port);
        if (!waitUntil([this] { return mqtt.isConnected(); }))
            return false;
        return devices.start()
            && repeatUntil([this] { devices.reportStatus(); }, [this] { return issuer.state() == CardIssuer::Ready; });
    }

    static inline int gates = 0;
    quint16 port;
    int id;
    MqttClient mqtt;
    RFID rfid;
    Dispenser dispenser;
    CardIssuer issuer;
    GatePeer devices;
};

QStringList issuerLines(const LogCapture& log)
{
    QStringList lines;
    for (const QString& line : log.texts("[CardIssuer] ")) {
        if (!line.contains("State changed") && !line.contains("checkState()") && !line.contains("fail counter"))
            lines << line.mid(13);
    }
    return lines;
}

} // namespace

class tst_CardIssuer : public QObject {
    Q_OBJECT

    MqttBroker broker;
    std::unique_ptr<ServicePeer> peer;

private slots:
    void initTestCase();

    void stateFollowsTheDevices_data();
    void stateFollowsTheDevices();
    void dispenserEventsReportTheCurrentCard_data();
    void dispenserEventsReportTheCurrentCard();

    void issueWithoutCardRunsEveryStep();
    void issueWithCardOnReaderStartsWithCreate();
    void recordIsWrittenOntoTheCardOnTheReader();
    void moveCardOnRfidUsesTheCardWhereItIs_data();
    void moveCardOnRfidUsesTheCardWhereItIs();
    void failuresNameTheirStep_data();
    void failuresNameTheirStep();
    void fourFailedCardsStopIssuing();
    void uncollectedCardIsRetractedBeforeTheCallFails_data();
    void uncollectedCardIsRetractedBeforeTheCallFails();
    void overlappingOperationsAreRefused();
    void finalReaderDisableFailureOnlyWarns();
};

void tst_CardIssuer::initTestCase()
{
    QVERIFY2(broker.start(), qPrintable(broker.log()));
    peer = std::make_unique<ServicePeer>(broker.port(), QStringLiteral("gate_services"));
    QVERIFY(peer->connectToBroker());
}

void tst_CardIssuer::stateFollowsTheDevices_data()
{
    QTest::addColumn<int>("reader");
    QTest::addColumn<QJsonObject>("dispenser");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("line");

    const QJsonObject ready { { "active", true } };
    const QJsonObject jammed { { "active", true }, { "isJammed", true } };

    QTest::newRow("both idle") << int(RFID::Idle) << ready << int(CardIssuer::Ready) << "State changed : (2) Ready ";
    QTest::newRow("reader error before a jam") << int(RFID::Error) << jammed << int(CardIssuer::Error)
                                               << "State changed : (3) Error (reason=RFID error)";
    QTest::newRow("reader updating while jammed") << int(RFID::Update) << jammed << int(CardIssuer::Init)
                                                  << "State changed : (0) Init (reason=RFID updating)";
    QTest::newRow("dispenser inactive and jammed") << int(RFID::Idle) << QJsonObject { { "isJammed", true } }
                                                   << int(CardIssuer::Error) << "State changed : (3) Error (reason=Dispenser error)";
    QTest::newRow("dispenser jammed") << int(RFID::Idle) << jammed << int(CardIssuer::Error)
                                      << "State changed : (3) Error (reason=Dispenser jammed)";
    QTest::newRow("tag in the field") << int(RFID::CardFound) << ready << int(CardIssuer::Busy)
                                      << "State changed : (1) Busy (reason=Card on RFID)";
    QTest::newRow("card at the reader position") << int(RFID::Idle) << QJsonObject { { "active", true }, { "cardInRfid", true } }
                                                 << int(CardIssuer::Busy) << "State changed : (1) Busy (reason=Card on RFID)";
    QTest::newRow("card in the mouth") << int(RFID::Idle) << QJsonObject { { "active", true }, { "cardInMouth", true } }
                                       << int(CardIssuer::Busy) << "State changed : (1) Busy (reason=Card in Mouth)";
}

void tst_CardIssuer::stateFollowsTheDevices()
{
    QFETCH(int, reader);
    QFETCH(QJsonObject, dispenser);
    QFETCH(int, state);
    QFETCH(QString, line);

    MqttClient mqtt;
    RFID rfid(mqtt, "quvo/rfid");
    Dispenser box(mqtt, "quvo/dispenser");
    CardIssuer issuer(rfid, box);
    QCOMPARE(issuer.state(), CardIssuer::Init);
    LogCapture log;

    deliverMessage(mqtt, "quvo/dispenser/status", compactJson({ { "service", true }, { "device", dispenser } }));
    deliverMessage(mqtt, "quvo/rfid/status", compactJson({ { "service", true }, { "device", QJsonObject { { "state", reader } } } }));

    QCOMPARE(int(issuer.state()), state);
    QVERIFY2(log.texts("[CardIssuer] State changed").endsWith("[CardIssuer] " + line), qPrintable(log.dump()));
    QCOMPARE(issuer.reason(), line.contains("reason=") ? line.section("reason=", 1).chopped(1) : QString());
}

void tst_CardIssuer::dispenserEventsReportTheCurrentCard_data()
{
    QTest::addColumn<QString>("event");

    QTest::newRow("taken by the driver") << "removed";
    QTest::newRow("disposed of") << "disposed";
}

void tst_CardIssuer::dispenserEventsReportTheCurrentCard()
{
    QFETCH(QString, event);

    MqttClient mqtt;
    RFID rfid(mqtt, "quvo/rfid");
    Dispenser box(mqtt, "quvo/dispenser");
    CardIssuer issuer(rfid, box);
    QSignalSpy collected(&issuer, &CardIssuer::cardCollected);
    QSignalSpy disposed(&issuer, &CardIssuer::cardDisposed);
    deliverMessage(mqtt, "quvo/rfid/card/found", R"({"uid": "04ABCD", "type": 4})");
    QCOMPARE(uidOf(issuer.currCard()), QString("04ABCD"));

    deliverMessage(mqtt, "quvo/dispenser/card/" + event, "{}");

    QSignalSpy& reported = event == "removed" ? collected : disposed;
    QCOMPARE(collected.count() + disposed.count(), 1);
    QCOMPARE(reported.count(), 1);
    QCOMPARE(uidOf(reported.first().first().value<Tag::Ptr>()), QString("04ABCD"));
    QVERIFY2(!issuer.currCard(), "the card left the gate and must not stay current");
}

void tst_CardIssuer::issueWithoutCardRunsEveryStep()
{
    Gate gate(*peer, broker.port());
    QVERIFY(gate.start());
    QSignalSpy collected(&gate.issuer, &CardIssuer::cardCollected);
    LogCapture log;

    Outcome<CardIssuer::Result> outcome(gate.issuer.issueCard(newRecord(), 10));

    QVERIFY(outcome.waitSettled());
    QVERIFY2(outcome.resolved(), qPrintable(outcome.value().error));
    QCOMPARE(gate.devices.steps,
             (QStringList { "issue", "enable", "card/found", "disable", "enable", "card/found", "card/create", "card/write",
                            "disable", "eject", "card/removed" }));
    QCOMPARE(gate.issuer.failCount(), 0);
    QCOMPARE(collected.count(), 1);
    QCOMPARE(issuerLines(log), (QStringList {
                                   "WARN: Card not present. Preparing.",
                                   "Moving card on RFID",
                                   "Reading card UID",
                                   "RFID enabled.",
                                   "Card found : 04000001",
                                   "RFID disabled",
                                   "Creating card : NOVKv1",
                                   "RFID enabled.",
                                   "Card found : 04000001",
                                   "Writing card : 04000001",
                                   "Card written successfully : 04000001",
                                   "RFID disabled",
                                   "Ejecting card",
                                   "Card ejected successfully",
                                   "Waiting for card to be collected (timeout=10 sec)",
                                   "Card collected successfully",
                               }));
    QVERIFY(waitUntil([&] { return gate.issuer.state() == CardIssuer::Ready; }));
}

void tst_CardIssuer::issueWithCardOnReaderStartsWithCreate()
{
    Gate gate(*peer, broker.port());
    QVERIFY(gate.start());
    gate.devices.placeCardOnReader();
    QVERIFY(waitUntil([&] { return gate.issuer.currCard(); }));
    gate.devices.steps.clear();
    LogCapture log;

    Outcome<CardIssuer::Result> outcome(gate.issuer.issueCard(newRecord(), 10));

    QVERIFY(outcome.waitSettled());
    QVERIFY2(outcome.resolved(), qPrintable(outcome.value().error));
    QCOMPARE(gate.devices.steps.mid(0, 1), QStringList { "enable" });
    QCOMPARE(gate.devices.steps.filter("card/create").size(), 1);
    QCOMPARE(gate.devices.steps.filter("issue").size(), 0);
    QCOMPARE(issuerLines(log).mid(0, 2), (QStringList { "Card present. Issuing.", "Creating card : NOVKv1" }));
}

void tst_CardIssuer::recordIsWrittenOntoTheCardOnTheReader()
{
    Gate gate(*peer, broker.port());
    QVERIFY(gate.start());
    ServicePeer observer(broker.port());
    QVERIFY(observer.connectToBroker());
    QVERIFY(observer.subscribe(gate.rfid.base() + "/card/write/request/+"));
    const Card::Ptr record = newRecord();
    QVERIFY(record->uid().isEmpty());

    Outcome<CardIssuer::Result> outcome(gate.issuer.issueCard(record, 10));

    QVERIFY(outcome.waitSettled());
    QVERIFY2(outcome.resolved(), qPrintable(outcome.value().error));
    QVERIFY(waitUntil([&] { return !observer.messages().isEmpty(); }));
    const QJsonObject write = QJsonDocument::fromJson(observer.messages().first().payload).object();
    QVERIFY2(write.value("uid").toString() == "04000001",
             qPrintable("the write must name the card on the reader, it named '" + write.value("uid").toString() + "'"));
    QCOMPARE(write.value("template").toString(), QString("NOVKv1"));
    QCOMPARE(write.value("data").toObject().value("usageCounter").toInt(), 1);
}

void tst_CardIssuer::moveCardOnRfidUsesTheCardWhereItIs_data()
{
    QTest::addColumn<QJsonObject>("dispenser");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("warning");

    QTest::newRow("stack") << QJsonObject { { "active", true } } << QStringList { "issue" } << "";
    QTest::newRow("mouth") << QJsonObject { { "active", true }, { "cardInMouth", true } } << QStringList { "accept" }
                           << "WARN: Card in mouth. Retracting.";
    QTest::newRow("reader") << QJsonObject { { "active", true }, { "cardInRfid", true } } << QStringList()
                            << "WARN: Card alaready present. Skipping.";
}

void tst_CardIssuer::moveCardOnRfidUsesTheCardWhereItIs()
{
    QFETCH(QJsonObject, dispenser);
    QFETCH(QStringList, steps);
    QFETCH(QString, warning);

    Gate gate(*peer, broker.port());
    QVERIFY(gate.start());
    deliverMessage(gate.mqtt, gate.dispenser.base() + "/status", compactJson({ { "service", true }, { "device", dispenser } }));
    LogCapture log;

    Outcome<CardIssuer::Result> outcome(gate.issuer.moveCardOnRfid());

    QCOMPARE(outcome.settled(), steps.isEmpty());
    QVERIFY(outcome.waitSettled());
    QVERIFY(outcome.resolved());
    QCOMPARE(gate.devices.steps, steps);
    QCOMPARE(issuerLines(log).mid(1), warning.isEmpty() ? QStringList() : QStringList { warning });
}

void tst_CardIssuer::failuresNameTheirStep_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("call");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("disposed");

    const auto refused = [](const QString& what) { return compactJson({ { "completed", false }, { "error", QJsonObject { { "what", what } } } }); };
    const auto denied = [](int code, const QString& description) {
        return compactJson({ { "completed", false }, { "error", QJsonObject { { "code", code }, { "description", description } } } });
    };

    QTest::newRow("stack empty") << "issue" << 1 << denied(3, "Stack empty") << "Issue failed : Stack empty" << false;
    QTest::newRow("dispenser silent") << "issue" << 1 << QByteArray(GatePeer::Silence) << "Issue failed : Timeout" << false;
    QTest::newRow("reading, reader refuses") << "enable" << 1 << refused("Antenna fault") << "RFID enable failed : Antenna fault"
                                             << true;
    QTest::newRow("reading, no tag") << "enable" << 1 << QByteArray(GatePeer::NoCard) << "Failed to find card : Timeout" << true;
    QTest::newRow("creating, reader refuses") << "enable" << 2 << refused("Antenna fault")
                                              << "RFID enable failed : Antenna fault" << true;
    QTest::newRow("creating, no tag") << "enable" << 2 << QByteArray(GatePeer::NoCard) << "Card search failed : Timeout" << true;
    QTest::newRow("create refused") << "card/create" << 1 << refused("Unsupported chip") << "Create card failed : Unsupported chip"
                                    << true;
    QTest::newRow("write refused") << "card/write" << 1 << refused("Write error at block 4")
                                   << "Write card failed : Write error at block 4" << true;
    QTest::newRow("eject refused") << "eject" << 1 << denied(5, "Card stuck") << "Failed to eject card : Card stuck" << false;
}

void tst_CardIssuer::failuresNameTheirStep()
{
    QFETCH(QString, operation);
    QFETCH(int, call);
    QFETCH(QByteArray, answer);
    QFETCH(QString, error);
    QFETCH(bool, disposed);

    Gate gate(*peer, broker.port());
    gate.devices.fault(operation, call, answer);
    QVERIFY(gate.start());
    QSignalSpy disposals(&gate.issuer, &CardIssuer::cardDisposed);
    LogCapture log;

    Outcome<CardIssuer::Result> outcome(gate.issuer.issueCard(newRecord(), 10));

    QVERIFY(outcome.waitSettled());
    QVERIFY(outcome.rejected());
    QCOMPARE(outcome.value().error, error);
    QVERIFY(!outcome.value().card);
    QCOMPARE(log.count("[CardIssuer] ERROR: " + error), 1);
    QCOMPARE(gate.devices.steps.contains("dispose"), disposed);
    QCOMPARE(gate.issuer.failCount(), disposed ? 1 : 0);
    QVERIFY2(!gate.devices.steps.contains("eject") || operation == "eject", "a failed card must not be handed out");
    if (disposed)
        QVERIFY(waitUntil([&] { return disposals.count() == 1; }));
}

void tst_CardIssuer::fourFailedCardsStopIssuing()
{
    Gate gate(*peer, broker.port());
    gate.devices.faultAlways("card/write", R"({"completed": false, "error": {"what": "Write error"}})");
    QVERIFY(gate.start());
    LogCapture log;

    for (int attempt = 1; attempt <= 4; ++attempt) {
        Outcome<CardIssuer::Result> outcome(gate.issuer.issueCard(newRecord(), 10));
        QVERIFY(outcome.waitSettled());
        QCOMPARE(outcome.value().error, QString("Write card failed : Write error"));
        QCOMPARE(gate.issuer.failCount(), attempt);
        // The disposal's event ends the card before the next attempt.
        QVERIFY(waitUntil([&] { return !gate.issuer.currCard(); }));
        if (attempt < 4)
            QVERIFY(waitUntil([&] { return gate.issuer.state() == CardIssuer::Ready; }));
    }
    QCOMPARE(gate.issuer.state(), CardIssuer::Error);
    QCOMPARE(gate.issuer.reason(), QString("Too many failures"));

    const int steps = gate.devices.steps.size();
    Outcome<CardIssuer::Result> refused(gate.issuer.prepareCard());
    QVERIFY2(refused.rejected(), "prepareCard must refuse at once after too many failures");
    QCOMPARE(refused.value().error, QString("Too many failures"));

    Outcome<CardIssuer::Result> extra(gate.issuer.dispose());
    QVERIFY(extra.waitSettled());
    QCOMPARE(gate.issuer.failCount(), 4);
    QCOMPARE(log.texts("[CardIssuer] Incremented fail counter : ").size(), 4);
    QCOMPARE(gate.devices.steps.mid(steps), QStringList { "dispose" });
}

void tst_CardIssuer::uncollectedCardIsRetractedBeforeTheCallFails_data()
{
    QTest::addColumn<QByteArray>("acceptFault"); // empty: accepted, slowly
    QTest::addColumn<QString>("retractLine");

    QTest::newRow("taken back") << QByteArray() << "";
    QTest::newRow("taking back fails too") << QByteArray(R"({"completed": false, "error": {"code": 7, "description": "Mouth blocked"}})")
                                           << "[CardIssuer] ERROR: Accept failed : Mouth blocked";
}

void tst_CardIssuer::uncollectedCardIsRetractedBeforeTheCallFails()
{
    QFETCH(QByteArray, acceptFault);
    QFETCH(QString, retractLine);

    Gate gate(*peer, broker.port());
    gate.devices.driverTakesCard = false;
    gate.devices.acceptDelay = 150;
    if (!acceptFault.isEmpty())
        gate.devices.fault("accept", 1, acceptFault);
    QVERIFY(gate.start());
    LogCapture log;

    qint64 rejectedAt = -1;
    bool retractLogged = false;
    const Deferred<CardIssuer::Result> issue = gate.issuer.issueCard(newRecord(), 5);
    issue.fail([&](const CardIssuer::Result&) {
        rejectedAt = gate.devices.clock.elapsed();
        retractLogged = retractLine.isEmpty() || log.contains(retractLine);
    });
    Outcome<CardIssuer::Result> outcome(issue);

    QVERIFY(outcome.waitSettled());
    QCOMPARE(outcome.value().error, QString("Card was not collected"));
    QCOMPARE(gate.devices.steps.mid(gate.devices.steps.size() - 2), (QStringList { "eject", "accept" }));
    QCOMPARE(log.count("[CardIssuer] ERROR: Card was not collected"), 1);
    QVERIFY2(retractLogged, "the retraction's failure must be known before the issue fails");
    if (acceptFault.isEmpty()) {
        QVERIFY2(gate.devices.acceptAnsweredAt >= 0 && rejectedAt >= gate.devices.acceptAnsweredAt,
                 "the issue failed before the card was taken back");
    }
}

void tst_CardIssuer::overlappingOperationsAreRefused()
{
    Gate gate(*peer, broker.port());
    QVERIFY(gate.start());
    LogCapture log;

    Outcome<CardIssuer::Result> running(gate.issuer.issueCard(newRecord(), 10));
    Outcome<CardIssuer::Result> secondIssue(gate.issuer.issueCard(newRecord(), 10));
    Outcome<CardIssuer::Result> preparation(gate.issuer.prepareCard());

    QVERIFY2(secondIssue.rejected() && preparation.rejected(), "overlapping calls must be refused at once");
    QCOMPARE(secondIssue.value().error, QString("Card issuer busy"));
    QCOMPARE(preparation.value().error, QString("Card issuer busy"));
    QCOMPARE(log.count("[CardIssuer] ERROR: Card issuer busy"), 2);

    QVERIFY(running.waitSettled());
    QVERIFY2(running.resolved(), qPrintable(running.value().error));
    QCOMPARE(gate.devices.steps,
             (QStringList { "issue", "enable", "card/found", "disable", "enable", "card/found", "card/create", "card/write",
                            "disable", "eject", "card/removed" }));

    Outcome<CardIssuer::Result> next(gate.issuer.prepareCard());
    QVERIFY(next.waitSettled());
    QVERIFY2(next.resolved(), "the issuer must be free again once the issue has ended");
}

void tst_CardIssuer::finalReaderDisableFailureOnlyWarns()
{
    Gate gate(*peer, broker.port());
    gate.devices.faultAlways("disable", R"({"completed": false, "error": {"what": "Field stuck on"}})");
    QVERIFY(gate.start());
    LogCapture log;

    Outcome<CardIssuer::Result> prepared(gate.issuer.prepareCard());
    QVERIFY(prepared.waitSettled());
    QVERIFY2(prepared.resolved(), qPrintable(prepared.value().error));
    QCOMPARE(uidOf(prepared.value().card), QString("04000001"));

    Outcome<CardIssuer::Result> written(gate.issuer.createCard(newRecord()));
    QVERIFY(written.waitSettled());
    QVERIFY2(written.resolved(), qPrintable(written.value().error));
    QCOMPARE(uidOf(written.value().card), QString("04000001"));

    QCOMPARE(log.count("[CardIssuer] WARN: RFID disable failed : Field stuck on"), 2);
    QVERIFY(!log.contains(QtCriticalMsg, "[CardIssuer] ERROR"));
    QCOMPARE(gate.issuer.failCount(), 0);
}

QTEST_GUILESS_MAIN(tst_CardIssuer)
#include "tst_CardIssuer.moc"
