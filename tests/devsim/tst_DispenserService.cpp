/*
 * Exercises the dispenser simulator over an in-memory link, with requests going out and answers,
 * status and card events coming back on that link. Each test builds a Rig, sends requests on
 * "<base>/<operation>/request/<id>" and reads the JSON answer from the matching response topic. It
 * then compares the service's own accessors (card at reader, card in mouth, stack and bin counts)
 * with the "device" object of the last status message. Refusals must carry a numeric code and a
 * non-empty description, and must leave every card position as it was. Timing is kept short (zero
 * motion, 20 ms take delay) so whole sequences run within the test timeouts.
 */
#include "DispenserService.h"
#include "FakeLink.h"

#include <QtTest>

// The dispenser keeps its positions consistent: a card is in exactly one
// place, refused operations move nothing, and the answers follow the
// request/response convention.
class tst_DispenserService : public QObject {
    Q_OBJECT

    static constexpr const char* Base = "quvo/dispenser";

    struct Rig {
        FakeLink link;
        // The rig starts with three cards in the stack (one issue leaves 2). In
        // stackRunsEmptyAndRefills, refill(-1) brings an empty stack to 5.
        DispenserService dispenser{link, Base, 5, 3};
        Rig()
        {
            // Zero motion time lets each operation answer without a movement delay; the busy test
            // raises it to 200 ms to open a window for a second request.
            dispenser.setMotionMs(0);
            // The simulated driver takes an ejected card about 20 ms after it reaches the mouth.
            // Tests that need the card to stay longer raise this or switch taking off.
            dispenser.setTakeDelayMs(20);
            dispenser.subscribe();
            // Messages delivered on the link reach the service only through this connection;
            // without it every call would come back unanswered.
            QObject::connect(&link, &FakeLink::received, &dispenser, &SimulatedService::receive);
        }
        // Sends the request and waits for its answer.
        QJsonObject call(const QString& operation, int id)
        {
            // For call("issue", 1) this is "quvo/dispenser/issue/response/1", the topic the answer
            // to request 1 must appear on.
            const QString response = QStringLiteral("%1/%2/response/%3").arg(Base, operation).arg(id);
            if (!link.deliver(QStringLiteral("%1/%2/request/%3").arg(Base, operation).arg(id), "{}"))
                return QJsonObject{{"undeliverable", true}};
            // Polls the link for up to 2 s while the event loop runs, so timers in the service can
            // fire and publish the answer.
            if (!QTest::qWaitFor([&] { return link.has(response); }, 2000))
                return QJsonObject{{"unanswered", true}};
            return link.last(response);
        }
        // Yields an empty object when no status was published or when the status is only
        // {"service": false}, so every flag read from it is then false.
        QJsonObject device() const { return link.last(QString(Base) + "/status").value("device").toObject(); }
    };

    static void verifyRefused(const QJsonObject& answer, int code)
    {
        // toBool(true) makes a missing "completed" key count as not refused, so an undeliverable
        // or unanswered call fails here instead of passing as a refusal.
        QVERIFY2(!answer.value("completed").toBool(true),
                 qPrintable("expected a refusal, got " + QJsonDocument(answer).toJson()));
        QCOMPARE(answer.value("error").toObject().value("code").toInt(), code);
        QVERIFY2(!answer.value("error").toObject().value("description").toString().isEmpty(),
                 "a refusal describes itself");
    }

private slots:
    void issueEjectAndDriverTakesCard()
    {
        Rig rig;
        QSignalSpy arrived(&rig.dispenser, &DispenserService::cardArrivedAtReader);
        QSignalSpy left(&rig.dispenser, &DispenserService::cardLeftReader);

        // One issue moves a card from the stack (3 to 2) to the reader and emits
        // cardArrivedAtReader once.
        QVERIFY(rig.call("issue", 1).value("completed").toBool());
        QCOMPARE(rig.dispenser.cardsInStack(), 2);
        QCOMPARE(arrived.count(), 1);
        const QString uid = rig.dispenser.cardAtReader();
        QVERIFY(!uid.isEmpty());
        QVERIFY(rig.device().value("cardInRfid").toBool());
        QCOMPARE(rig.device().value("cardsInStack").toInt(), 2);

        QVERIFY(rig.call("eject", 2).value("completed").toBool());
        QCOMPARE(rig.dispenser.cardInMouth(), uid);
        QVERIFY(rig.dispenser.cardAtReader().isEmpty());
        QCOMPARE(left.count(), 1);
        // The cardLeftReader signal carries the card's uid as its first argument.
        QCOMPARE(left.first().first().toString(), uid);
        QVERIFY(rig.device().value("cardInMouth").toBool());
        QVERIFY(!rig.device().value("cardInRfid").toBool());

        // The driver takes the card after the take delay, and only then.
        QVERIFY(!rig.link.has(QString(Base) + "/card/removed"));
        // The check just above ran right after the eject, before the 20 ms take delay; this one
        // polls until the driver has taken the card.
        QTRY_VERIFY_WITH_TIMEOUT(rig.link.has(QString(Base) + "/card/removed"), 2000);
        QVERIFY(rig.dispenser.cardInMouth().isEmpty());
        QVERIFY(!rig.device().value("cardInMouth").toBool());
        // The removal event carries an empty JSON object as its payload.
        QCOMPARE(rig.link.messagesOn(QString(Base) + "/card/removed").first().payload, QByteArray("{}"));
    }

    void answersOnTheResponseTopicOfTheRequest()
    {
        Rig rig;
        // Even an empty payload is answered, and the answer goes to the response topic with the
        // request's own id 42, not to id 1.
        QVERIFY(rig.link.deliver(QString(Base) + "/issue/request/42", ""));
        QTRY_VERIFY(rig.link.has(QString(Base) + "/issue/response/42"));
        const FakeLink::Message answer = rig.link.messagesOn(QString(Base) + "/issue/response/42").first();
        // The retain flag of the answer must be off.
        QVERIFY2(!answer.retain, "answers are not retained");
        QVERIFY(!rig.link.has(QString(Base) + "/issue/response/1"));
        // The acceptance switch is not the accept operation.
        QVERIFY(rig.link.deliver(QString(Base) + "/accept/enable/request/7", "{}"));
        // "accept/enable" is an operation of its own: its answer appears under
        // ".../accept/enable/response/7", and nothing is published on ".../accept/response/7".
        QTRY_VERIFY(rig.link.last(QString(Base) + "/accept/enable/response/7").value("completed").toBool());
        QVERIFY(!rig.link.has(QString(Base) + "/accept/response/7"));
    }

    void refusedOperationsMoveNothing_data()
    {
        // A space-separated list of operations run in order before the refused one; an empty
        // string means a fresh rig.
        QTest::addColumn<QString>("setup");  // operations that succeed first
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("code");

        QTest::newRow("eject without a card at the reader") << "" << "eject" << int(DispenserService::NoCardAtReader);
        QTest::newRow("dispose without a card at the reader") << "" << "dispose" << int(DispenserService::NoCardAtReader);
        QTest::newRow("accept with an empty mouth") << "" << "accept" << int(DispenserService::NoCardInMouth);
        QTest::newRow("collect with an empty mouth") << "" << "collect" << int(DispenserService::NoCardInMouth);
        QTest::newRow("issue onto an occupied reader") << "issue" << "issue" << int(DispenserService::ReaderOccupied);
        // After "issue eject issue" the first card sits in the mouth and the second at the reader,
        // so eject and accept each find their target occupied.
        QTest::newRow("eject into an occupied mouth") << "issue eject issue" << "eject" << int(DispenserService::MouthOccupied);
        QTest::newRow("accept onto an occupied reader") << "issue eject issue" << "accept" << int(DispenserService::ReaderOccupied);
    }

    void refusedOperationsMoveNothing()
    {
        QFETCH(QString, setup);
        QFETCH(QString, operation);
        QFETCH(int, code);
        Rig rig;
        // Without this the driver would take the card in the mouth within 20 ms, and the
        // occupied-mouth rows would not be refused.
        rig.dispenser.setDriverTakesCards(false);
        // Ids keep rising across setup and the refused call so each answer lands on a topic of its
        // own.
        int id = 0;
        for (const QString& step : setup.split(' ', Qt::SkipEmptyParts))
            QVERIFY2(rig.call(step, ++id).value("completed").toBool(), qPrintable(step + " failed"));

        const QString atReader = rig.dispenser.cardAtReader();
        const QString inMouth = rig.dispenser.cardInMouth();
        const int stack = rig.dispenser.cardsInStack();
        verifyRefused(rig.call(operation, ++id), code);
        QCOMPARE(rig.dispenser.cardAtReader(), atReader);
        QCOMPARE(rig.dispenser.cardInMouth(), inMouth);
        QCOMPARE(rig.dispenser.cardsInStack(), stack);
        // None of the setup sequences dispose, so the bin must still be empty after the refusal.
        QCOMPARE(rig.dispenser.cardsInBin(), 0);
    }

    void stackRunsEmptyAndRefills()
    {
        Rig rig;
        for (int i = 1; i <= 3; ++i) {
            // Ids 2i and 2i+1 give 2..7, all distinct; each round issues one card and disposes it,
            // so three rounds empty a stack of three into the bin.
            QVERIFY(rig.call("issue", 2 * i).value("completed").toBool());
            QVERIFY(rig.call("dispose", 2 * i + 1).value("completed").toBool());
        }
        QCOMPARE(rig.dispenser.cardsInStack(), 0);
        QCOMPARE(rig.dispenser.cardsInBin(), 3);
        QVERIFY(rig.device().value("stackEmpty").toBool());
        verifyRefused(rig.call("issue", 10), DispenserService::StackEmpty);

        // With -1 the stack goes from 0 to 5, and issue works again.
        rig.dispenser.refill(-1);
        QCOMPARE(rig.dispenser.cardsInStack(), 5);
        QVERIFY(rig.call("issue", 11).value("completed").toBool());
    }

    void everyIssuedCardHasItsOwnUid()
    {
        Rig rig;
        QSet<QString> uids;
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(rig.call("issue", 2 * i).value("completed").toBool());
            uids.insert(rig.dispenser.cardAtReader());
            QVERIFY(rig.call("dispose", 2 * i + 1).value("completed").toBool());
        }
        QCOMPARE(uids.size(), 3);
        // Each dispose publishes one "card/disposed" event, three in all.
        QCOMPARE(rig.link.messagesOn(QString(Base) + "/card/disposed").size(), 3);
    }

    void jamBlocksUntilCleared()
    {
        Rig rig;
        QVERIFY(rig.call("issue", 1).value("completed").toBool());
        // The jam flag shows at once in the status "device" object as isJammed.
        rig.dispenser.setJammed(true);
        QVERIFY(rig.device().value("isJammed").toBool());
        verifyRefused(rig.call("eject", 2), DispenserService::Jammed);
        verifyRefused(rig.call("dispose", 3), DispenserService::Jammed);
        QVERIFY2(!rig.dispenser.cardAtReader().isEmpty(), "a jam keeps the card where it is");

        rig.dispenser.setJammed(false);
        QVERIFY(!rig.device().value("isJammed").toBool());
        // The card stayed at the reader through the jam, so once it is cleared eject succeeds.
        QVERIFY(rig.call("eject", 4).value("completed").toBool());
    }

    void jamDuringMovementRefusesAndKeepsTheCard()
    {
        Rig rig;
        QVERIFY(rig.call("issue", 1).value("completed").toBool());
        const QString uid = rig.dispenser.cardAtReader();
        // Arms a jam for the next movement only; the eject that starts it is refused and the jam
        // then stays set, so the retry with id 3 is refused too.
        rig.dispenser.jamNextMotion();
        verifyRefused(rig.call("eject", 2), DispenserService::Jammed);
        QVERIFY(rig.dispenser.isJammed());
        QCOMPARE(rig.dispenser.cardAtReader(), uid);
        QVERIFY(rig.dispenser.cardInMouth().isEmpty());
        verifyRefused(rig.call("eject", 3), DispenserService::Jammed);
    }

    void inactiveDeviceRefusesEverything()
    {
        Rig rig;
        rig.dispenser.setActive(false);
        QVERIFY(!rig.device().value("active").toBool());
        verifyRefused(rig.call("issue", 1), DispenserService::NotActive);
        // The acceptance switch is refused with NotActive as well, not just card movements.
        verifyRefused(rig.call("accept/enable", 2), DispenserService::NotActive);
    }

    void secondOperationDuringAMovementIsRefusedAsBusy()
    {
        Rig rig;
        rig.dispenser.setMotionMs(200);
        // Delivered without waiting, so with 200 ms motion the issue is still moving when the
        // eject arrives and gets Busy.
        QVERIFY(rig.link.deliver(QString(Base) + "/issue/request/1", "{}"));
        verifyRefused(rig.call("eject", 2), DispenserService::Busy);
        // The first issue still completes once its movement ends.
        QTRY_VERIFY(rig.link.last(QString(Base) + "/issue/response/1").value("completed").toBool());
    }

    void acceptTakesTheCardBackBeforeTheDriver()
    {
        Rig rig;
        // A 300 ms take delay leaves time to accept the card back before the driver would take it.
        rig.dispenser.setTakeDelayMs(300);
        QVERIFY(rig.call("issue", 1).value("completed").toBool());
        const QString uid = rig.dispenser.cardAtReader();
        QVERIFY(rig.call("eject", 2).value("completed").toBool());
        QVERIFY(rig.call("accept", 3).value("completed").toBool());
        QCOMPARE(rig.dispenser.cardAtReader(), uid);
        QVERIFY(rig.dispenser.cardInMouth().isEmpty());
        QVERIFY(rig.link.has(QString(Base) + "/card/inserted"));
        // Waits past the 300 ms delay to show the cancelled take never fires.
        QTest::qWait(400);
        QVERIFY2(!rig.link.has(QString(Base) + "/card/removed"),
                 "a card taken back in cannot be taken by the driver");
    }

    void waitingDriverLeavesTheCardUntilTold()
    {
        Rig rig;
        rig.dispenser.setDriverTakesCards(false);
        QVERIFY(rig.call("issue", 1).value("completed").toBool());
        QVERIFY(rig.call("eject", 2).value("completed").toBool());
        // 100 ms is well past the 20 ms take delay, yet with taking off the card stays in the
        // mouth.
        QTest::qWait(100);
        QVERIFY(!rig.dispenser.cardInMouth().isEmpty());
        QVERIFY(rig.dispenser.takeCard());
        QVERIFY(rig.link.has(QString(Base) + "/card/removed"));
        // takeCard succeeds once; with the mouth now empty a second call returns false.
        QVERIFY(!rig.dispenser.takeCard());
    }

    void insertedCardIsAcceptedOnlyWhenAcceptanceIsOn()
    {
        Rig rig;
        // Inserting into an empty mouth succeeds; a second insert while the mouth is occupied is
        // refused, and accept then moves the card in even though acceptance is off.
        QVERIFY(rig.dispenser.insertCard("04AA"));
        QCOMPARE(rig.dispenser.cardInMouth(), QString("04AA"));
        QVERIFY(!rig.dispenser.insertCard("04BB"));
        QVERIFY(rig.call("accept", 1).value("completed").toBool());

        QVERIFY(rig.call("accept/enable", 2).value("completed").toBool());
        QVERIFY(rig.call("dispose", 3).value("completed").toBool());
        // With acceptance on and the reader cleared by the dispose, an inserted card is drawn to
        // the reader without any request, so the check polls for it.
        QVERIFY(rig.dispenser.insertCard("04CC"));
        QTRY_COMPARE(rig.dispenser.cardAtReader(), QString("04CC"));
        QVERIFY(rig.dispenser.cardInMouth().isEmpty());
    }

    void armedFaultsRefuseOrSilenceTheNextCalls()
    {
        Rig rig;
        // Arms one failing call of "issue": that call is refused with SimulatedFailure and moves
        // nothing (stack stays 3), and the next issue works.
        QVERIFY(rig.dispenser.faults().arm("issue", FaultPlan::Fault::Fail, 1));
        verifyRefused(rig.call("issue", 1), DispenserService::SimulatedFailure);
        QCOMPARE(rig.dispenser.cardsInStack(), 3);
        QVERIFY(rig.call("issue", 2).value("completed").toBool());

        // "all" applies to whichever operation comes next; that one request (eject 3) gets no
        // answer, and the following eject 4 is answered and completes.
        QVERIFY(rig.dispenser.faults().arm("all", FaultPlan::Fault::Silent, 1));
        QVERIFY(rig.link.deliver(QString(Base) + "/eject/request/3", "{}"));
        QTest::qWait(50);
        QVERIFY2(!rig.link.has(QString(Base) + "/eject/response/3"), "a silenced call is not answered");
        QVERIFY(rig.call("eject", 4).value("completed").toBool());
    }

    void serviceDownAnswersNothingAndSaysSo()
    {
        Rig rig;
        QVERIFY(rig.call("issue", 10).value("completed").toBool());
        QVERIFY(rig.call("eject", 11).value("completed").toBool());
        // While down the driver still takes the card, but no removal event is published and the
        // status shrinks to {"service": false}.
        rig.dispenser.setServiceUp(false);
        QTRY_VERIFY(rig.dispenser.cardInMouth().isEmpty());
        QVERIFY2(!rig.link.has(QString(Base) + "/card/removed"), "a service that is down says nothing");
        QCOMPARE(rig.link.last(QString(Base) + "/status"), QJsonObject({{"service", false}}));
        QVERIFY(rig.link.deliver(QString(Base) + "/issue/request/1", "{}"));
        QTest::qWait(50);
        QVERIFY(!rig.link.has(QString(Base) + "/issue/response/1"));

        rig.dispenser.setServiceUp(true);
        QVERIFY(rig.link.last(QString(Base) + "/status").value("service").toBool());
        // On coming back up the status reflects the empty mouth, and requests are answered again.
        QVERIFY2(!rig.device().value("cardInMouth").toBool(), "back up, it reports what happened meanwhile");
        QVERIFY(rig.call("issue", 2).value("completed").toBool());
    }
};

QTEST_GUILESS_MAIN(tst_DispenserService)
#include "tst_DispenserService.moc"
