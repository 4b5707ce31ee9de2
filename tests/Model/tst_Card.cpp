/*
 * Tests the card model: Tag's type codes and their text, the plain Card, and NOVKv1Card, which
 * reads a record from JSON as the reader service returns it and writes it back with toJson.
 * Records are written with json(), so a typo in a literal stops the run. compact() renders an
 * object for exact text comparison, with keys in the sorted order QJsonObject keeps. NOVKv1Card
 * keeps two usage lists. Entries read from a record are visible through usageLogs() and
 * lastUsage(). Entries added with addUsageLog are the only ones written back in data.usageLog.
 */
#include "JsonText.h"
#include "LogCapture.h"
#include "NOVKv1Card.h"

#include <QJsonArray>
#include <QtTest>

namespace {

// Compact output has no whitespace, so the expected string must match byte for byte.
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A record as the reader service returns it after reading a card.
const char* const ReadCard = R"({"uid": "04A1B2C3", "type": 4, "template": "NOVKv1", "data": {
    "info": {"version": 0, "customsId": 31, "status": "active"}, "usageCounter": 2,
    "usageLog": [
        {"timestamp": "2024-02-28T08:15:00", "type": "entry", "usageCounter": 1, "deviceId": "GATE-1",
         "locationId": "quvo-rnd"},
        {"timestamp": "2024-02-28T17:45:30", "type": "exit", "usageCounter": 2, "deviceId": "GATE-2",
         "locationId": "quvo-rnd"}]}})";

} // namespace

class tst_Card : public QObject {
    Q_OBJECT

private slots:
    void tagTypeText_data();
    void tagTypeText();
    void tagAndPlainCardJson();
    void newRecordSerialisesExactly();
    void usageTimestampIsLocalSecondsWithLiteralT();
    void readEntriesAreKeptButNotWrittenBack();
    void counterAtTheTopOfItsRangeStaysThere();
    void lastUsageLooksOnlyAtReadEntries();
    void addedEntryRecordsCounterAndTime();
    void writtenRecordReadsBackAsSameCard();
    void malformedRecordGivesNeutralValues_data();
    void malformedRecordGivesNeutralValues();
    void readingAgainReplacesReadEntries();
};

void tst_Card::tagTypeText_data()
{
    QTest::addColumn<QJsonValue>("code");
    QTest::addColumn<int>("type"); // what the tag holds
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("warning"); // empty: a code the reader names

    // A code the reader names comes back unchanged as the tag's type and logs no warning.
    QTest::newRow("none") << QJsonValue(0) << 0 << "Unknown" << "";
    QTest::newRow("4A") << QJsonValue(1) << 1 << "ISO14443-4A" << "";
    QTest::newRow("4B") << QJsonValue(2) << 2 << "ISO14443-4B" << "";
    QTest::newRow("classic 1K") << QJsonValue(4) << 4 << "MIFARE Classic 1K" << "";
    QTest::newRow("classic 4K") << QJsonValue(8) << 8 << "MIFARE Classic 4K" << "";
    QTest::newRow("plus 2K") << QJsonValue(16) << 16 << "MIFARE Plus 2K" << "";
    QTest::newRow("plus 4K") << QJsonValue(32) << 32 << "MIFARE Plus 4K" << "";
    QTest::newRow("ultralight") << QJsonValue(64) << 64 << "MIFARE Ultralight" << "";
    QTest::newRow("mini") << QJsonValue(128) << 128 << "MIFARE Mini" << "";
    QTest::newRow("desfire") << QJsonValue(256) << 256 << "MIFARE DESFire" << "";
    QTest::newRow("emv") << QJsonValue(512) << 512 << "EMV" << "";
    QTest::newRow("other") << QJsonValue(32768) << 32768 << "Other" << "";
    // A record without a type reads as None, with no warning.
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 0 << "Unknown" << "";

    // Codes the reader has no name for are an unknown type, said once.
    QTest::newRow("combined bits") << QJsonValue(3) << 0 << "Unknown" << "3";
    QTest::newRow("undefined bit") << QJsonValue(1024) << 0 << "Unknown" << "1024";
    QTest::newRow("past every bit") << QJsonValue(123456) << 0 << "Unknown" << "123456";
    QTest::newRow("negative") << QJsonValue(-1) << 0 << "Unknown" << "-1";
    // The warning shows the value as the JSON held it: 4.5 stays 4.5, and the string "4" appears
    // quoted.
    QTest::newRow("past int") << QJsonValue(4294967300.0) << 0 << "Unknown" << "4294967300";
    QTest::newRow("fraction") << QJsonValue(4.5) << 0 << "Unknown" << "4.5";
    QTest::newRow("text") << QJsonValue("4") << 0 << "Unknown" << "\"4\"";
}

void tst_Card::tagTypeText()
{
    QFETCH(QJsonValue, code);
    QFETCH(QString, warning);

    LogCapture log;
    QJsonObject object { { "uid", "04FF" } };
    // The Undefined row leaves the type key out altogether.
    if (!code.isUndefined())
        object.insert("type", code);
    const Tag::Ptr tag = Tag::fromJson(object);
    QTEST(int(tag->type()), "type");
    QTEST(Tag::typeToStr(tag->type()), "text");
    // Reading the same object as an NOVKv1Card must give the same type. This second read is why a
    // warning appears twice.
    QCOMPARE(NOVKv1Card::fromJson(object)->type(), tag->type());

    const QStringList warnings = log.texts("WARN: Unknown card type");
    if (warning.isEmpty())
        QVERIFY2(warnings.isEmpty(), qPrintable(log.dump()));
    else
    {
        // One line for each of the two records read.
        const QString line = QStringLiteral("WARN: Unknown card type %1 taken as Unknown").arg(warning);
        QCOMPARE(warnings, QStringList({ line, line }));
    }
}

void tst_Card::tagAndPlainCardJson()
{
    // Keys come out sorted, so type precedes uid.
    const Tag tag("04A1", Tag::MIFARE_DESFire);
    QCOMPARE(compact(tag.toJson()), QStringLiteral(R"({"type":256,"uid":"04A1"})"));

    const Tag::Ptr missing = Tag::fromJson(QJsonObject());
    QCOMPARE(missing->uid(), QString());
    QCOMPARE(missing->type(), Tag::None);

    Card card("04A1", Tag::EMV);
    // A plain card writes data as null and template as an empty string.
    QCOMPARE(compact(card.toJson()), QStringLiteral(R"({"data":null,"template":"","type":512,"uid":"04A1"})"));
    card.setData(json(R"({"info": {"status": "active"}})"));
    QVERIFY2(card.data().isEmpty(), "a plain card has no record to take");
}

void tst_Card::newRecordSerialisesExactly()
{
    const NOVKv1Card card;
    QCOMPARE(QString::fromLatin1(NOVKv1Card::Name), QStringLiteral("NOVKv1"));
    QCOMPARE(card.name(), QStringLiteral("NOVKv1"));
    // Compared as objects rather than text, so key order does not matter here.
    QCOMPARE(card.toJson(), json(R"({"uid": "", "type": 0, "template": "NOVKv1", "data": {"info": {"version": 0,
        "customsId": 0, "status": "available"}, "usageCounter": 0, "usageLog": []}})"));
    QVERIFY2(!card.lastUsage(), "a new record has no usage");
}

void tst_Card::usageTimestampIsLocalSecondsWithLiteralT()
{
    NOVKv1Card card;
    NOVKv1Card::Usage usage;
    usage.type = "entry";
    usage.deviceId = "GATE-1";
    usage.locationId = "quvo-rnd";
    // The 750 ms must be dropped and the local time written without any offset.
    usage.timestamp = QDateTime(QDate(2024, 3, 1), QTime(14, 5, 9, 750), Qt::LocalTime);
    usage.usageCounter = 5;
    card.addUsageLog(usage);

    const QJsonArray log = card.data().value("usageLog").toArray();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.first().toObject(), json(R"({"timestamp": "2024-03-01T14:05:09", "type": "entry",
        "usageCounter": 5, "deviceId": "GATE-1", "locationId": "quvo-rnd"})"));
}

void tst_Card::readEntriesAreKeptButNotWrittenBack()
{
    const NOVKv1Card::Ptr card = NOVKv1Card::fromJson(json(ReadCard));
    QCOMPARE(card->usageLogs().size(), 2);

    // The counter read as 2 becomes 3.
    card->incrUsageCounter(1);
    card->addUsageLog("exit", "GATE-3", "quvo-rnd");

    const QJsonObject written = card->toJson();
    QCOMPARE(written.value("uid").toString(), QStringLiteral("04A1B2C3"));
    QCOMPARE(written.value("type").toInt(), int(Tag::MIFARE_Classic_1K));
    QCOMPARE(written.value("template").toString(), QStringLiteral("NOVKv1"));
    const QJsonObject data = written.value("data").toObject();
    QCOMPARE(data.value("info").toObject(), json(R"({"version": 0, "customsId": 31, "status": "active"})"));
    QCOMPARE(data.value("usageCounter").toInt(), 3);
    const QJsonArray log = data.value("usageLog").toArray();
    // The two read entries stay in memory but are not written back; only the GATE-3 entry is.
    QVERIFY2(log.size() == 1, qPrintable("only the new entry may be written back, got " + compact(data)));
    QCOMPARE(log.first().toObject().value("deviceId").toString(), QStringLiteral("GATE-3"));
    QCOMPARE(card->usageLogs().size(), 2);
}

void tst_Card::counterAtTheTopOfItsRangeStaysThere()
{
    const NOVKv1Card::Ptr card =
        NOVKv1Card::fromJson(json(R"({"uid": "01", "template": "NOVKv1", "data": {"usageCounter": 2147483647}})"));
    // At the int maximum, the increment must leave the counter unchanged rather than wrap.
    card->incrUsageCounter(1);
    card->addUsageLog("entry", "GATE-1", "quvo-rnd");
    const QJsonObject data = card->toJson().value("data").toObject();
    QCOMPARE(data.value("usageCounter").toInt(), 2147483647);
    // The added entry records the counter as it stands, here the same maximum.
    QCOMPARE(data.value("usageLog").toArray().first().toObject().value("usageCounter").toInt(), 2147483647);
}

void tst_Card::lastUsageLooksOnlyAtReadEntries()
{
    NOVKv1Card fresh;
    fresh.addUsageLog("entry", "GATE-1", "quvo-rnd");
    // A card that read nothing has no last usage, even after an entry is added.
    QVERIFY2(!fresh.lastUsage(), "an entry added here is not a usage read from the card");

    const NOVKv1Card::Ptr read = NOVKv1Card::fromJson(json(ReadCard));
    read->addUsageLog("entry", "GATE-9", "quvo-rnd");
    // The last usage is the last entry read (GATE-2 at 17:45:30), not the GATE-9 entry added
    // afterwards.
    const std::optional<NOVKv1Card::Usage> last = read->lastUsage();
    QVERIFY(last);
    QCOMPARE(last->type, QStringLiteral("exit"));
    QCOMPARE(last->deviceId, QStringLiteral("GATE-2"));
    QCOMPARE(last->locationId, QStringLiteral("quvo-rnd"));
    QCOMPARE(last->usageCounter, 2);
    QCOMPARE(last->timestamp, QDateTime(QDate(2024, 2, 28), QTime(17, 45, 30), Qt::LocalTime));
}

void tst_Card::addedEntryRecordsCounterAndTime()
{
    NOVKv1Card card;
    card.setCustomsId(1);
    card.setStatus("active");
    card.incrUsageCounter(1);
    // The timestamp keeps whole seconds only. If now is 10:00:00.400, the entry reads 10:00:00,
    // which is earlier than now, hence the 999 ms allowance.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-999);
    card.addUsageLog("entry", "GATE-1", "quvo-rnd");
    const QDateTime after = QDateTime::currentDateTime();

    const QJsonObject entry = card.data().value("usageLog").toArray().first().toObject();
    QCOMPARE(entry.value("usageCounter").toInt(), 1);
    QCOMPARE(entry.value("type").toString(), QStringLiteral("entry"));
    // The entry is parsed back with the same literal-T format it was written in.
    const QDateTime stamped = QDateTime::fromString(entry.value("timestamp").toString(), "yyyy-MM-dd'T'HH:mm:ss");
    QVERIFY2(stamped >= before && stamped <= after,
             qPrintable("entry stamped " + entry.value("timestamp").toString() + ", not now"));
}

void tst_Card::writtenRecordReadsBackAsSameCard()
{
    NOVKv1Card card;
    card.setUid("04C0FFEE");
    card.setType(Tag::MIFARE_Ultralight);
    card.setCustomsId(77);
    card.setStatus("active");
    card.incrUsageCounter(4);
    // Members in order: type, deviceId, locationId, timestamp, usageCounter.
    card.addUsageLog(NOVKv1Card::Usage { "entry", "GATE-1", "quvo-rnd",
                                         QDateTime(QDate(2024, 3, 1), QTime(23, 59, 59)), 4 });

    // The written record, read back, must give the same card, with the added entry now counted as
    // read.
    const NOVKv1Card::Ptr read = NOVKv1Card::fromJson(card.toJson());
    QCOMPARE(read->uid(), QStringLiteral("04C0FFEE"));
    QCOMPARE(read->type(), Tag::MIFARE_Ultralight);
    QCOMPARE(read->name(), QStringLiteral("NOVKv1"));
    QCOMPARE(read->customsId(), 77);
    QCOMPARE(read->status(), QStringLiteral("active"));
    QCOMPARE(read->usageCounter(), 4);
    QCOMPARE(read->usageLogs().size(), 1);
    const NOVKv1Card::Usage usage = read->usageLogs().first();
    QCOMPARE(usage.timestamp, QDateTime(QDate(2024, 3, 1), QTime(23, 59, 59)));
    QCOMPARE(usage.usageCounter, 4);
    QCOMPARE(usage.deviceId, QStringLiteral("GATE-1"));

    // Unchanged, the record writes back with an empty log: nothing was added.
    QJsonObject expected = card.toJson();
    QJsonObject data = expected.value("data").toObject();
    data.insert("usageLog", QJsonArray());
    expected.insert("data", data);
    // Apart from the emptied log, the read card writes exactly what the original wrote.
    QCOMPARE(read->toJson(), expected);
}

void tst_Card::malformedRecordGivesNeutralValues_data()
{
    QTest::addColumn<QJsonObject>("object");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("usages");

    QTest::newRow("no data") << json(R"({"uid": "01", "template": "NOVKv1"})") << "NOVKv1" << 0;
    QTest::newRow("data not an object") << json(R"({"uid": "01", "template": "NOVKv1", "data": "x"})") << "NOVKv1"
                                        << 0;
    // Every member has the wrong JSON type. With no template, the name is empty.
    QTest::newRow("mistyped members")
        << json(R"({"uid": 1, "type": "4", "data": {"info": [], "usageCounter": "2", "usageLog": {}}})") << "" << 0;
    // All three entries are kept, even the bare 7. The impossible date and the space-separated
    // time both give invalid timestamps.
    QTest::newRow("entries with missing or bad members")
        << json(R"({"template": "NOVKv1", "data": {"usageLog": [{"timestamp": "2024-02-30T10:00:00"},
                    {"timestamp": "2024-03-01 10:00:00", "usageCounter": "3"}, 7]}})")
        << "NOVKv1" << 3;
}

void tst_Card::malformedRecordGivesNeutralValues()
{
    QFETCH(QJsonObject, object);

    const NOVKv1Card::Ptr card = NOVKv1Card::fromJson(object);
    // A uid is taken only when it is a string, so the numeric uid reads as empty.
    QCOMPARE(card->uid(), object.value("uid").isString() ? object.value("uid").toString() : QString());
    QCOMPARE(card->type(), Tag::None);
    QTEST(card->name(), "name");
    QCOMPARE(card->status(), QString());
    QCOMPARE(card->customsId(), 0);
    QCOMPARE(card->usageCounter(), 0);
    QTEST(int(card->usageLogs().size()), "usages");
    for (const NOVKv1Card::Usage& usage : card->usageLogs()) {
        QVERIFY2(!usage.timestamp.isValid(), qPrintable("bad timestamp read as " + usage.timestamp.toString()));
        QCOMPARE(usage.type, QString());
        QCOMPARE(usage.usageCounter, 0);
    }
}

void tst_Card::readingAgainReplacesReadEntries()
{
    const NOVKv1Card::Ptr card = NOVKv1Card::fromJson(json(ReadCard));
    card->addUsageLog("entry", "GATE-9", "quvo-rnd");
    // Reading data again replaces the read entries and keeps the entry added since.
    card->setData(json(ReadCard).value("data").toObject());
    QVERIFY2(card->usageLogs().size() == 2, "reading the same record twice duplicated its usage log");
    QVERIFY2(card->data().value("usageLog").toArray().size() == 1, "reading a record dropped an added entry");
}

QTEST_GUILESS_MAIN(tst_Card)
#include "tst_Card.moc"
