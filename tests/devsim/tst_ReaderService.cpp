/*
 * Exercises the reader simulator over the same in-memory link, sending requests on
 * "<base><operation>/request/<id>" and reading answers from the matching response topic. The Rig
 * numbers requests itself, so the first call of each test always uses id 1; several tests rely on
 * that when they look up topics by name. Order is checked through the list of published topics:
 * status before an answer, and a card found only after the enable answer. Other tests cover the
 * chip record kept across create, write and read; the "what" text of each refusal; autoread
 * events; and how a service that is down or in error reports itself.
 */
#include "FakeLink.h"
#include "ReaderService.h"

#include <QtTest>

// The reader answers its operations on ".../request/N" with ".../response/N",
// refuses what a real reader could not do, and keeps what was written on
// each chip.
class tst_ReaderService : public QObject {
    Q_OBJECT

    static constexpr const char* Base = "quvo/rfid";

    struct Rig {
        FakeLink link;
        ReaderService reader{link, Base};
        int id = 0;
        Rig()
        {
            // With zero detect time a tag in an enabled field is found without delay; findTag and
            // the QTRY checks still poll because finding happens after the enable answer.
            reader.setDetectMs(0);
            reader.subscribe();
            QObject::connect(&link, &FakeLink::received, &reader, &SimulatedService::receive);
        }
        QJsonObject call(const QString& operation, const QJsonObject& request = QJsonObject())
        {
            const QString topic = QString(Base) + operation;
            // The first call of a rig gets id 1, e.g. "quvo/rfid/enable/response/1", which the
            // ordering tests look up by name.
            const QString response = topic + "/response/" + QString::number(++id);
            if (!link.deliver(topic + "/request/" + QString::number(id), request))
                return QJsonObject{{"undeliverable", true}};
            if (!QTest::qWaitFor([&] { return link.has(response); }, 2000))
                return QJsonObject{{"unanswered", true}};
            return link.last(response);
        }
        int reportedState() const
        {
            // -1 stands for no status yet or no "state" in its device object, so a missing report
            // cannot match a real state.
            return link.last(QString(Base) + "/status").value("device").toObject().value("state").toInt(-1);
        }
        // Enables the field and waits until the tag in it is found.
        bool findTag()
        {
            // Autoread off keeps finding the tag from publishing "card/autoread" events.
            if (!call("/enable", {{"autoread", false}}).value("completed").toBool())
                return false;
            return QTest::qWaitFor([&] { return reader.state() == ReaderService::CardFound; }, 2000);
        }
    };

    static QString whatOf(const QJsonObject& answer)
    {
        return answer.value("error").toObject().value("what").toString();
    }

    static QJsonObject usage(const QString& type, int counter)
    {
        // Builds one usage-log entry; the read tests compare whole arrays, so entries must match
        // field for field.
        return {{"timestamp", "2024-03-01T14:05:09"}, {"type", type}, {"usageCounter", counter},
                {"deviceId", "SIM-1"}, {"locationId", "quvo-rnd"}};
    }

private slots:
    void enableReportsSearchingBeforeItAnswers()
    {
        Rig rig;
        QVERIFY(rig.call("/enable", {{"autoread", false}}).value("completed").toBool());
        const QStringList topics = rig.link.topics();
        // The latest status must come before the enable answer, so a caller that reacts to the
        // answer already sees the Searching state.
        const int status = topics.lastIndexOf(QString(Base) + "/status");
        const int answer = topics.indexOf(QString(Base) + "/enable/response/1");
        QVERIFY2(status >= 0 && status < answer,
                 "a caller that waits for a card must see the field on before the answer");
        QCOMPARE(rig.reportedState(), int(ReaderService::Searching));

        QVERIFY(rig.call("/disable").value("completed").toBool());
        QCOMPARE(rig.reportedState(), int(ReaderService::Idle));
    }

    void tagInTheFieldIsFoundOnlyAfterTheAnswer()
    {
        Rig rig;
        // placeTag succeeds with the field off, but no "card/found" is published until the field
        // is enabled.
        QVERIFY(rig.reader.placeTag("04AB", 4));
        QVERIFY2(!rig.link.has(QString(Base) + "/card/found"), "a switched-off field finds nothing");
        QVERIFY(rig.findTag());
        const QStringList topics = rig.link.topics();
        // The enable answer (id 1) comes before the "card/found" event in the published order.
        QVERIFY(topics.indexOf(QString(Base) + "/enable/response/1")
                < topics.indexOf(QString(Base) + "/card/found"));
        QCOMPARE(rig.link.last(QString(Base) + "/card/found"), QJsonObject({{"uid", "04AB"}, {"type", 4}}));
        QCOMPARE(rig.reportedState(), int(ReaderService::CardFound));

        // Removing the tag publishes one "card/removed" with an empty object, and the state falls
        // back to Searching because the field stays on.
        rig.reader.removeTag();
        QCOMPARE(rig.link.messagesOn(QString(Base) + "/card/removed").size(), 1);
        QCOMPARE(rig.link.messagesOn(QString(Base) + "/card/removed").first().payload, QByteArray("{}"));
        QCOMPARE(rig.reportedState(), int(ReaderService::Searching));
    }

    void removingAnotherTagLeavesTheFieldAlone()
    {
        Rig rig;
        QVERIFY(rig.reader.placeTag("04AB", 4));
        // A second tag cannot be placed while one is in the field, and removing a uid that is not
        // there leaves 04AB in place.
        QVERIFY(!rig.reader.placeTag("04CD", 4));
        rig.reader.removeTag("04CD");
        QCOMPARE(rig.reader.tagInField(), QString("04AB"));
    }

    void createWriteAndReadKeepTheChipsRecord()
    {
        Rig rig;
        QVERIFY(rig.reader.placeTag("04AB", 4));
        QVERIFY(rig.findTag());

        // Creating formats the tag in the field: the answer echoes its uid and template, and its
        // record starts with info.status "available".
        const QJsonObject created = rig.call("/card/create", {{"template", "NOVKv1"}});
        QVERIFY(created.value("completed").toBool());
        const QJsonObject card = created.value("data").toObject();
        QCOMPARE(card.value("uid").toString(), QString("04AB"));
        QCOMPARE(card.value("template").toString(), QString("NOVKv1"));
        QCOMPARE(card.value("data").toObject().value("info").toObject().value("status").toString(),
                 QString("available"));

        const QJsonObject record{{"info", QJsonObject{{"version", 0}, {"customsId", 1}, {"status", "active"}}},
                                 {"usageCounter", 1},
                                 {"usageLog", QJsonArray{usage("entry", 1)}}};
        const QJsonObject written = rig.call("/card/write", {{"uid", "04AB"}, {"type", 4},
                                                             {"template", "NOVKv1"}, {"data", record}});
        QVERIFY(written.value("completed").toBool());
        // The write answer echoes the record exactly as sent.
        QCOMPARE(written.value("data").toObject().value("data").toObject(), record);

        // A record written back carries only the new entries; the chip keeps both.
        QJsonObject second = record;
        second.insert("usageCounter", 2);
        // The second write carries counter 2 and only the new "exit" entry; the reads below show
        // the chip holding both entries.
        second.insert("usageLog", QJsonArray{usage("exit", 2)});
        QVERIFY(rig.call("/card/write", {{"uid", "04AB"}, {"type", 4}, {"template", "NOVKv1"},
                                         {"data", second}})
                    .value("completed").toBool());

        // usageLogs 10 returns both entries oldest first, while usageLogs 1 below returns only the
        // latest ("exit", 2).
        const QJsonObject all = rig.call("/card/read", {{"template", "NOVKv1"}, {"usageLogs", 10}, {"topupLogs", 0}});
        QVERIFY(all.value("completed").toBool());
        const QJsonObject data = all.value("data").toObject().value("data").toObject();
        QCOMPARE(data.value("usageCounter").toInt(), 2);
        QCOMPARE(data.value("usageLog").toArray(), (QJsonArray{usage("entry", 1), usage("exit", 2)}));

        const QJsonObject lastOne = rig.call("/card/read", {{"template", "NOVKv1"}, {"usageLogs", 1}, {"topupLogs", 0}});
        QCOMPARE(lastOne.value("data").toObject().value("data").toObject().value("usageLog").toArray(),
                 QJsonArray{usage("exit", 2)});
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QString>("what");

        const QJsonObject create{{"template", "NOVKv1"}};
        const QJsonObject read{{"template", "NOVKv1"}, {"usageLogs", 5}, {"topupLogs", 0}};
        // Situations: "idle" leaves the field off, "searching" enables it with no tag, "found"
        // also places 04AB, and "updating" and "error" set those states without enabling.
        QTest::newRow("create with the field off") << "idle" << "/card/create" << create << "RF is disabled";
        QTest::newRow("create without a card") << "searching" << "/card/create" << create << "No card in the field";
        QTest::newRow("create an unknown template") << "found" << "/card/create"
                                                    << QJsonObject{{"template", "OTHER"}} << "Unknown template 'OTHER'";
        QTest::newRow("read a blank card") << "found" << "/card/read" << read << "Card is not formatted";
        // Writing names uid 04FF while 04AB is in the field, so the refusal names the missing
        // card.
        QTest::newRow("write another card") << "found" << "/card/write"
                                            << QJsonObject{{"uid", "04FF"}, {"template", "NOVKv1"}, {"data", QJsonObject()}}
                                            << "Card 04FF is not in the field";
        QTest::newRow("enable during a firmware update") << "updating" << "/enable" << QJsonObject() << "Firmware update in progress";
        QTest::newRow("enable in error") << "error" << "/enable" << QJsonObject() << "Reader error: Antenna failure";
    }

    void refusals()
    {
        QFETCH(QString, situation);
        QFETCH(QString, operation);
        QFETCH(QJsonObject, request);
        QFETCH(QString, what);
        Rig rig;
        if (situation == "searching" || situation == "found")
            QVERIFY(rig.call("/enable").value("completed").toBool());
        if (situation == "found") {
            QVERIFY(rig.reader.placeTag("04AB", 4));
            QTRY_COMPARE(rig.reader.state(), ReaderService::CardFound);
        }
        if (situation == "updating")
            rig.reader.setUpdating(true);
        if (situation == "error")
            rig.reader.setError("Antenna failure");

        const QJsonObject answer = rig.call(operation, request);
        // toBool(true) makes an unanswered call, which has no "completed" key, fail here instead
        // of passing as a refusal.
        QCOMPARE(answer.value("completed").toBool(true), false);
        QCOMPARE(whatOf(answer), what);
    }

    void autoreadReportsTheCardOrWhyNot()
    {
        Rig rig;
        // Delivered without a request id, so no answer is awaited; the check right after expects
        // the state to be Searching already.
        QVERIFY(rig.link.deliver(QString(Base) + "/enable", QJsonObject{{"autoread", true}}));
        QCOMPARE(rig.reader.state(), ReaderService::Searching);
        QVERIFY(rig.reader.placeTag("04AB", 4));
        QTRY_VERIFY(rig.link.has(QString(Base) + "/card/autoread"));
        // A blank tag is reported on "card/autoread" with the same "Card is not formatted" text as
        // a refused read.
        QCOMPARE(whatOf(rig.link.last(QString(Base) + "/card/autoread")), QString("Card is not formatted"));

        QVERIFY(rig.call("/card/create", {{"template", "NOVKv1"}}).value("completed").toBool());
        rig.reader.removeTag();
        // Once formatted, placing the tag again yields a second autoread event carrying the
        // template.
        QVERIFY(rig.reader.placeTag("04AB", 4));
        QTRY_COMPARE(rig.link.messagesOn(QString(Base) + "/card/autoread").size(), 2);
        QCOMPARE(rig.link.last(QString(Base) + "/card/autoread").value("template").toString(), QString("NOVKv1"));
    }

    void offlineServiceReportsItselfDownAndAnswersNothing()
    {
        Rig rig;
        // The spy shows setServiceUp(false) emits serviceUpChanged exactly once.
        QSignalSpy changes(&rig.reader, &ReaderService::serviceUpChanged);
        rig.reader.setServiceUp(false);
        QCOMPARE(rig.link.last(QString(Base) + "/status"), QJsonObject({{"service", false}}));
        QCOMPARE(changes.count(), 1);
        QVERIFY(rig.link.deliver(QString(Base) + "/enable/request/9", "{}"));
        // 30 ms gives the event loop time to answer; no answer must appear because the service is
        // down.
        QTest::qWait(30);
        QVERIFY(!rig.link.has(QString(Base) + "/enable/response/9"));
    }

    void statusCarriesTheErrorTextOrNull()
    {
        Rig rig;
        rig.reader.setError("Antenna failure");
        QJsonObject device = rig.link.last(QString(Base) + "/status").value("device").toObject();
        QCOMPARE(device.value("state").toInt(), int(ReaderService::Error));
        QCOMPARE(device.value("error").toString(), QString("Antenna failure"));
        // An empty string clears the error: state goes back to Idle and "error" becomes JSON null,
        // not an empty string.
        rig.reader.setError(QString());
        device = rig.link.last(QString(Base) + "/status").value("device").toObject();
        QCOMPARE(device.value("state").toInt(), int(ReaderService::Idle));
        QVERIFY(device.value("error").isNull());
    }
};

QTEST_GUILESS_MAIN(tst_ReaderService)
#include "tst_ReaderService.moc"
