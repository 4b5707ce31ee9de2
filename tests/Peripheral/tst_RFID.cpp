/*
 * Checks the RFID proxy against traffic on quvo/rfid in two ways. State tests never connect their
 * MqttClient: deliver() hands it messages directly, and the test then inspects the proxy's state,
 * signals and log. Call tests connect the client to the real broker through connectProxy() and let
 * a ServicePeer, created once in initTestCase, serve request topics and answer them, stay silent
 * or publish reports. Results come back as Deferred values watched through Outcome. The broker and
 * peer are shared by all tests, so each call test registers its own handlers.
 */
#include "DeviceTesting.h"
#include "LogCapture.h"
#include "MqttBroker.h"
#include "MqttClient.h"
#include "NOVKv1Card.h"
#include "RFID.h"
#include "ServicePeer.h"
#include "WaitUntil.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using manager::MqttClient;
using manager::RFID;

namespace {

const QString Base = QStringLiteral("quvo/rfid");

// An invalid or non-object payload gives an empty QJsonObject, so a malformed request fails the
// comparison with the expected request.
QJsonObject parsed(const QByteArray& payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// Feeds a message for Base plus suffix to the client through deliverMessage; tests that use only
// this never connect the client.
void deliver(MqttClient& mqtt, const QString& suffix, const QByteArray& payload)
{
    deliverMessage(mqtt, Base + suffix, payload);
}

// A /status with the service online, the given numeric device state and a JSON null error; the
// rows map status(3), for example, to CardFound.
QByteArray status(int state)
{
    return compactJson({ { "service", true }, { "device", QJsonObject { { "state", state }, { "error", QJsonValue::Null } } } });
}

// A card record as the service sends it. The tests compare type 4 with Tag::MIFARE_Classic_1K, and
// the autoread test reads customsId 7 back. With a template other than NOVKv1 the proxy yields no
// card.
QJsonObject novkCardObject(const QString& uid, const QString& templateName = QStringLiteral("NOVKv1"))
{
    return {
        { "uid", uid },
        { "type", 4 },
        { "template", templateName },
        { "data", QJsonObject { { "info", QJsonObject { { "version", 0 }, { "customsId", 7 }, { "status", "active" } } },
                                { "usageCounter", 1 },
                                { "usageLog", QJsonArray() } } },
    };
}

} // namespace

// peer is created in initTestCase because it needs the started broker's port; broker and peer then
// serve every test.
class tst_RFID : public QObject {
    Q_OBJECT

    MqttBroker broker;
    std::unique_ptr<ServicePeer> peer;

    // Connects mqtt to the broker and returns once the reader proxy's
    // subscription delivers messages.
    bool connectProxy(MqttClient& mqtt, RFID& rfid)
    {
        // A counter kept across calls makes each probe marker unique, so a model left by an
        // earlier probe cannot satisfy the check.
        static int probes = 0;
        connectClient(mqtt, broker.port());
        const QString marker = QStringLiteral("probe-%1").arg(++probes);
        // Republishes until the proxy reports the marker as its model, covering the time before
        // the proxy's subscription is active at the broker.
        return repeatUntil([&] { peer->publish(Base + "/info", compactJson({ { "device", QJsonObject { { "model", marker } } } })); },
                           [&] { return rfid.model() == marker; });
    }

private slots:
    void initTestCase();

    void statusSetsStateAndError_data();
    void statusSetsStateAndError();
    void infoMirrorsIdentityAndSignalsOnlyChanges();
    void cardFoundAndRemovedTrackTheActiveTag();
    void removalWithoutTagReportsNullAndChangesNothing();
    void idleReaderDropsTheActiveTag();
    void autoreadReportsTheCardOrTheFailure_data();
    void autoreadReportsTheCardOrTheFailure();
    void malformedJsonIsLoggedAndChangesNothing_data();
    void malformedJsonIsLoggedAndChangesNothing();

    void callsSendTheirRequestAndInterpretTheAnswer_data();
    void callsSendTheirRequestAndInterpretTheAnswer();
    void callIdentifiersCountUpAcrossOperations();
    void waitCardFoundFollowsTheReaderState_data();
    void waitCardFoundFollowsTheReaderState();
    void searchAfterEnableWaitsForTheReport_data();
    void searchAfterEnableWaitsForTheReport();
    void beepsAreSentEmptyAndTheirEchoIsNoParseFailure();
    void readerSwitchCommandsAreNoParseFailure_data();
    void readerSwitchCommandsAreNoParseFailure();
};

void tst_RFID::initTestCase()
{
    QVERIFY2(broker.start(), qPrintable(broker.log()));
    peer = std::make_unique<ServicePeer>(broker.port(), QStringLiteral("rfid_service"));
    QVERIFY(peer->connectToBroker());
    // Subscribing to the beep topics lets the beep test read what the proxy published.
    QVERIFY(peer->subscribe(Base + "/beep/#"));
}

// Each row delivers one or more /status messages and expects the resulting state, error text,
// active flag and state-change log line. The rows map 1 to 5 to Idle, Searching, CardFound, Update
// and Error. active is true only in the Idle, Searching and CardFound rows.
void tst_RFID::statusSetsStateAndError_data()
{
    QTest::addColumn<QList<QByteArray>>("messages");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("stateLine"); // empty: no state change logged

    // Wraps a device object with the service online, for rows that need their own error text or an
    // odd state value.
    const auto device = [](const QJsonObject& device) { return compactJson({ { "service", true }, { "device", device } }); };

    QTest::newRow("idle") << QList<QByteArray> { status(1) } << int(RFID::Idle) << "" << true
                          << "[RFID] State changed : Idle";
    QTest::newRow("searching") << QList<QByteArray> { status(2) } << int(RFID::Searching) << "" << true
                               << "[RFID] State changed : Searching";
    QTest::newRow("card found") << QList<QByteArray> { status(3) } << int(RFID::CardFound) << "" << true
                                << "[RFID] State changed : CardFound";
    // A known state keeps the service's error text; the log names this state Updating, not Update.
    QTest::newRow("updating, with the service's error text")
        << QList<QByteArray> { device({ { "state", 4 }, { "error", "Flashing firmware" } }) } << int(RFID::Update)
        << "Flashing firmware" << false << "[RFID] State changed : Updating";
    QTest::newRow("device error") << QList<QByteArray> { status(5) } << int(RFID::Error) << "" << false
                                  << "[RFID] State changed : Error";
    // A state the reader has no name for is an error that says what came,
    // whatever the service's own error text.
    const struct {
        const char* name;
        QByteArray message;
        const char* error;
    } unknown[] = {
        { "unknown state 9", status(9), "Unknown reader state 9" },
        { "negative state", status(-7), "Unknown reader state -7" },
        { "state past int", "{\"service\":true,\"device\":{\"state\":4294967297}}", "Unknown reader state 4294967297" },
        { "fractional state", "{\"service\":true,\"device\":{\"state\":2.5}}", "Unknown reader state 2.5" },
        { "state as text", device({ { "state", "1" }, { "error", "ignored" } }), "Unknown reader state \"1\"" },
        { "state as object", device({ { "state", QJsonObject { { "x", 1 } } } }), "Unknown reader state {\"x\":1}" },
    };
    // Each unknown state becomes Error, with a message quoting the JSON value as it came. A number
    // past the int range and a fraction are not truncated, text keeps its quotes and an object is
    // shown as compact JSON.
    for (const auto& row : unknown)
        QTest::newRow(row.name) << QList<QByteArray> { row.message } << int(RFID::Error) << row.error << false
                                << "[RFID] State changed : Error";
    // A device object without state changes nothing: state stays Init, no stateChanged fires and
    // active is false.
    QTest::newRow("state missing stays Init") << QList<QByteArray> { device({}) } << int(RFID::Init) << "" << false << "";
    // An offline service is an Error with a fixed text.
    QTest::newRow("service offline") << QList<QByteArray> { compactJson({ { "service", false } }) } << int(RFID::Error)
                                     << "Service is offline" << false << "[RFID] State changed : Error";
    // A payload without a service member counts as offline too.
    QTest::newRow("service member missing") << QList<QByteArray> { "{}" } << int(RFID::Error) << "Service is offline"
                                            << false << "[RFID] State changed : Error";
    // After going offline, a device object without an error member empties the error instead of
    // keeping "Service is offline".
    QTest::newRow("service back without error member clears the error")
        << QList<QByteArray> { compactJson({ { "service", false } }), device({ { "state", 1 } }) } << int(RFID::Idle) << ""
        << true << "[RFID] State changed : Idle";
}

void tst_RFID::statusSetsStateAndError()
{
    QFETCH(QList<QByteArray>, messages);
    QFETCH(int, state);
    QFETCH(QString, error);
    QFETCH(bool, active);
    QFETCH(QString, stateLine);

    MqttClient mqtt;
    RFID rfid(mqtt, Base);
    QSignalSpy stateChanges(&rfid, &RFID::stateChanged);
    LogCapture log;

    for (const QByteArray& message : messages)
        deliver(mqtt, "/status", message);

    QCOMPARE(int(rfid.state()), state);
    QCOMPARE(rfid.error(), error);
    QCOMPARE(rfid.active(), active);
    // Rows without an expected line check instead that stateChanged never fired.
    if (stateLine.isEmpty()) {
        QCOMPARE(stateChanges.count(), 0);
    } else {
        QVERIFY2(log.count(stateLine) == 1, qPrintable(log.texts("[RFID]").join('\n')));
    }
    // An unknown state must also log one warning carrying the same text as the error.
    if (error.startsWith("Unknown reader state"))
        QVERIFY2(log.count("[RFID] WARN: " + error) == 1, qPrintable(log.texts("[RFID]").join('\n')));
}

// The same /info is delivered twice. Fields come from device and from service.version, and
// uidChanged and softwareChanged fire only for the first delivery.
void tst_RFID::infoMirrorsIdentityAndSignalsOnlyChanges()
{
    MqttClient mqtt;
    RFID rfid(mqtt, Base);
    QSignalSpy uid(&rfid, &RFID::uidChanged);
    QSignalSpy software(&rfid, &RFID::softwareChanged);
    const QByteArray info = compactJson({
        { "device", QJsonObject { { "uid", "RD-0042" }, { "firmware", "2.1.0" }, { "manufacturer", "Acme" }, { "model", "R10" } } },
        { "service", QJsonObject { { "version", "1.4.2" } } },
    });

    deliver(mqtt, "/info", info);
    deliver(mqtt, "/info", info);

    QCOMPARE(rfid.uid(), QString("RD-0042"));
    QCOMPARE(rfid.firmware(), QString("2.1.0"));
    QCOMPARE(rfid.manufacturer(), QString("Acme"));
    QCOMPARE(rfid.model(), QString("R10"));
    QCOMPARE(rfid.software(), QString("1.4.2"));
    QCOMPARE(uid.count(), 1);
    QCOMPARE(software.count(), 1);
}

// /card/found makes the reported tag active and passes that same pointer with cardFound.
// /card/removed passes the removed tag with cardRemoved and clears the active one.
// activeCardChanged therefore fires twice, and each change is logged with the old and new uid.
void tst_RFID::cardFoundAndRemovedTrackTheActiveTag()
{
    MqttClient mqtt;
    RFID rfid(mqtt, Base);
    QSignalSpy found(&rfid, &RFID::cardFound);
    QSignalSpy removed(&rfid, &RFID::cardRemoved);
    QSignalSpy activeChanges(&rfid, &RFID::activeCardChanged);
    LogCapture log;

    deliver(mqtt, "/card/found", R"({"uid": "04A1B2", "type": 4})");
    QVERIFY(rfid.activeCard());
    QCOMPARE(rfid.activeCard()->uid(), QString("04A1B2"));
    QCOMPARE(rfid.activeCard()->type(), Tag::MIFARE_Classic_1K);
    QCOMPARE(found.count(), 1);
    // Compares pointers, not uids: the signal carries the active object itself.
    QCOMPARE(found.first().first().value<Tag::Ptr>(), rfid.activeCard());
    QCOMPARE(log.count("[RFID] Active tag changed : old=<none> new=04A1B2"), 1);

    deliver(mqtt, "/card/removed", "{}");
    QCOMPARE(removed.count(), 1);
    QCOMPARE(uidOf(removed.first().first().value<Tag::Ptr>()), QString("04A1B2"));
    QVERIFY2(!rfid.activeCard(), "a removed tag must not stay active");
    QCOMPARE(activeChanges.count(), 2);
    QCOMPARE(log.count("[RFID] Active tag changed : old=04A1B2 new=<none>"), 1);
}

// With no active tag, a removal still emits cardRemoved, with a null pointer, and the active tag
// does not change.
void tst_RFID::removalWithoutTagReportsNullAndChangesNothing()
{
    MqttClient mqtt;
    RFID rfid(mqtt, Base);
    QSignalSpy removed(&rfid, &RFID::cardRemoved);
    QSignalSpy activeChanges(&rfid, &RFID::activeCardChanged);

    deliver(mqtt, "/card/removed", "{}");

    QCOMPARE(removed.count(), 1);
    QVERIFY(!removed.first().first().value<Tag::Ptr>());
    QCOMPARE(activeChanges.count(), 0);
}

// Starts in CardFound with 04A1B2 active. Searching keeps the tag; only Idle drops it, and the
// drop is logged as a warning.
void tst_RFID::idleReaderDropsTheActiveTag()
{
    MqttClient mqtt;
    RFID rfid(mqtt, Base);
    deliver(mqtt, "/status", status(3));
    deliver(mqtt, "/card/found", R"({"uid": "04A1B2", "type": 4})");
    LogCapture log;

    deliver(mqtt, "/status", status(2));
    QVERIFY2(rfid.activeCard(), "only an idle reader drops the tag");

    deliver(mqtt, "/status", status(1));
    QVERIFY(!rfid.activeCard());
    QCOMPARE(log.count("[RFID] WARN: RF disabled. Clearing active card"), 1);
}

// From 0400AA active: a NOVKv1 record replaces it with 04C3D4. An unknown template clears it yet
// still emits one cardAutoread, with a null card. A read error keeps 0400AA, emits no cardAutoread
// and passes the error's what text to cardAutoreadFailed.
void tst_RFID::autoreadReportsTheCardOrTheFailure_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("activeUid");   // "<none>": cleared
    QTest::addColumn<int>("autoreads");       // cardAutoread emissions
    QTest::addColumn<QString>("failure");     // cardAutoreadFailed text, empty when none

    QTest::newRow("NOVKv1 card") << compactJson(novkCardObject("04C3D4")) << "04C3D4" << 1 << "";
    QTest::newRow("unknown template clears the tag") << compactJson(novkCardObject("04C3D4", "Other")) << "<none>" << 1 << "";
    QTest::newRow("read error keeps the tag") << QByteArray(R"({"error": {"what": "Authentication failed"}})")
                                              << "0400AA" << 0 << "Authentication failed";
}

void tst_RFID::autoreadReportsTheCardOrTheFailure()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, activeUid);
    QFETCH(int, autoreads);
    QFETCH(QString, failure);

    MqttClient mqtt;
    RFID rfid(mqtt, Base);
    // 0400AA is active before each row, so the rows show whether autoread keeps, replaces or
    // clears it.
    deliver(mqtt, "/card/found", R"({"uid": "0400AA", "type": 4})");
    QSignalSpy read(&rfid, &RFID::cardAutoread);
    QSignalSpy failed(&rfid, &RFID::cardAutoreadFailed);

    deliver(mqtt, "/card/autoread", payload);

    QCOMPARE(uidOf(rfid.activeCard()), activeUid);
    QCOMPARE(read.count(), autoreads);
    if (autoreads) {
        // The emitted card must be the active tag object itself. For the unknown template both are
        // null and the customsId check is skipped.
        const Card::Ptr card = read.first().first().value<Card::Ptr>();
        QCOMPARE(card.staticCast<Tag>(), rfid.activeCard());
        if (card)
            QCOMPARE(card.dynamicCast<NOVKv1Card>()->customsId(), 7);
    }
    QCOMPARE(failed.count(), failure.isEmpty() ? 0 : 1);
    if (!failure.isEmpty())
        QCOMPARE(failed.first().first().toString(), failure);
}

// An empty /card/removed payload counts as malformed, whereas empty /enable and /disable payloads
// do not (see the last test).
void tst_RFID::malformedJsonIsLoggedAndChangesNothing_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("broken status") << "/status" << QByteArray(R"({"service": tru)");
    QTest::newRow("broken tag") << "/card/found" << QByteArray(R"({"uid": "04)");
    QTest::newRow("empty removal") << "/card/removed" << QByteArray();
}

void tst_RFID::malformedJsonIsLoggedAndChangesNothing()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, payload);

    MqttClient mqtt;
    RFID rfid(mqtt, Base);
    deliver(mqtt, "/status", status(3));
    deliver(mqtt, "/card/found", R"({"uid": "04A1B2", "type": 4})");
    QSignalSpy stateChanges(&rfid, &RFID::stateChanged);
    QSignalSpy removed(&rfid, &RFID::cardRemoved);
    QSignalSpy activeChanges(&rfid, &RFID::activeCardChanged);
    LogCapture log;

    deliver(mqtt, suffix, payload);

    // The log line quotes the raw payload; for the empty payload it ends right after ": ".
    const QString line = "[RFID] Failed to parse JSON message: " + QString::fromUtf8(payload);
    QCOMPARE(log.texts("[RFID]"), QStringList { line });
    // Parse failures are logged at critical level.
    QCOMPARE(log.lines().first().type, QtCriticalMsg);
    QCOMPARE(rfid.state(), RFID::CardFound);
    QCOMPARE(uidOf(rfid.activeCard()), QString("04A1B2"));
    // All three spies must stay at zero, so a failed parse leaves both state and active tag
    // untouched.
    QCOMPARE(stateChanges.count() + removed.count() + activeChanges.count(), 0);
}

// Each row names the request topic, the JSON the proxy must send, the peer's answer and the
// expected Result. Completed answers resolve, and a card in data becomes both the result and the
// active tag. An answer without a card clears the active 0400AA on disable and create, while
// enable keeps it. completed false rejects with the service's what text; a non-object answer gives
// "Invalid response"; silence gives "Timeout". Rejections keep 0400AA.
void tst_RFID::callsSendTheirRequestAndInterpretTheAnswer_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QByteArray>("answer"); // empty: no answer at all
    QTest::addColumn<bool>("resolved");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("cardUid"); // of the result
    QTest::addColumn<QString>("activeUid"); // the active tag afterwards

    const QByteArray done = R"({"completed": true})";
    // A completed answer carrying a NOVKv1 record for 04B2C3, reused by the create, read and write
    // rows.
    const QByteArray created = compactJson({ { "completed", true }, { "data", novkCardObject("04B2C3") } });

    // The tag reported before the answer is still in the field the enable switched on.
    QTest::newRow("enable keeps the tag already found")
        << "enable" << QJsonObject { { "autoread", true } } << done << true << "" << "<none>" << "0400AA";
    QTest::newRow("disable, an answer without a card clears the active tag")
        << "disable" << QJsonObject() << done << true << "" << "<none>" << "<none>";
    QTest::newRow("create returns the new card") << "card/create" << QJsonObject { { "template", "NOVKv1" } } << created
                                                 << true << "" << "04B2C3" << "04B2C3";
    QTest::newRow("create of an unknown template gives no card")
        << "card/create" << QJsonObject { { "template", "NOVKv1" } }
        << compactJson({ { "completed", true }, { "data", novkCardObject("04B2C3", "Other") } }) << true << "" << "<none>"
        << "<none>";
    QTest::newRow("read") << "card/read" << QJsonObject { { "template", "NOVKv1" }, { "usageLogs", 5 }, { "topupLogs", 0 } }
                          << created << true << "" << "04B2C3" << "04B2C3";
    // The written record's data must equal novkCardObject's, which the NOVKv1Card setters below
    // rebuild.
    QTest::newRow("write sends the record")
        << "card/write"
        << QJsonObject { { "uid", "04B2C3" }, { "type", 4 }, { "template", "NOVKv1" }, { "data", novkCardObject("").value("data") } }
        << created << true << "" << "04B2C3" << "04B2C3";
    QTest::newRow("refused, the service's text") << "enable" << QJsonObject { { "autoread", true } }
                                                 << QByteArray(R"({"completed": false, "error": {"what": "RF module not responding"}})")
                                                 << false << "RF module not responding" << "<none>" << "0400AA";
    QTest::newRow("answer that is no object") << "disable" << QJsonObject() << QByteArray("[1]") << false
                                              << "Invalid response" << "<none>" << "0400AA";
    QTest::newRow("silence") << "disable" << QJsonObject() << QByteArray() << false << "Timeout" << "<none>" << "0400AA";
}

void tst_RFID::callsSendTheirRequestAndInterpretTheAnswer()
{
    QFETCH(QString, operation);
    QFETCH(QJsonObject, request);
    QFETCH(QByteArray, answer);
    QFETCH(bool, resolved);
    QFETCH(QString, error);
    QFETCH(QString, cardUid);
    QFETCH(QString, activeUid);

    MqttClient mqtt;
    RFID rfid(mqtt, Base);
    // A short RPC timeout keeps the silent row's wait for "Timeout" brief.
    rfid.setRpcTimeout(300);
    // Connecting first ensures the proxy's subscription is live at the broker before the peer
    // answers.
    QVERIFY(connectProxy(mqtt, rfid));
    deliver(mqtt, "/card/found", R"({"uid": "0400AA", "type": 4})");

    QList<QByteArray> requests;
    // Records each request, and answers or stays silent depending on whether the row's answer is
    // empty.
    QVERIFY(peer->serve(Base + "/" + operation, [&](const QString&, const QByteArray& payload) {
        requests << payload;
        return answer.isEmpty() ? ServicePeer::Reply::silence() : ServicePeer::Reply::answer(answer);
    }));

    Deferred<RFID::Result> call;
    if (operation == "enable") {
        call = rfid.enable(true);
    } else if (operation == "disable") {
        call = rfid.disable();
    } else if (operation == "card/create") {
        call = rfid.createCard("NOVKv1");
    } else if (operation == "card/read") {
        call = rfid.readCard("NOVKv1", 5);
    } else {
        // incrUsageCounter(1) accounts for the usageCounter of 1 expected in the request; the
        // other setters match novkCardObject's customsId 7 and status active.
        auto card = NOVKv1Card::Ptr::create();
        card->setUid("04B2C3");
        card->setType(Tag::MIFARE_Classic_1K);
        card->setCustomsId(7);
        card->setStatus("active");
        card->incrUsageCounter(1);
        call = rfid.writeCard(card);
    }
    Outcome<RFID::Result> outcome(call);

    QVERIFY2(outcome.waitSettled(), "the call neither resolved nor rejected");
    // Exactly one request per call, even for the silent and rejected rows.
    QCOMPARE(requests.size(), 1);
    QVERIFY2(!requests.first().contains('\n'), "requests go out as compact JSON");
    QCOMPARE(parsed(requests.first()), request);
    QCOMPARE(outcome.resolved(), resolved);
    QCOMPARE(outcome.value().error, error);
    QCOMPARE(uidOf(outcome.value().card), cardUid);
    QCOMPARE(uidOf(rfid.activeCard()), activeUid);
}

// Three calls, each settled before the next, reach the service with ids 1, 2 and 3 across
// different topics. The id counter is therefore shared by this proxy's operations and starts at 1
// for a new proxy, though earlier tests made calls.
void tst_RFID::callIdentifiersCountUpAcrossOperations()
{
    MqttClient mqtt;
    RFID rfid(mqtt, Base);
    QVERIFY(connectProxy(mqtt, rfid));
    QStringList ids;
    // The peer passes each call's id as the handler's first argument.
    const auto answer = [&](const QString& id, const QByteArray&) {
        ids << id;
        return ServicePeer::Reply::answer(R"({"completed": true})");
    };
    QVERIFY(peer->serve(Base + "/enable", answer));
    QVERIFY(peer->serve(Base + "/disable", answer));
    QVERIFY(peer->serve(Base + "/card/create", answer));

    Outcome<RFID::Result> first(rfid.enable(false));
    QVERIFY(first.waitSettled());
    Outcome<RFID::Result> second(rfid.disable());
    QVERIFY(second.waitSettled());
    Outcome<RFID::Result> third(rfid.createCard("NOVKv1"));
    QVERIFY(third.waitSettled());

    QCOMPARE(ids, (QStringList { "1", "2", "3" }));
}

// Idle and Init reject at once with "RF is disabled". CardFound resolves at once with the tag
// already active. Searching waits for the next /card/found, whether it comes from the broker or is
// injected directly, and otherwise ends in "Timeout".
void tst_RFID::waitCardFoundFollowsTheReaderState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("arrival"); // how the next tag comes: "broker", "intake" or "none"
    QTest::addColumn<bool>("atOnce");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("uid");

    QTest::newRow("idle: field off") << int(RFID::Idle) << "none" << true << "RF is disabled" << "<none>";
    QTest::newRow("init: field off") << int(RFID::Init) << "none" << true << "RF is disabled" << "<none>";
    QTest::newRow("card found: the tag in the field") << int(RFID::CardFound) << "none" << true << "" << "0400AA";
    QTest::newRow("searching: the next tag") << int(RFID::Searching) << "broker" << false << "" << "04F00D";
    // The reader service sent the tag before the wait's own subscription
    // reached the broker: only the proxy's wildcard subscription brings it.
    QTest::newRow("searching: the tag was already on its way") << int(RFID::Searching) << "intake" << false << ""
                                                               << "04F00D";
    QTest::newRow("searching: nothing comes") << int(RFID::Searching) << "none" << false << "Timeout" << "<none>";
}

void tst_RFID::waitCardFoundFollowsTheReaderState()
{
    QFETCH(int, state);
    QFETCH(QString, arrival);
    QFETCH(bool, atOnce);
    QFETCH(QString, error);
    QFETCH(QString, uid);

    MqttClient mqtt;
    RFID rfid(mqtt, Base);
    QVERIFY(connectProxy(mqtt, rfid));
    deliver(mqtt, "/card/found", R"({"uid": "0400AA", "type": 4})");
    // Status is delivered after the tag, so CardFound rows have a tag to resolve with at once.
    deliver(mqtt, "/status", status(state));

    Outcome<RFID::Result> outcome(rfid.waitCardFound(200));
    // settled() right after the call tells whether the result needed no waiting.
    QCOMPARE(outcome.settled(), atOnce);
    const QByteArray tag = R"({"uid": "04F00D", "type": 4})";
    // "broker" publishes through the peer; "intake" feeds the client directly, bypassing the
    // broker.
    if (arrival == "broker")
        QVERIFY(peer->publish(Base + "/card/found", tag));
    else if (arrival == "intake")
        deliver(mqtt, "/card/found", tag);

    QVERIFY(outcome.waitSettled(2000));
    QCOMPARE(outcome.value().error, error);
    QCOMPARE(outcome.resolved(), error.isEmpty());
    QCOMPARE(uidOf(outcome.value().card), uid);
    // A tag that arrives during the wait also becomes the active one.
    if (arrival != "none")
        QCOMPARE(uidOf(rfid.activeCard()), uid);
    // Waits briefly on a condition that never holds, so any late second settlement can show up
    // before settlements() is checked.
    waitUntil([] { return false; }, 50);
    QCOMPARE(outcome.settlements(), 1);
}

void tst_RFID::searchAfterEnableWaitsForTheReport_data()
{
    // What the reader sends after its enable answer, in order: "status:<state>",
    // "found" (a tag), "found-before" (a tag and its report before the answer).
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("uid");

    // A tag and a CardFound report resolve in either order. Idle or Error reports reject with "RF
    // is disabled". Searching with no tag, or no report at all, ends in "Timeout".
    QTest::newRow("report, then the tag") << QStringList { "status:2", "found", "status:3" } << "" << "04F00D";
    QTest::newRow("tag, then its report") << QStringList { "found", "status:3" } << "" << "04F00D";
    QTest::newRow("tag and report before the answer") << QStringList { "found-before" } << "" << "04F00D";
    QTest::newRow("report shows the field off") << QStringList { "status:1" } << "RF is disabled" << "<none>";
    QTest::newRow("reader fails") << QStringList { "status:5" } << "RF is disabled" << "<none>";
    QTest::newRow("searching, nothing comes") << QStringList { "status:2" } << "Timeout" << "<none>";
    QTest::newRow("no report, no tag") << QStringList() << "Timeout" << "<none>";
}

void tst_RFID::searchAfterEnableWaitsForTheReport()
{
    QFETCH(QStringList, after);
    QFETCH(QString, error);
    QFETCH(QString, uid);

    MqttClient mqtt;
    RFID rfid(mqtt, Base);
    QVERIFY(connectProxy(mqtt, rfid));
    // The reader starts Idle, and a search in Idle would otherwise reject at once. The search must
    // ignore that state and wait for the report that follows the enable.
    deliver(mqtt, "/status", status(RFID::Idle));
    const QByteArray tag = R"({"uid": "04F00D", "type": 4})";
    QVERIFY(peer->serve(Base + "/enable", [&](const QString&, const QByteArray&) {
        // For found-before the reports are published before the handler returns its answer.
        if (after.contains("found-before")) {
            peer->publish(Base + "/status", status(RFID::Searching));
            peer->publish(Base + "/card/found", tag);
            peer->publish(Base + "/status", status(RFID::CardFound));
        }
        return ServicePeer::Reply::answer(R"({"completed": true})");
    }));
    Outcome<RFID::Result> enabled(rfid.enable(false));
    QVERIFY(enabled.waitSettled());
    QVERIFY(enabled.resolved());

    Outcome<RFID::Result> search(rfid.waitCardFound(300));
    QVERIFY2(!search.settled() || after.contains("found-before"), "the search must wait for the report that follows the enable");
    for (const QString& message : after) {
        // The remaining messages are injected directly, in row order, after the search has
        // started.
        if (message.startsWith("status:"))
            deliver(mqtt, "/status", status(message.section(':', 1).toInt()));
        else if (message == "found")
            deliver(mqtt, "/card/found", tag);
    }

    QVERIFY(search.waitSettled(2000));
    QCOMPARE(search.value().error, error);
    QCOMPARE(uidOf(search.value().card), uid);
    waitUntil([] { return false; }, 50);
    QCOMPARE(search.settlements(), 1);
}

void tst_RFID::beepsAreSentEmptyAndTheirEchoIsNoParseFailure()
{
    MqttClient mqtt;
    RFID rfid(mqtt, Base);
    QVERIFY(connectProxy(mqtt, rfid));
    // Clears what the peer collected earlier, so the counts cover only this test's beeps.
    peer->clear();
    LogCapture log;

    rfid.beepValid();
    rfid.beepInvalid();

    // Waits for the second beep only; the first is expected to have arrived by then.
    QVERIFY(peer->waitForMessages(Base + "/beep/invalid"));
    QCOMPARE(peer->messagesOn(Base + "/beep/valid").size(), 1);
    QCOMPARE(peer->messagesOn(Base + "/beep/valid").first().payload, QByteArray());
    QCOMPARE(peer->messagesOn(Base + "/beep/invalid").first().payload, QByteArray());
    // Beeps go out with empty payloads and without the retain flag.
    QVERIFY(!peer->messagesOn(Base + "/beep/valid").first().retain);

    // The echo of our own beeps reaches the proxy before this later message does.
    QVERIFY(peer->publish(Base + "/info", compactJson({ { "device", QJsonObject { { "model", "after-beep" } } } })));
    QVERIFY(waitUntil([&] { return rfid.model() == "after-beep"; }));
    QCOMPARE(log.texts("[RFID] Failed to parse"), QStringList());
}

void tst_RFID::readerSwitchCommandsAreNoParseFailure_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("payload");

    // What the validator's proxy sends the reader on the same base topic.
    QTest::newRow("disable, empty") << "/disable" << QByteArray();
    QTest::newRow("enable, with autoread") << "/enable" << QByteArray(R"({"autoread": true})");
    QTest::newRow("enable, empty") << "/enable" << QByteArray();
}

// A fresh proxy with no setup; the only check is that these payloads, empty ones included, log no
// parse failure.
void tst_RFID::readerSwitchCommandsAreNoParseFailure()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, payload);

    MqttClient mqtt;
    RFID rfid(mqtt, Base);
    LogCapture log;

    deliver(mqtt, suffix, payload);

    QCOMPARE(log.texts("[RFID] Failed to parse"), QStringList());
}

QTEST_GUILESS_MAIN(tst_RFID)
#include "tst_RFID.moc"
