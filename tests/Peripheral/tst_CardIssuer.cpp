/*
 * Tests CardIssuer, which drives an RFID reader and a card dispenser over MQTT, against a broker
 * started once per run and against device peers that answer requests and publish events. Most
 * tests build a Gate: one MqttClient shared by RFID and Dispenser proxies under topics unique to
 * that gate, a CardIssuer over both proxies, and a GatePeer that plays the devices and records
 * each request and event in its steps list. Issuer calls return deferred results, which Outcome
 * wraps and waits on. The tests then compare the result, the recorded steps, the issuer's state
 * and reason, its fail counter, emitted signals and filtered log lines with expected values. The
 * first two tests use no broker and feed status and event messages to an unconnected client with
 * deliverMessage.
 */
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

// Each issue here writes a fresh record from GatePeer::newRecord.
// recordIsWrittenOntoTheCardOnTheReader checks that this record has no uid, so the uid in the
// write request can only come from the tag found on the reader.
Card::Ptr newRecord()
{
    return GatePeer::newRecord();
}

// One gate under test: the program's side (client, proxies, issuer) with
// short time-outs, and the devices played by a GatePeer. Every gate has
// topics of its own, so a late answer meant for an earlier test reaches nobody.
struct Gate {
    // Members are built in declaration order. mqtt therefore exists before rfid and dispenser take
    // it, and both proxies exist before issuer and devices use them. The id comes from the shared
    // counter: the first Gate gets gate1/rfid and gate1/dispenser, the second gets gate2/rfid and
    // gate2/dispenser.
    Gate(ServicePeer& peer, quint16 port)
        : port(port)
        , id(++gates)
        , rfid(mqtt, QStringLiteral("gate%1/rfid").arg(id))
        , dispenser(mqtt, QStringLiteral("gate%1/dispenser").arg(id))
        , issuer(rfid, dispenser)
        , devices(peer, rfid.base(), dispenser.base())
    {
        // Short RPC time-outs let the silent-device rows fail with "Timeout" quickly instead of
        // holding the test up.
        rfid.setRpcTimeout(250);
        dispenser.setRpcTimeout(250);
        dispenser.setCollectSecond(20);
        // Both tag-looking steps give up quickly. The failure rows expect this as "Failed to find
        // card : Timeout" while reading the uid and "Card search failed : Timeout" while creating.
        issuer.setFindTimeout(150);
        issuer.setSearchTimeout(150);
        // uncollectedCardIsRetractedBeforeTheCallFails reads the rejection time from this clock
        // and compares it with the peer's answeredAt value for "accept".
        devices.clock.start();
    }

    // Connected, and both devices reported: reader idle, dispenser ready.
    bool start()
    {
        // Steps run in order and stop at the first failure. The client must be connected before
        // the peer starts. Status reports are then repeated until the issuer reaches Ready, rather
        // than trusting one report to arrive.
        connectClient(mqtt, port);
        if (!waitUntil([this] { return mqtt.isConnected(); }))
            return false;
        return devices.start()
            && repeatUntil([this] { devices.reportStatus(); }, [this] { return issuer.state() == CardIssuer::Ready; });
    }

    // Shared by every Gate in the run and never reset, so topic ids keep rising across test
    // functions and data rows.
    static inline int gates = 0;
    quint16 port;
    int id;
    MqttClient mqtt;
    RFID rfid;
    Dispenser dispenser;
    CardIssuer issuer;
    GatePeer devices;
};

// Keeps the issuer's log lines without state-change, checkState() and fail-counter noise. It cuts
// 13 characters, the length of "[CardIssuer] " (1 + 10 + 1 + 1), so expected lists can name bare
// messages such as "Ejecting card".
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

// The broker and the service peer live for the whole run. Each test that needs devices builds its
// own Gate on top of them.
class tst_CardIssuer : public QObject {
    Q_OBJECT

    MqttBroker broker;
    // Created in initTestCase, after the broker has started, because it needs the broker's port.
    // Each Gate hands it to its GatePeer.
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
    void overlappingIssueIsRefusedAndPreparationIsJoined();
    void finalReaderDisableFailureOnlyWarns();

    void issuingHoldsUpAgainstRealDevices_data();
    void issuingHoldsUpAgainstRealDevices();
    void tooManyFailuresEndsWithResetOrHealthyDevices_data();
    void tooManyFailuresEndsWithResetOrHealthyDevices();
};

// Every later test depends on this broker. When it cannot start, the failure message carries the
// broker's own log.
void tst_CardIssuer::initTestCase()
{
    QVERIFY2(broker.start(), qPrintable(broker.log()));
    peer = std::make_unique<ServicePeer>(broker.port(), QStringLiteral("gate_services"));
    QVERIFY(peer->connectToBroker());
}

// Each row gives the reader state, the dispenser's device object, the expected issuer state, and
// the last "State changed" line expected. The rows fix a priority. A reader error wins over a jam.
// A reader in Update gives Init even while jammed. A dispenser that is not active but jammed gives
// "Dispenser error", not "Dispenser jammed". A tag in the field or a card at the reader position
// gives "Card on RFID", and a card in the mouth gives "Card in Mouth".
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

// Runs without a broker. The dispenser's status is delivered first and the reader's second, so the
// expected state is the one reached once both devices have reported.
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
    // A new issuer is in Init before any status has arrived.
    QCOMPARE(issuer.state(), CardIssuer::Init);
    LogCapture log;

    deliverMessage(mqtt, "quvo/dispenser/status", compactJson({ { "service", true }, { "device", dispenser } }));
    deliverMessage(mqtt, "quvo/rfid/status", compactJson({ { "service", true }, { "device", QJsonObject { { "state", reader } } } }));

    QCOMPARE(int(issuer.state()), state);
    // Only the last logged transition must match. Intermediate state changes while the first
    // report is alone are allowed.
    QVERIFY2(log.texts("[CardIssuer] State changed").endsWith("[CardIssuer] " + line), qPrintable(log.dump()));
    // The expected reason is cut from the line. "State changed : (3) Error (reason=RFID error)"
    // yields "RFID error)", and chopped(1) leaves "RFID error". "both idle" has no "reason=", so
    // the reason must be empty.
    QCOMPARE(issuer.reason(), line.contains("reason=") ? line.section("reason=", 1).chopped(1) : QString());
}

void tst_CardIssuer::dispenserEventsReportTheCurrentCard_data()
{
    QTest::addColumn<QString>("event");

    QTest::newRow("taken by the driver") << "removed";
    QTest::newRow("disposed of") << "disposed";
}

// A "card/found" event makes the tag current. A following "removed" or "disposed" dispenser event
// must emit exactly one matching signal carrying that tag, and must clear the current card.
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

    // A "removed" event must show up as cardCollected; any other event tested here must show up as
    // cardDisposed.
    QSignalSpy& reported = event == "removed" ? collected : disposed;
    QCOMPARE(collected.count() + disposed.count(), 1);
    QCOMPARE(reported.count(), 1);
    // first().first() is the first emission's single argument, the Tag::Ptr that left the gate.
    QCOMPARE(uidOf(reported.first().first().value<Tag::Ptr>()), QString("04ABCD"));
    QVERIFY2(!issuer.currCard(), "the card left the gate and must not stay current");
}

// With no card on the reader, the issue runs the whole path. It takes a card from the stack
// ("issue"), reads its uid with the reader switched on and off, switches the reader on again to
// create and write, switches it off, ejects, and sees the driver take the card. No failure is
// counted and exactly one cardCollected is emitted.
void tst_CardIssuer::issueWithoutCardRunsEveryStep()
{
    Gate gate(*peer, broker.port());
    QVERIFY(gate.start());
    QSignalSpy collected(&gate.issuer, &CardIssuer::cardCollected);
    LogCapture log;

    // The 10 passed here is the collect time-out that the issuer logs as "timeout=10 sec".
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
    // Ready comes back only after the removal is reported, which can trail the resolved result, so
    // the test waits for it.
    QVERIFY(waitUntil([&] { return gate.issuer.state() == CardIssuer::Ready; }));
}

// With a tag already on the reader, the issue must skip taking a card from the stack and the uid
// read. It starts by enabling the reader to create the card, and it logs "Card present. Issuing."
// first.
void tst_CardIssuer::issueWithCardOnReaderStartsWithCreate()
{
    Gate gate(*peer, broker.port());
    QVERIFY(gate.start());
    gate.devices.placeCardOnReader();
    // The found event must make the tag current before steps are cleared, so the placement's own
    // traffic is not counted as part of the issue.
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
    // The trailing "+" wildcard catches the write request whatever its last topic level is, so the
    // observer sees its payload without knowing that level.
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
    // The record's data written to the chip must carry a usageCounter of 1.
    QCOMPARE(write.value("data").toObject().value("usageCounter").toInt(), 1);
}

// moveCardOnRfid must act on where the dispenser reports the card. From the stack it sends
// "issue". From the mouth it sends "accept" and warns. At the reader position it sends nothing,
// warns, and resolves at once.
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
    // This status is published after start(), so it overrides the ready report that brought the
    // gate to Ready and places the card where the row wants it.
    deliverMessage(gate.mqtt, gate.dispenser.base() + "/status", compactJson({ { "service", true }, { "device", dispenser } }));
    LogCapture log;

    Outcome<CardIssuer::Result> outcome(gate.issuer.moveCardOnRfid());

    // Only the no-request case may be settled synchronously; both other rows must wait for a
    // device answer.
    QCOMPARE(outcome.settled(), steps.isEmpty());
    QVERIFY(outcome.waitSettled());
    QVERIFY(outcome.resolved());
    QCOMPARE(gate.devices.steps, steps);
    // mid(1) drops the first issuer line and expects either nothing or the single warning after
    // it.
    QCOMPARE(issuerLines(log).mid(1), warning.isEmpty() ? QStringList() : QStringList { warning });
}

// Each row names the operation to fail and which call of it (enable 1 is the uid read, enable 2 is
// the create phase), the canned answer, the expected error, and whether the card is then disposed
// of. The rows show that a failure before a card reaches the reader, and a failed eject, dispose
// of nothing. Every failure between the first enable and the write disposes of the card.
void tst_CardIssuer::failuresNameTheirStep_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("call");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("disposed");

    // Reader-style refusals carry error.what, while dispenser-style denials carry error.code and
    // error.description. The error text in the result uses the "what" or the description after the
    // step's prefix.
    const auto refused = [](const QString& what) { return compactJson({ { "completed", false }, { "error", QJsonObject { { "what", what } } } }); };
    const auto denied = [](int code, const QString& description) {
        return compactJson({ { "completed", false }, { "error", QJsonObject { { "code", code }, { "description", description } } } });
    };

    QTest::newRow("stack empty") << "issue" << 1 << denied(3, "Stack empty") << "Issue failed : Stack empty" << false;
    // Silence makes the dispenser never answer, so the RPC time-out produces "Timeout" after the
    // step name.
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
    // The fault is installed before start(), so the call number counts from the gate's first
    // request of that operation.
    gate.devices.fault(operation, call, answer);
    QVERIFY(gate.start());
    QSignalSpy disposals(&gate.issuer, &CardIssuer::cardDisposed);
    LogCapture log;

    Outcome<CardIssuer::Result> outcome(gate.issuer.issueCard(newRecord(), 10));

    QVERIFY(outcome.waitSettled());
    QVERIFY(outcome.rejected());
    QCOMPARE(outcome.value().error, error);
    // A rejected issue must carry no card.
    QVERIFY(!outcome.value().card);
    QCOMPARE(log.count("[CardIssuer] ERROR: " + error), 1);
    QCOMPARE(gate.devices.steps.contains("dispose"), disposed);
    // The fail counter rises exactly when a card had to be disposed of: 1 for the disposing rows,
    // 0 for the others.
    QCOMPARE(gate.issuer.failCount(), disposed ? 1 : 0);
    QVERIFY2(!gate.devices.steps.contains("eject") || operation == "eject", "a failed card must not be handed out");
    // cardDisposed follows the dispenser's event, which can arrive after the rejection, so it is
    // awaited rather than checked at once.
    if (disposed)
        QVERIFY(waitUntil([&] { return disposals.count() == 1; }));
}

// Every write is refused, so each issue fails and disposes of its card, and the counter goes 1, 2,
// 3, 4. After the fourth failure the issuer must sit in Error with "Too many failures" and refuse
// prepareCard synchronously. An explicit dispose still goes to the device but must not raise the
// counter past 4.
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
        // Between attempts the issuer must be back to Ready. After the fourth it stays in Error,
        // so no wait is made then.
        if (attempt < 4)
            QVERIFY(waitUntil([&] { return gate.issuer.state() == CardIssuer::Ready; }));
    }
    QCOMPARE(gate.issuer.state(), CardIssuer::Error);
    QCOMPARE(gate.issuer.reason(), QString("Too many failures"));

    // Records how many steps exist so far, so only the requests caused by the calls below are
    // compared.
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

// An empty acceptFault means the retraction is accepted, answered 150 ms late. The second row
// refuses it, and the row expects that refusal's error line to be logged before the issue fails.
void tst_CardIssuer::uncollectedCardIsRetractedBeforeTheCallFails_data()
{
    QTest::addColumn<QByteArray>("acceptFault"); // empty: accepted, slowly
    QTest::addColumn<QString>("retractLine");

    QTest::newRow("taken back") << QByteArray() << "";
    QTest::newRow("taking back fails too") << QByteArray(R"({"completed": false, "error": {"code": 7, "description": "Mouth blocked"}})")
                                           << "[CardIssuer] ERROR: Accept failed : Mouth blocked";
}

// The driver never takes the card, and the collect time-out is 5. After the wait the issuer must
// retract the card with "accept" before it rejects with "Card was not collected".
void tst_CardIssuer::uncollectedCardIsRetractedBeforeTheCallFails()
{
    QFETCH(QByteArray, acceptFault);
    QFETCH(QString, retractLine);

    Gate gate(*peer, broker.port());
    gate.devices.driverTakesCard = false;
    gate.devices.answerDelay["accept"] = 150;
    if (!acceptFault.isEmpty())
        gate.devices.fault("accept", 1, acceptFault);
    QVERIFY(gate.start());
    LogCapture log;

    qint64 rejectedAt = -1;
    bool retractLogged = false;
    // The Deferred is kept so a fail handler can be attached before Outcome waits. That handler
    // captures the time of rejection and whether the retraction's error was already logged.
    const Deferred<CardIssuer::Result> issue = gate.issuer.issueCard(newRecord(), 5);
    issue.fail([&](const CardIssuer::Result&) {
        rejectedAt = gate.devices.clock.elapsed();
        retractLogged = retractLine.isEmpty() || log.contains(retractLine);
    });
    Outcome<CardIssuer::Result> outcome(issue);

    QVERIFY(outcome.waitSettled());
    QCOMPARE(outcome.value().error, QString("Card was not collected"));
    // The last two requests must be the eject and the retraction, with nothing after them.
    QCOMPARE(gate.devices.steps.mid(gate.devices.steps.size() - 2), (QStringList { "eject", "accept" }));
    QCOMPARE(log.count("[CardIssuer] ERROR: Card was not collected"), 1);
    QVERIFY2(retractLogged, "the retraction's failure must be known before the issue fails");
    QVERIFY2(log.contains("[CardIssuer] Retracting card : 04000001"), "the retraction must name the card it takes back");
    if (acceptFault.isEmpty()) {
        // Only for a successful retraction: the rejection must not come before the peer answered
        // "accept", which was held back by 150.
        QVERIFY2(gate.devices.answeredAt.contains("accept") && rejectedAt >= gate.devices.answeredAt.value("accept"),
                 "the issue failed before the card was taken back");
    }
}

// While an issue runs, both a second issue and a preparation must be refused at once with "Card
// issuer busy". Only the refused issue logs an ERROR; the skipped preparation logs a warning. Once
// the issue ends, two preparations started together must resolve with the same card, so the
// dispenser sees only one more "issue" request, two in total.
void tst_CardIssuer::overlappingIssueIsRefusedAndPreparationIsJoined()
{
    Gate gate(*peer, broker.port());
    QVERIFY(gate.start());
    LogCapture log;

    Outcome<CardIssuer::Result> running(gate.issuer.issueCard(newRecord(), 10));
    QVERIFY(gate.issuer.issuing());
    Outcome<CardIssuer::Result> secondIssue(gate.issuer.issueCard(newRecord(), 10));
    Outcome<CardIssuer::Result> preparation(gate.issuer.prepareCard());

    QVERIFY2(secondIssue.rejected() && preparation.rejected(), "overlapping calls must be refused at once");
    QCOMPARE(secondIssue.value().error, QString("Card issuer busy"));
    QCOMPARE(preparation.value().error, QString("Card issuer busy"));
    QCOMPARE(log.count("[CardIssuer] ERROR: Card issuer busy"), 1);
    QVERIFY2(log.contains(QtWarningMsg, "[CardIssuer] WARN: Card issue running. Preparation skipped."),
             "a preparation is no fault while the issue prepares its own card");

    QVERIFY(running.waitSettled());
    QVERIFY2(running.resolved(), qPrintable(running.value().error));
    QVERIFY(!gate.issuer.issuing());

    // Two preparations at once share one card.
    Outcome<CardIssuer::Result> first(gate.issuer.prepareCard());
    Outcome<CardIssuer::Result> second(gate.issuer.prepareCard());
    QVERIFY(first.waitSettled() && second.waitSettled());
    QVERIFY2(first.resolved() && second.resolved(), "the issuer must be free again once the issue has ended");
    QCOMPARE(uidOf(second.value().card), uidOf(first.value().card));
    QCOMPARE(gate.devices.steps.count("issue"), 2);
}

// Every reader disable is refused. Preparing and then creating the card must still resolve on tag
// 04000001, with one warning per step (two in total), no ERROR line and no counted failure.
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

    // createCard writes the record onto the card that prepareCard left on the reader.
    Outcome<CardIssuer::Result> written(gate.issuer.createCard(newRecord()));
    QVERIFY(written.waitSettled());
    QVERIFY2(written.resolved(), qPrintable(written.value().error));
    QCOMPARE(uidOf(written.value().card), QString("04000001"));

    QCOMPARE(log.count("[CardIssuer] WARN: RFID disable failed : Field stuck on"), 2);
    QVERIFY(!log.contains(QtCriticalMsg, "[CardIssuer] ERROR"));
    QCOMPARE(gate.issuer.failCount(), 0);
}

namespace {

// Sets up the devices' behaviour from a list of switches:
// "answer-first", "events-first", "removal-first" (the driver takes the card
// before the eject answer), "removal-report-late" (the state report after a
// removal comes 150 ms after the event), "driver-leaves", "jam:<op>", "silent:<op>",
// "late:<op>:<msec>", "refuse:<op>", "no-tag" (the first enable finds
// nothing), "jammed" (a jam reported before anything is asked), "inactive"
// (the dispenser reports it does not work), "service-gone" (its service is).
void arrange(Gate& gate, const QStringList& behaviour)
{
    // op is the second ":" field, so "late:eject:150" gives op "eject" and a delay of 150 from the
    // third field. "refuse:" uses the reader-style answer for "card/" operations and for enable
    // and disable, and the dispenser-style one otherwise: "refuse:card/write" yields "Write card
    // failed : Refused". "jammed", "inactive" and "service-gone" are accepted here but applied by
    // the test only after start(). Any other switch fails the test.
    GatePeer& devices = gate.devices;
    for (const QString& item : behaviour) {
        const QString op = item.section(':', 1, 1);
        if (item == "answer-first")
            devices.order = GatePeer::AnswerFirst;
        else if (item == "events-first")
            devices.order = GatePeer::EventsFirst;
        else if (item == "removal-first")
            devices.removalBeforeEjectAnswer = true;
        else if (item == "removal-report-late")
            devices.removalReportDelay = 150;
        else if (item == "driver-leaves")
            devices.driverTakesCard = false;
        else if (item.startsWith("jam:"))
            devices.jamAt = op;
        else if (item.startsWith("silent:"))
            devices.faultAlways(op, GatePeer::Silence);
        else if (item.startsWith("late:"))
            devices.answerDelay[op] = item.section(':', 2).toInt();
        else if (item.startsWith("refuse:"))
            devices.fault(op, 1,
                          op.startsWith("card/") || op.endsWith("able")
                              ? QByteArray(R"({"completed": false, "error": {"what": "Refused"}})")
                              : QByteArray(R"({"completed": false, "error": {"code": 5, "description": "Refused"}})"));
        else if (item == "no-tag")
            devices.fault("enable", 1, GatePeer::NoCard);
        else if (item != "jammed" && item != "inactive" && item != "service-gone")
            QTest::qFail(qPrintable("unknown behaviour " + item), __FILE__, __LINE__);
    }
}

// Gives the state name, plus the reason in parentheses when there is one, such as "Error
// (Dispenser jammed)", or "Ready" alone.
QString stateText(const CardIssuer& issuer)
{
    return CardIssuer::stateToStr(issuer.state()) + (issuer.reason().isEmpty() ? QString() : " (" + issuer.reason() + ")");
}

} // namespace

void tst_CardIssuer::issuingHoldsUpAgainstRealDevices_data()
{
    QTest::addColumn<QStringList>("behaviour");
    QTest::addColumn<QString>("run"); // ";" one after the other, "+" the second while the first runs
    QTest::addColumn<QString>("error"); // of the last call; empty: it succeeded
    QTest::addColumn<QStringList>("requests"); // and events, in order, as the devices saw them
    QTest::addColumn<QStringList>("unanswered"); // operations still unanswered when the last call settled
    QTest::addColumn<QString>("driverCard"); // the card the driver holds, with the record on its chip
    QTest::addColumn<QString>("current"); // the issuer's current card afterwards
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("failures");
    QTest::addColumn<QStringList>("reported"); // cardCollected and cardDisposed, with the card

    const QStringList read { "issue", "enable", "card/found", "disable" };
    const QStringList write { "enable", "card/found", "card/create", "card/write", "disable" };
    const QStringList handOut = read + write + QStringList { "eject", "card/removed" };
    const QString uid = "04000001";
    const QStringList collected { "collected " + uid };
    // Returns the new row's address, so each row can start with "*row(...) <<" and chain its
    // values.
    const auto row = [](const char* name) { return &QTest::newRow(name); };

    *row("report before the answer") << QStringList() << "issue" << "" << handOut << QStringList() << uid << "<none>"
                                     << "Ready" << 0 << collected;
    *row("answer before the report") << QStringList { "answer-first" } << "issue" << "" << handOut << QStringList()
                                     << uid << "<none>" << "Ready" << 0 << collected;
    *row("tag and report before the answer") << QStringList { "events-first" } << "issue" << "" << handOut
                                             << QStringList() << uid << "<none>" << "Ready" << 0 << collected;
    *row("driver takes the card before the eject answer")
        << QStringList { "removal-first", "late:eject:150" } << "issue" << "" << read + write + QStringList { "eject", "card/removed" }
        << QStringList { "eject" } << uid << "<none>" << "Ready" << 0 << collected;
    *row("next card prepared before the report of the last one's removal")
        << QStringList { "removal-report-late" } << "issue;prepare" << "" << handOut + read << QStringList() << uid
        << "04000002" << "Busy (Card on RFID)" << 0 << collected;
    *row("prepared card is issued without reading it again")
        << QStringList() << "prepare;issue" << "" << handOut << QStringList() << uid << "<none>" << "Ready" << 0
        << collected;
    *row("prepared card stays current with the field off")
        << QStringList { "answer-first" } << "prepare" << "" << read << QStringList() << "" << uid << "Busy (Card on RFID)"
        << 0 << QStringList();
    *row("tap while the card is prepared") << QStringList { "late:disable:100" } << "prepare+issue" << "" << handOut
                                           << QStringList() << uid << "<none>" << "Ready" << 0 << collected;
    *row("jam reported before the tap") << QStringList { "jammed" } << "issue" << "Dispenser jammed" << QStringList()
                                        << QStringList() << "" << "<none>" << "Error (Dispenser jammed)" << 0
                                        << QStringList();
    *row("dispenser not working") << QStringList { "inactive" } << "issue" << "Dispenser error" << QStringList()
                                  << QStringList() << "" << "<none>" << "Error (Dispenser error)" << 0 << QStringList();
    *row("dispenser's service gone") << QStringList { "service-gone" } << "prepare" << "Dispenser error" << QStringList()
                                     << QStringList() << "" << "<none>" << "Error (Dispenser error)" << 0
                                     << QStringList();
    *row("jam while moving the card on") << QStringList { "jam:issue" } << "issue" << "Issue failed : Jammed"
                                         << QStringList { "issue" } << QStringList() << "" << "<none>"
                                         << "Error (Dispenser jammed)" << 0 << QStringList();
    *row("jam while the card is written") << QStringList { "jam:card/write" } << "issue"
                                          << "Failed to eject card : Dispenser jammed" << read + write << QStringList()
                                          << "" << uid << "Error (Dispenser jammed)" << 0 << QStringList();
    *row("jam while ejecting") << QStringList { "jam:eject" } << "issue" << "Failed to eject card : Jammed"
                               << read + write + QStringList { "eject" } << QStringList() << "" << uid
                               << "Error (Dispenser jammed)" << 0 << QStringList();
    *row("jam while disposing of a failed card")
        << QStringList { "refuse:card/write", "jam:dispose" } << "issue" << "Write card failed : Refused"
        << read + QStringList { "enable", "card/found", "card/create", "card/write", "dispose" } << QStringList() << ""
        << uid << "Error (Dispenser jammed)" << 1 << QStringList();
    *row("failed card counts before its disposal is confirmed")
        << QStringList { "refuse:card/create", "silent:dispose" } << "issue" << "Create card failed : Refused"
        << read + QStringList { "enable", "card/found", "card/create", "dispose" } << QStringList { "dispose" } << ""
        << uid << "Busy (Card on RFID)" << 1 << QStringList();
    *row("no tag found: the card is disposed of")
        << QStringList { "answer-first", "no-tag" } << "issue" << "Failed to find card : Timeout"
        << QStringList { "issue", "enable", "dispose" } << QStringList() << "" << "<none>" << "Ready" << 1
        << QStringList { "disposed <none>" };
    *row("written card disposed of by name") << QStringList { "refuse:card/write" } << "issue"
                                             << "Write card failed : Refused"
                                             << read + QStringList { "enable", "card/found", "card/create", "card/write", "dispose" }
                                             << QStringList() << "" << "<none>" << "Ready" << 1
                                             << QStringList { "disposed " + uid };
    *row("no answer to the eject") << QStringList { "silent:eject" } << "issue" << "Failed to eject card : Timeout"
                                   << read + write + QStringList { "eject" } << QStringList { "eject" } << "" << uid
                                   << "Busy (Card on RFID)" << 0 << QStringList();
    *row("driver leaves the card") << QStringList { "driver-leaves" } << "issue" << "Card was not collected"
                                   << read + write + QStringList { "eject", "accept" } << QStringList() << "" << uid
                                   << "Busy (Card on RFID)" << 0 << QStringList();
}

void tst_CardIssuer::issuingHoldsUpAgainstRealDevices()
{
    QFETCH(QStringList, behaviour);
    QFETCH(QString, run);
    QFETCH(QString, error);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, unanswered);
    QFETCH(QString, driverCard);
    QFETCH(QString, current);
    QFETCH(QString, state);
    QFETCH(int, failures);
    QFETCH(QStringList, reported);

    Gate gate(*peer, broker.port());
    // Switches that shape the devices' answers are set before start(); the three state-changing
    // ones are applied after start(), because start() waits for Ready.
    arrange(gate, behaviour);
    QVERIFY(gate.start());
    if (behaviour.contains("jammed"))
        gate.devices.setJammed(true);
    else if (behaviour.contains("inactive"))
        gate.devices.setActive(false);
    else if (behaviour.contains("service-gone"))
        QVERIFY(peer->publish(gate.dispenser.base() + "/status", R"({"service": false})"));
    // Wait until the injected jam, inactivity or lost service has driven the issuer into Error
    // before calling it.
    if (behaviour.contains("jammed") || behaviour.contains("inactive") || behaviour.contains("service-gone"))
        QVERIFY(waitUntil([&] { return gate.issuer.state() == CardIssuer::Error; }));
    QStringList signalled;
    // Both signals land in one list in emission order, so the expected list checks their order as
    // well.
    connect(&gate.issuer, &CardIssuer::cardCollected, this, [&](const Tag::Ptr& card) { signalled << "collected " + uidOf(card); });
    connect(&gate.issuer, &CardIssuer::cardDisposed, this, [&](const Tag::Ptr& card) { signalled << "disposed " + uidOf(card); });

    // "issue" maps to issueCard with a collect time-out of 10; any other name maps to prepareCard.
    const auto call = [&](const QString& what) {
        return what == "issue" ? gate.issuer.issueCard(newRecord(), 10) : gate.issuer.prepareCard();
    };
    QStringList answeredWhenSettled;
    Deferred<CardIssuer::Result> last;
    // With "+", the second call is made while the first is still running. Only the second becomes
    // last, and the first must simply settle.
    if (run.contains('+')) {
        Outcome<CardIssuer::Result> first(call(run.section('+', 0, 0)));
        last = call(run.section('+', 1));
        QVERIFY(first.waitSettled());
    } else {
        // With ";", every call before the last must finish and succeed before the next starts.
        const QStringList calls = run.split(';');
        for (const QString& what : calls.mid(0, calls.size() - 1)) {
            Outcome<CardIssuer::Result> earlier(call(what));
            QVERIFY(earlier.waitSettled());
            QVERIFY2(earlier.resolved(), qPrintable(what + ": " + earlier.value().error));
        }
        last = call(calls.last());
    }
    // Snapshots which operations the peer had answered at the moment the last call settled,
    // whether it resolved or failed.
    last.doneZero([&] { answeredWhenSettled = gate.devices.answeredAt.keys(); })
        .failZero([&] { answeredWhenSettled = gate.devices.answeredAt.keys(); });
    Outcome<CardIssuer::Result> outcome(last);

    QVERIFY2(outcome.waitSettled(), "the call never ended");
    QVERIFY2(outcome.resolved() == error.isEmpty(), qPrintable("the call ended with '" + outcome.value().error + "'"));
    QCOMPARE(outcome.value().error, error);
    // Each operation listed as unanswered must not have been answered by then, which proves the
    // call did not wait for it.
    for (const QString& op : unanswered)
        QVERIFY2(!answeredWhenSettled.contains(op), qPrintable("the call waited for the answer to " + op));
    QVERIFY2(waitUntil([&] { return stateText(gate.issuer) == state; }),
             qPrintable("the issuer is " + stateText(gate.issuer)));
    // Nothing more is asked once the devices have settled.
    waitUntil([] { return false; }, 100);
    QCOMPARE(gate.devices.steps, requests);
    QCOMPARE(uidOf(gate.issuer.currCard()), current);
    QCOMPARE(gate.issuer.failCount(), failures);
    QCOMPARE(signalled, reported);

    // Only a handed-out card may end up with the driver. Its chip must hold the written record:
    // usageCounter 1, customsId 1, and status "active".
    QCOMPARE(gate.devices.cardsWithDriver, driverCard.isEmpty() ? QStringList() : QStringList { driverCard });
    if (!driverCard.isEmpty()) {
        const QJsonObject chip = gate.devices.chip(driverCard);
        QCOMPARE(chip.value("usageCounter").toInt(), 1);
        QCOMPARE(chip.value("info").toObject().value("customsId").toInt(), 1);
        QCOMPARE(chip.value("info").toObject().value("status").toString(), QString("active"));
    }
}

// Each row names how the test tries to leave "Too many failures", the state expected afterwards,
// and the requests that exit may send.
void tst_CardIssuer::tooManyFailuresEndsWithResetOrHealthyDevices_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("requests"); // sent on the way out

    QTest::newRow("maintenance reset") << "reset" << "Ready" << QStringList();
    QTest::newRow("devices healthy again, a card prepared")
        << "jam cleared" << "Busy (Card on RFID)" << QStringList { "issue", "enable", "card/found", "disable" };
    QTest::newRow("devices healthy again, preparation fails")
        << "jam cleared, no tag" << "Error (Too many failures)" << QStringList { "issue", "enable", "dispose" };
    QTest::newRow("healthy all along") << "" << "Error (Too many failures)" << QStringList();
}

// Drives the issuer to MaxFailures with refused writes, checks that a further issue is refused at
// once, and clears the steps. It then tries the row's way out. A reset must give Ready with no
// requests. A jam that clears must make the issuer prepare a card and, if that works, leave the
// error. A plain status report must change nothing.
void tst_CardIssuer::tooManyFailuresEndsWithResetOrHealthyDevices()
{
    QFETCH(QString, way);
    QFETCH(QString, state);
    QFETCH(QStringList, requests);

    Gate gate(*peer, broker.port());
    gate.devices.faultAlways("card/write", R"({"completed": false, "error": {"what": "Write error"}})");
    QVERIFY(gate.start());
    for (int attempt = 1; attempt <= CardIssuer::MaxFailures; ++attempt) {
        Outcome<CardIssuer::Result> outcome(gate.issuer.issueCard(newRecord(), 10));
        QVERIFY(outcome.waitSettled());
        QVERIFY(waitUntil([&] { return !gate.issuer.currCard(); }));
    }
    QVERIFY(waitUntil([&] { return stateText(gate.issuer) == "Error (Too many failures)"; }));
    Outcome<CardIssuer::Result> refused(gate.issuer.issueCard(newRecord(), 10));
    QCOMPARE(refused.value().error, QString("Too many failures"));
    gate.devices.steps.clear();
    LogCapture log;

    if (way == "reset") {
        gate.issuer.reset();
    } else if (way.startsWith("jam cleared")) {
        if (way.endsWith("no tag"))
            gate.devices.faultAlways("enable", GatePeer::NoCard);
        gate.devices.setJammed(true);
        // The issuer must first show the jam, so that its clearing is a real change of device
        // health.
        QVERIFY(waitUntil([&] { return stateText(gate.issuer) == "Error (Dispenser jammed)"; }));
        gate.devices.setJammed(false);
        // Clearing the jam must trigger an automatic preparation, announced by this log line.
        QVERIFY(log.waitFor("[CardIssuer] Devices healthy again. Preparing a card."));
    } else {
        gate.devices.reportStatus();
    }

    // Waits for both the expected state and at least the expected number of requests, since the
    // preparation's requests can trail the state change.
    QVERIFY2(waitUntil([&] { return stateText(gate.issuer) == state && gate.devices.steps.size() >= requests.size(); }),
             qPrintable("the issuer is " + stateText(gate.issuer) + " after " + gate.devices.steps.join(", ")));
    waitUntil([] { return false; }, 100);
    QCOMPARE(gate.devices.steps, requests);
    // Leaving the error must clear the counter; staying in it must keep MaxFailures.
    QCOMPARE(gate.issuer.failCount(), state.contains("Too many") ? CardIssuer::MaxFailures : 0);
    if (!state.contains("Too many")) {
        // After a successful exit a normal issue must succeed, which needs the always-failing
        // write lifted with an empty answer.
        gate.devices.faultAlways("card/write", QByteArray());
        Outcome<CardIssuer::Result> issued(gate.issuer.issueCard(newRecord(), 10));
        QVERIFY(issued.waitSettled());
        QVERIFY2(issued.resolved(), qPrintable(issued.value().error));
    }
}

// Runs without a GUI application. The moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_GUILESS_MAIN(tst_CardIssuer)
#include "tst_CardIssuer.moc"
