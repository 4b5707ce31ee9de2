/*
 * Runs the whole DeviceSimulator on a FakeLink with motion, detection, update and NTP delays at
 * zero and a 50 ms take delay. Most steps therefore finish synchronously, and the rest within
 * short QTRY polls. Tests deliver payloads on topics, make request/response calls through
 * Rig::call, or run console commands through execute. They then check the last message recorded
 * per topic, along with the dispenser and reader the simulator exposes. Each test builds and
 * starts its own Rig; only the first one also stands in for the broker connection with connectNow.
 */
#include "DeviceSimulator.h"
#include "FakeLink.h"
#include "NOVKv1Card.h"
#include "Transaction.h"

#include <QtTest>

// The simulator as a whole: every state on connection, "/get" answers, the
// dispenser's transport feeding the reader's field, the reader's health in
// the validation status, and the control topic.
class tst_DeviceSimulator : public QObject {
    Q_OBJECT

    struct Rig {
        FakeLink link;
        SimulatorOptions options;
        std::unique_ptr<DeviceSimulator> sim;
        int id = 0;
        Rig()
        {
            // Zero delays let those steps complete on a following event-loop pass. The 50 ms take
            // delay makes the dispenser's removal after an eject arrive a little later, which the
            // eject test waits for.
            options.motionMs = 0;
            options.detectMs = 0;
            options.takeDelayMs = 50;
            options.updateCheckMs = 0;
            options.updateStepMs = 0;
            options.ntpSyncMs = 0;
            // Built only after the options are set, since they are passed at construction.
            sim = std::make_unique<DeviceSimulator>(link, options);
            sim->start();
        }
        // Each call takes a fresh id, so its response topic has not been seen before and an
        // earlier answer cannot satisfy the wait. Failures come back as marker objects without
        // completed, so a caller's completed check simply fails.
        QJsonObject call(const QString& operation, const QJsonObject& request = QJsonObject())
        {
            const QString n = QString::number(++id);
            if (!link.deliver(operation + "/request/" + n, request))
                return QJsonObject{{"undeliverable", true}};
            const QString response = operation + "/response/" + n;
            // Polls the link for up to 2 s while processing events, which lets timed simulator
            // steps answer.
            if (!QTest::qWaitFor([&] { return link.has(response); }, 2000))
                return QJsonObject{{"unanswered", true}};
            return link.last(response);
        }
    };

    // Compact JSON text, used only in failure messages.
    static QString text(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

private slots:
    void everyStateIsPublishedRetainedOnConnection()
    {
        Rig rig;
        // After connectNow, every listed state must have been published with its last copy
        // retained. Every recorded message in the run, not only these, must be a JSON object.
        rig.link.connectNow();
        const QStringList states = {
            "quvo/diz/info", "quvo/diz/status", "quvo/diz/config",
            "quvo/board/info", "quvo/board/status", "quvo/board/config", "quvo/board/display",
            "quvo/board/power", "quvo/board/audio",
            "quvo/inspector/info", "quvo/inspector/status", "quvo/inspector/audio",
            "quvo/network/info", "quvo/network/status", "quvo/network/state", "quvo/network/config",
            "quvo/device/clock/ntp/status", "quvo/device/clock/ntp/config", "quvo/device/status",
            "quvo/rfid/info", "quvo/rfid/status", "quvo/dispenser/info", "quvo/dispenser/status",
            "quvo/devsim/status"};
        for (const QString& topic : states) {
            const QList<FakeLink::Message> on = rig.link.messagesOn(topic);
            QVERIFY2(!on.isEmpty(), qPrintable(topic + " was not published"));
            QVERIFY2(on.last().retain, qPrintable(topic + " was not retained"));
        }
        for (const FakeLink::Message& m : rig.link.messages())
            QVERIFY2(QJsonDocument::fromJson(m.payload).isObject(), qPrintable(m.topic + " carries no JSON object"));
    }

    void getRequestsAreAnswered_data()
    {
        QTest::addColumn<QString>("get");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("answer");

        QTest::newRow("terminal info") << "quvo/diz/info/get" << QByteArray("{}") << "quvo/diz/info";
        QTest::newRow("terminal status") << "quvo/diz/status/get" << QByteArray("{}") << "quvo/diz/status";
        QTest::newRow("terminal config") << "quvo/diz/config/get" << QByteArray("{ }") << "quvo/diz/config";
        // Builds one row per board or inspector state from the suffix list, naming each row after
        // its suffix.
        for (const char* s : {"status", "display", "power", "audio", "config", "info"})
            QTest::newRow(qPrintable(QString("board %1").arg(s))) << QString("quvo/board/%1/get").arg(s) << QByteArray("{}")
                                                                 << QString("quvo/board/%1").arg(s);
        for (const char* s : {"audio", "stats/memory", "stats/disk", "stats/cpu", "status", "info"})
            QTest::newRow(qPrintable(QString("inspector %1").arg(s))) << QString("quvo/inspector/%1/get").arg(s)
                                                                     << QByteArray("{}") << QString("quvo/inspector/%1").arg(s);
        QTest::newRow("ethernet state") << "quvo/network/state/get" << QByteArray("{}") << "quvo/network/state";
        QTest::newRow("ethernet config") << "quvo/network/config/get" << QByteArray("{}") << "quvo/network/config";
        QTest::newRow("network status") << "quvo/network/status/get" << QByteArray("{}") << "quvo/network/status";
        // The device topics must also answer an empty body, and the terminal config a spaced empty
        // object.
        QTest::newRow("ntp status, empty body") << "quvo/device/clock/ntp/status/get" << QByteArray() << "quvo/device/clock/ntp/status";
        QTest::newRow("ntp config, empty body") << "quvo/device/clock/ntp/config/get" << QByteArray() << "quvo/device/clock/ntp/config";
        QTest::newRow("update status, empty body") << "quvo/device/status/get" << QByteArray() << "quvo/device/status";
        QTest::newRow("reader status") << "quvo/rfid/status/get" << QByteArray("{}") << "quvo/rfid/status";
        QTest::newRow("dispenser status") << "quvo/dispenser/status/get" << QByteArray("{}") << "quvo/dispenser/status";
    }

    void getRequestsAreAnswered()
    {
        QFETCH(QString, get);
        QFETCH(QByteArray, payload);
        QFETCH(QString, answer);
        Rig rig;
        // deliver fails when nothing subscribes to the topic. The answer is checked right after,
        // with no wait, so it must be published during delivery.
        QVERIFY2(rig.link.deliver(get, payload), qPrintable("nothing subscribes " + get));
        QVERIFY2(rig.link.has(answer), qPrintable(get + " left " + answer + " unpublished"));
        QVERIFY(rig.link.messagesOn(answer).last().retain);
    }

    void issuedCardTravelsThroughTheReaderToTheDriver()
    {
        Rig rig;
        // The card issuer's steps, in its order.
        QVERIFY(rig.call("quvo/dispenser/issue").value("completed").toBool());
        // Issuing moves a card onto the reader: the uid the dispenser reports there must be the
        // tag in the reader's field.
        const QString uid = rig.sim->dispenser().cardAtReader();
        QCOMPARE(rig.sim->reader().tagInField(), uid);

        // With autoread off, the reader still reports the found card with its uid.
        QVERIFY(rig.call("quvo/rfid/enable", {{"autoread", false}}).value("completed").toBool());
        QTRY_COMPARE(rig.link.last("quvo/rfid/card/found").value("uid").toString(), uid);
        QVERIFY(rig.call("quvo/rfid/card/create", {{"template", "NOVKv1"}}).value("completed").toBool());

        // The record the terminal writes: customs id 1, status active, one usage increment and one
        // entry log. The write request repeats the uid and the template.
        NOVKv1Card record;
        record.setCustomsId(1);
        record.setStatus("active");
        record.incrUsageCounter(1);
        record.addUsageLog("entry", "SIM-1", "quvo-rnd");
        const QJsonObject written = rig.call("quvo/rfid/card/write", {{"uid", uid}, {"type", 4},
                                                                      {"template", "NOVKv1"}, {"data", record.data()}});
        QVERIFY2(written.value("completed").toBool(), qPrintable(text(written)));
        QVERIFY(rig.call("quvo/rfid/disable").value("completed").toBool());

        // Clearing first means the removal checks below only see messages caused by the eject.
        rig.link.clear();
        QVERIFY(rig.call("quvo/dispenser/eject").value("completed").toBool());
        // Since the reader was disabled, it publishes no removal, yet its field is empty at once.
        // The dispenser's own removal arrives only after the take delay, hence the QTRY.
        QVERIFY2(!rig.link.has("quvo/rfid/card/removed"), "a switched-off reader reports no removal");
        QVERIFY(rig.sim->reader().tagInField().isEmpty());
        QTRY_VERIFY(rig.link.has("quvo/dispenser/card/removed"));

        // What the terminal reads back from the chip is the record it wrote.
        const NOVKv1Card::Ptr stored = NOVKv1Card::fromJson(rig.sim->reader().chip(uid));
        QVERIFY(stored);
        QCOMPARE(stored->uid(), uid);
        QCOMPARE(stored->customsId(), 1);
        QCOMPARE(stored->status(), QString("active"));
        QCOMPARE(stored->usageLogs().size(), 1);
        QCOMPARE(stored->usageLogs().first().type, QString("entry"));
    }

    void readerTroubleShowsInTheValidationStatus_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("active");
        // Each row pairs a console command with the reader state and active flag expected in the
        // terminal status; every row also expects hasRfid false.
        QTest::newRow("firmware update") << "reader update on" << 4 << true;
        QTest::newRow("reader error") << "reader error Antenna failure" << 5 << false;
        QTest::newRow("reader service down") << "reader service off" << 1 << false;
    }

    void readerTroubleShowsInTheValidationStatus()
    {
        QFETCH(QString, command);
        QFETCH(int, state);
        QFETCH(bool, active);
        Rig rig;
        // The status is read right after execute, with no wait, so the command must republish it
        // synchronously.
        QVERIFY(rig.sim->execute(command).ok);
        const QJsonObject status = rig.link.last("quvo/diz/status");
        QCOMPARE(status.value("state").toObject().value("hasRfid").toBool(true), false);
        const QJsonObject rfid = status.value("device").toObject().value("rfid").toObject();
        QCOMPARE(rfid.value("state").toInt(), state);
        QCOMPARE(rfid.value("active").toBool(), active);
    }

    void enablingTheValidatorsReaderShowsInTheValidationStatus()
    {
        Rig rig;
        // These deliveries carry no request id. Enabling the reader sets its state in the terminal
        // status to 2, and enabling the barcode sets its enabled flag.
        QVERIFY(rig.link.deliver("quvo/rfid/enable", QJsonObject{{"autoread", true}}));
        QCOMPARE(rig.link.last("quvo/diz/status").value("device").toObject().value("rfid").toObject().value("state").toInt(), 2);
        QVERIFY(rig.link.deliver("quvo/barcode/enable", QByteArray()));
        QVERIFY(rig.link.last("quvo/diz/status").value("device").toObject().value("barcode").toObject().value("enabled").toBool());
    }

    void controlTopicRunsCommandsAndReplies()
    {
        Rig rig;
        // A plain-text payload runs the command and replies on the reply topic with ok and the
        // command echoed.
        QVERIFY(rig.link.deliver("quvo/devsim/command", QByteArray("dispenser empty")));
        QCOMPARE(rig.sim->dispenser().cardsInStack(), 0);
        QJsonObject reply = rig.link.last("quvo/devsim/command/reply");
        QCOMPARE(reply.value("ok").toBool(), true);
        QCOMPARE(reply.value("command").toString(), QString("dispenser empty"));

        // A JSON payload with a command field, sent as a request/response call, answers with
        // completed. Here refill 7 sets the stack to 7 cards.
        const QJsonObject answer = rig.call("quvo/devsim/command", {{"command", "dispenser refill 7"}});
        QCOMPARE(answer.value("completed").toBool(), true);
        QCOMPARE(rig.sim->dispenser().cardsInStack(), 7);

        // A non-numeric count is refused with completed false and a non-empty explanation in
        // output.
        const QJsonObject refused = rig.call("quvo/devsim/command", {{"command", "dispenser refill lots"}});
        QCOMPARE(refused.value("completed").toBool(true), false);
        QVERIFY(!refused.value("output").toString().isEmpty());
    }

    void quitReportsItselfThroughTheSignal()
    {
        Rig rig;
        // quit is checked only through quitRequested, which must be emitted exactly once.
        // publishOffline is then called by hand and must reduce each listed status to service
        // false.
        QSignalSpy quit(rig.sim.get(), &DeviceSimulator::quitRequested);
        QVERIFY(rig.sim->execute("quit").ok);
        QCOMPARE(quit.count(), 1);
        rig.sim->publishOffline();
        for (const char* topic : {"quvo/diz/status", "quvo/board/status", "quvo/inspector/status",
                                  "quvo/rfid/status", "quvo/dispenser/status", "quvo/devsim/status"})
            QCOMPARE(rig.link.last(topic), QJsonObject({{"service", false}}));
    }

    void ticketsReadAsTheTerminalsTransactions_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("reason");

        // Each row gives the console command, the topic the scan appears on, and the validity,
        // numeric type and deny reason of the resulting transaction. Barcode tickets arrive on the
        // barcode topic, the rest on the rfid topic.
        QTest::newRow("valid e-purse") << "ticket valid" << "quvo/diz/rfid/scanned" << true << 2 << "";
        QTest::newRow("valid barcode") << "ticket valid barcode" << "quvo/diz/barcode/scanned" << true << 0 << "";
        QTest::newRow("valid pass") << "ticket valid pass" << "quvo/diz/rfid/scanned" << true << 8 << "";
        QTest::newRow("valid journeys") << "ticket valid journeys" << "quvo/diz/rfid/scanned" << true << 5 << "";
        QTest::newRow("low balance") << "ticket invalid 205" << "quvo/diz/rfid/scanned" << false << 2
                                     << "The card does not have sufficient balance";
        QTest::newRow("expired barcode") << "ticket invalid 101" << "quvo/diz/barcode/scanned" << false << 0
                                         << "The ticket has expired";
        QTest::newRow("blocked card as EMV") << "ticket invalid 252 emv" << "quvo/diz/rfid/scanned" << false << 10
                                             << "The card is blocked";
    }

    void ticketsReadAsTheTerminalsTransactions()
    {
        QFETCH(QString, command);
        QFETCH(QString, topic);
        QFETCH(bool, valid);
        QFETCH(int, type);
        QFETCH(QString, reason);
        Rig rig;
        const ConsoleCommand::Result result = rig.sim->execute(command);
        QVERIFY2(result.ok, qPrintable(result.text));
        // On failure the message lists every recorded topic, to show where the scan went instead.
        QVERIFY2(rig.link.has(topic), qPrintable(rig.link.topics().join(", ")));
        // Scans are events, published without retain.
        QVERIFY(!rig.link.messagesOn(topic).last().retain);
        // The transaction object is read through the Transaction class, so the test checks what
        // that class parses rather than raw fields.
        const Transaction transaction(rig.link.last(topic).value("transaction").toObject());
        QCOMPARE(transaction.valid(), valid);
        QCOMPARE(int(transaction.type()), type);
        if (!valid)
            QCOMPARE(transaction.denyReason(), reason);
        // Type-specific details: type 2 rows must show a positive remaining balance, and type 8
        // rows an expiry in the future.
        if (type == 2)
            QVERIFY2(transaction.details().value("remaining").toDouble() > 0, "an e-purse shows its balance");
        if (type == 8)
            QVERIFY(transaction.details().value("expires").toDateTime() > QDateTime::currentDateTime());
    }

    void maintenanceBarcodeIsPassedOnWhole()
    {
        Rig rig;
        // The JSON after the maintenance keyword must be published unchanged as an object on the
        // maintenance topic; a JSON array is refused.
        const QString json = R"({"network": {"eth0": {"method": "manual", "address": "127.0.0.5"}}})";
        QVERIFY(rig.sim->execute("maintenance " + json).ok);
        QCOMPARE(rig.link.last("quvo/diz/barcode/maintenance/scanned"), QJsonDocument::fromJson(json.toUtf8()).object());
        QVERIFY(!rig.sim->execute("maintenance [1, 2]").ok);
    }
};

QTEST_GUILESS_MAIN(tst_DeviceSimulator)
#include "tst_DeviceSimulator.moc"
