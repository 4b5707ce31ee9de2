#include "JsonText.h"
#include "Transaction.h"

#include <QtTest>

#include <ctime>

class tst_Transaction : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void readsTopLevelMembers_data();
    void readsTopLevelMembers();
    void denyReasonTextFollowsId_data();
    void denyReasonTextFollowsId();
    void detailsFollowProductType_data();
    void detailsFollowProductType();
    void periodPassCountsMinutesBeforeDays_data();
    void periodPassCountsMinutesBeforeDays();
    void mapCarriesScreenKeysOnly();
    void convertTimestampGivesLocalTime_data();
    void convertTimestampGivesLocalTime();
    void copyCarriesTheResult();

private:
    QByteArray m_savedTz;
    bool m_hadTz = false;
};

void tst_Transaction::initTestCase()
{
    // A UTC+2 zone with daylight saving, so that conversions are visible.
    m_hadTz = qEnvironmentVariableIsSet("TZ");
    m_savedTz = qgetenv("TZ");
    qputenv("TZ", "EET");
    tzset();
}

void tst_Transaction::cleanupTestCase()
{
    if (m_hadTz)
        qputenv("TZ", m_savedTz);
    else
        qunsetenv("TZ");
    tzset();
}

void tst_Transaction::readsTopLevelMembers_data()
{
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("ticketId");
    QTest::addColumn<QString>("fareProduct");
    QTest::addColumn<QString>("passengerType");

    QTest::newRow("full result")
        << json(R"({"result": true, "type": 8, "ticketId": "T-17", "fareProductName": "Monthly",
                    "passengerTypeName": "Student"})")
        << true << 8 << "T-17" << "Monthly" << "Student";
    QTest::newRow("empty result reads as neutral values") << QJsonObject() << false << 0 << "" << "" << "";
    QTest::newRow("mistyped members read as neutral values")
        << json(R"({"result": "yes", "type": "8", "ticketId": 5, "fareProductName": null,
                    "passengerTypeName": []})")
        << false << 0 << "" << "" << "";
    QTest::newRow("type outside the enumeration is unknown") << json(R"({"type": 99})") << false
                                                              << int(Transaction::Unknown) << "" << "" << "";
    QTest::newRow("negative type is unknown") << json(R"({"type": -2147483648})") << false
                                               << int(Transaction::Unknown) << "" << "" << "";
}

void tst_Transaction::readsTopLevelMembers()
{
    QFETCH(QJsonObject, data);
    const Transaction transaction(data);
    QTEST(transaction.valid(), "valid");
    QTEST(int(transaction.type()), "type");
    QCOMPARE(transaction.toMap().value("type").toInt(), data.value("type").toInt()); // the screens get the number as sent
    QTEST(transaction.ticketId(), "ticketId");
    QTEST(transaction.fareProduct(), "fareProduct");
    QTEST(transaction.passengerType(), "passengerType");
    QVERIFY2(transaction.ticket().isEmpty(), "ticket() must always be an empty map");
}

void tst_Transaction::denyReasonTextFollowsId_data()
{
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");

    const auto reason = [](int id, bool valid = false) {
        return QJsonObject { { "result", valid }, { "denyReason", QJsonObject { { "id", id } } } };
    };
    QTest::newRow("no deny reason") << json(R"({"result": false})") << 0 << "Unknown Error";
    QTest::newRow("valid result without reason") << json(R"({"result": true})") << 0 << "Unknown Error";
    QTest::newRow("id independent of validity") << reason(101, true) << 101 << "The ticket has expired";
    QTest::newRow("100") << reason(100) << 100 << "The ticket is invalid";
    QTest::newRow("105") << reason(105) << 105 << "Please try again";
    QTest::newRow("110") << reason(110) << 110 << "The ticket has invalid timestamp";
    QTest::newRow("111 between ranges") << reason(111) << 111 << "Unknown Error";
    QTest::newRow("200") << reason(200) << 200 << "The card is invalid";
    QTest::newRow("203") << reason(203) << 203 << "The card has already been validated";
    QTest::newRow("207 same text as 203") << reason(207) << 207 << "The card has already been validated";
    QTest::newRow("209") << reason(209) << 209 << "The card does not belong to this operator";
    QTest::newRow("249 below blocked range") << reason(249) << 249 << "Unknown Error";
    QTest::newRow("250 blocked") << reason(250) << 250 << "The card is blocked";
    QTest::newRow("253 blocked") << reason(253) << 253 << "The card is blocked";
    QTest::newRow("255 blocked") << reason(255) << 255 << "The card is blocked";
    QTest::newRow("256 above blocked range") << reason(256) << 256 << "Unknown Error";
    QTest::newRow("300") << reason(300) << 300 << "The product is blocked";
    QTest::newRow("301") << reason(301) << 301 << "The product is not yet active";
    QTest::newRow("500") << reason(500) << 500 << "Internal Error";
    QTest::newRow("negative id") << reason(-1) << -1 << "Unknown Error";
    QTest::newRow("deny reason not an object") << json(R"({"denyReason": 101})") << 0 << "Unknown Error";
}

void tst_Transaction::denyReasonTextFollowsId()
{
    QFETCH(QJsonObject, data);
    const Transaction transaction(data);
    QTEST(transaction.denyReasonId(), "id");
    QTEST(transaction.denyReason(), "text");
}

void tst_Transaction::detailsFollowProductType_data()
{
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<QVariantMap>("changes");

    QTest::newRow("barcode ticket")
        << json(R"({"type": 0, "barcode": {"fromStopGroupName": "Port", "toStopGroupName": "Airport",
                    "transferRemainingMin": 45}, "card": {"balanceBefore": 500, "balanceAfter": 100}})")
        << QVariantMap { { "fromStopGroupName", "Port" }, { "toStopGroupName", "Airport" },
                         { "transferRemainingMin", 45 } };
    QTest::newRow("e-purse 250 to 100")
        << json(R"({"type": 2, "card": {"balanceBefore": 250, "balanceAfter": 100}})")
        << QVariantMap { { "deducted", 1.5 }, { "remaining", 1.0 } };
    QTest::newRow("capping e-purse like e-purse")
        << json(R"({"type": 15, "card": {"balanceBefore": 1000, "balanceAfter": 1}})")
        << QVariantMap { { "deducted", 9.99 }, { "remaining", 0.01 } };
    QTest::newRow("e-purse without balances")
        << json(R"({"type": 2})") << QVariantMap { { "deducted", 0.0 }, { "remaining", 0.0 } };
    QTest::newRow("e-purse with extreme balances does not overflow")
        << json(R"({"type": 2, "card": {"balanceBefore": 2147483647, "balanceAfter": -2147483648}})")
        << QVariantMap { { "deducted", 42949672.95 }, { "remaining", -21474836.48 } };

    const QVariantMap journeys {
        { "activationTimestamp", QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::LocalTime) },
        { "remaining", 7 },
        { "transferRemainingMin", 30 },
    };
    const char* journeysCard = R"("card": {"storedJourneys": {"activationTimestamp": "2024-03-01T10:00:00Z",
                                  "after": 7, "transferRemainingMin": 30}})";
    QTest::newRow("stored journeys") << json(QByteArray("{\"type\": 5, ").append(journeysCard).append('}'))
                                     << journeys;
    QTest::newRow("capping stored journeys")
        << json(QByteArray("{\"type\": 16, ").append(journeysCard).append('}')) << journeys;
    QTest::newRow("transfer like stored journeys")
        << json(QByteArray("{\"type\": 12, ").append(journeysCard).append('}')) << journeys;
    QTest::newRow("stored journeys with bad activation text")
        << json(R"({"type": 5, "card": {"storedJourneys": {"activationTimestamp": "yesterday", "after": 1}}})")
        << QVariantMap { { "remaining", 1 } };

    QTest::newRow("transfer e-purse")
        << json(R"({"type": 14, "card": {"balanceBefore": 900, "balanceAfter": 350,
                    "ePurse": {"transferRemainingMin": 12}}})")
        << QVariantMap { { "deducted", 0 }, { "remaining", 3.5 }, { "transferRemainingMin", 12 } };

    const QJsonObject everything = json(R"({"barcode": {"fromStopGroupName": "Port", "transferRemainingMin": 5},
        "card": {"balanceBefore": 250, "balanceAfter": 100, "periodPass": {"remainingDays": 3},
                 "storedJourneys": {"after": 4}}})");
    const auto withType = [&everything](int type) {
        QJsonObject data = everything;
        data.insert("type", type);
        return data;
    };
    QTest::newRow("EMV keeps defaults") << withType(10) << QVariantMap();
    QTest::newRow("passenger type update keeps defaults") << withType(13) << QVariantMap();
    QTest::newRow("unknown type keeps defaults") << withType(99) << QVariantMap();
}

void tst_Transaction::detailsFollowProductType()
{
    QFETCH(QJsonObject, data);
    QFETCH(QVariantMap, changes);

    QVariantMap expected = Transaction::defaultDetails();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        expected.insert(it.key(), it.value());

    const QVariantMap details = Transaction(data).details();
    QCOMPARE(details.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QVariant actual = details.value(it.key());
        // The screens format by value type, so an int must not turn into a double.
        QVERIFY2(actual.userType() == it->userType(),
                 qPrintable(QStringLiteral("\"%1\" has type %2, expected %3")
                                .arg(it.key(), actual.typeName(), it->typeName())));
        if (it->userType() == QMetaType::Double)
            QVERIFY2(qFuzzyCompare(actual.toDouble(), it->toDouble()),
                     qPrintable(QStringLiteral("\"%1\" is %2, expected %3")
                                    .arg(it.key()).arg(actual.toDouble()).arg(it->toDouble())));
        else
            QCOMPARE(actual, *it);
    }
}

void tst_Transaction::periodPassCountsMinutesBeforeDays_data()
{
    QTest::addColumn<QJsonObject>("pass");
    QTest::addColumn<int>("minutes");

    QTest::newRow("days only") << json(R"({"remainingDays": 2})") << 2880;
    QTest::newRow("minutes win over days") << json(R"({"remainingDays": 2, "remainingMinutes": 90})") << 90;
    QTest::newRow("zero minutes still win") << json(R"({"remainingDays": 2, "remainingMinutes": 0})") << 0;
    QTest::newRow("null minutes fall back to days") << json(R"({"remainingDays": 1, "remainingMinutes": null})")
                                                    << 1440;
    QTest::newRow("nothing left") << QJsonObject() << 0;
    QTest::newRow("huge day count clamps instead of overflowing")
        << json(R"({"remainingDays": 2000000})") << std::numeric_limits<int>::max();
}

void tst_Transaction::periodPassCountsMinutesBeforeDays()
{
    QFETCH(QJsonObject, pass);
    QFETCH(int, minutes);

    pass.insert("activationTimestamp", "2024-03-01T10:00:00Z");
    const QJsonObject data { { "type", 8 }, { "card", QJsonObject { { "periodPass", pass } } } };

    const QDateTime before = QDateTime::currentDateTime();
    const QVariantMap details = Transaction(data).details();
    const QDateTime after = QDateTime::currentDateTime();

    const QVariant remaining = details.value("remaining");
    QCOMPARE(remaining.userType(), int(QMetaType::Int));
    QCOMPARE(remaining.toInt(), minutes);
    QCOMPARE(details.value("activationTimestamp").toDateTime(),
             QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::LocalTime));

    const qint64 seconds = pass.contains("remainingMinutes") && !pass.value("remainingMinutes").isNull()
        ? qint64(pass.value("remainingMinutes").toInt()) * 60
        : qint64(pass.value("remainingDays").toInt()) * 86400;
    const QDateTime expires = details.value("expires").toDateTime();
    QVERIFY2(expires >= before.addSecs(seconds) && expires <= after.addSecs(seconds),
             qPrintable(QStringLiteral("expiry %1 is not %2 seconds from now")
                            .arg(expires.toString(Qt::ISODate)).arg(seconds)));
}

void tst_Transaction::mapCarriesScreenKeysOnly()
{
    const Transaction transaction(json(R"({"result": false, "type": 2, "ticketId": "T-1",
        "fareProductName": "Single", "passengerTypeName": "Adult", "denyReason": {"id": 205},
        "card": {"balanceBefore": 250, "balanceAfter": 100}})"));
    const QVariantMap map = transaction.toMap();

    QStringList keys { "valid", "type", "denyReason", "denyReasonId", "fareProduct", "passengeType", "details" };
    keys.sort();
    QCOMPARE(map.keys(), keys);
    QCOMPARE(map.value("valid"), QVariant(false));
    QCOMPARE(map.value("type"), QVariant(2));
    QCOMPARE(map.value("denyReason"), QVariant("The card does not have sufficient balance"));
    QCOMPARE(map.value("denyReasonId"), QVariant(205));
    QCOMPARE(map.value("fareProduct"), QVariant("Single"));
    QCOMPARE(map.value("passengeType"), QVariant("Adult"));
    QCOMPARE(map.value("details").toMap(), transaction.details());
}

void tst_Transaction::convertTimestampGivesLocalTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("local");

    QTest::newRow("winter, UTC+2") << "2024-03-01T10:00:00Z"
                                   << QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::LocalTime);
    QTest::newRow("summer, UTC+3") << "2024-07-15T23:30:15Z"
                                   << QDateTime(QDate(2024, 7, 16), QTime(2, 30, 15), Qt::LocalTime);
    // 03:30 does not exist on the local clock that morning; the instant does.
    QTest::newRow("UTC time inside the local spring-forward gap")
        << "2024-03-31T03:30:00Z" << QDateTime(QDate(2024, 3, 31), QTime(6, 30), Qt::LocalTime);
    QTest::newRow("blank instead of T and no Z") << "2024-03-01 10:00:00" << QDateTime();
    QTest::newRow("missing Z") << "2024-03-01T10:00:00" << QDateTime();
    QTest::newRow("offset instead of Z") << "2024-03-01T10:00:00+02:00" << QDateTime();
    QTest::newRow("impossible date") << "2023-02-30T10:00:00Z" << QDateTime();
    QTest::newRow("impossible time") << "2024-03-01T24:00:00Z" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
}

void tst_Transaction::convertTimestampGivesLocalTime()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, local);

    const QDateTime converted = Transaction::convertTimestamp(text);
    if (!local.isValid()) {
        QVERIFY2(!converted.isValid(), qPrintable("accepted malformed text, gave " + converted.toString(Qt::ISODate)));
        return;
    }
    QCOMPARE(converted.timeSpec(), Qt::LocalTime);
    QCOMPARE(converted.toString(Qt::ISODate), local.toString(Qt::ISODate));
}

void tst_Transaction::copyCarriesTheResult()
{
    QObject owner;
    const Transaction original(json(R"({"result": true, "type": 5, "ticketId": "T-9"})"), &owner);
    const Transaction copy(original);
    QCOMPARE(copy.toMap(), original.toMap());
    QCOMPARE(copy.ticketId(), QStringLiteral("T-9"));
    QVERIFY2(copy.parent() == nullptr, "a copy must not join the original's parent");

    // Travels through a queued signal as a value.
    const QVariant boxed = QVariant::fromValue(original);
    QCOMPARE(boxed.value<Transaction>().ticketId(), QStringLiteral("T-9"));
}

QTEST_GUILESS_MAIN(tst_Transaction)
#include "tst_Transaction.moc"
