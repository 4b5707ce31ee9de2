#include "JsonText.h"
#include "NOKVTerminalConfig.h"
#include "NotifyRecorder.h"
#include "SAM.h"
#include "ValidatorBarcode.h"
#include "ValidatorRfid.h"

#include <QPointer>
#include <QtTest>

namespace {

using Documents = QList<QJsonObject>;

// Applies all but the last document silently, then the last one under the recorder.
template <typename Model>
QStringList changesOfLast(Model& model, const Documents& documents)
{
    for (int i = 0; i + 1 < documents.size(); ++i)
        model.fromJson(documents.at(i));
    NotifyRecorder recorder(&model);
    model.fromJson(documents.last());
    return recorder.takeChanged();
}

void compareProperties(const QObject& object, const QVariantMap& expected)
{
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QVariant actual = object.property(qPrintable(it.key()));
        QVERIFY2(actual == *it, qPrintable(QStringLiteral("%1 is %2, expected %3")
                                               .arg(it.key(), actual.toString(), it->toString())));
    }
}

const char* const RfidInfo = R"({"firmware": "2.1.0", "manufacturer": "Acme", "model": "R7", "uid": "04AB"})";

} // namespace

class tst_StatusModels : public QObject {
    Q_OBJECT

private slots:
    void rfidStateTextAndEnabled_data();
    void rfidStateTextAndEnabled();
    void rfidMergeNotifiesRealChangesOnly_data();
    void rfidMergeNotifiesRealChangesOnly();
    void rfidSamListIsReplacedAndOldOnesFreedLater();
    void rfidRepeatedSamListKeepsItsObjects();
    void barcodeKeepsAbsentMembers_data();
    void barcodeKeepsAbsentMembers();
    void samOverwritesAbsentMembers_data();
    void samOverwritesAbsentMembers();
    void configSettersNotifyRealChangesOnly_data();
    void configSettersNotifyRealChangesOnly();
};

void tst_StatusModels::rfidStateTextAndEnabled_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("0 init") << 0 << "Init" << false;
    QTest::newRow("1 idle") << 1 << "Idle" << false;
    QTest::newRow("2 searching") << 2 << "Searching" << true;
    QTest::newRow("3 card found") << 3 << "CardFound" << true;
    QTest::newRow("4 updating") << 4 << "Updating" << false;
    QTest::newRow("5 error") << 5 << "Error" << false;
    QTest::newRow("9 unknown") << 9 << "Unknown" << false;
    QTest::newRow("-1 unknown") << -1 << "Unknown" << false;
}

void tst_StatusModels::rfidStateTextAndEnabled()
{
    QFETCH(int, code);
    QFETCH(QString, state);
    QFETCH(bool, enabled);

    QCOMPARE(ValidatorRfid::mapState(code), state);

    ValidatorRfid rfid;
    NotifyRecorder recorder(&rfid);
    rfid.fromJson(QJsonObject { { "state", code } });
    QCOMPARE(rfid.state(), state);
    QCOMPARE(rfid.enabled(), enabled);

    QStringList expected;
    if (enabled)
        expected << "enabled";
    expected << "state" << "sam";
    QCOMPARE(recorder.takeChanged(), expected);
}

void tst_StatusModels::rfidMergeNotifiesRealChangesOnly_data()
{
    QTest::addColumn<Documents>("documents");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QVariantMap>("values");

    QTest::newRow("info fills identity")
        << Documents { json(RfidInfo) } << QStringList { "firmware", "manufacturer", "model", "deviceUid" }
        << QVariantMap { { "firmware", "2.1.0" }, { "manufacturer", "Acme" }, { "model", "R7" },
                         { "deviceUid", "04AB" }, { "version", "" }, { "state", "" } };
    QTest::newRow("same info twice notifies nothing")
        << Documents { json(RfidInfo), json(RfidInfo) } << QStringList()
        << QVariantMap { { "firmware", "2.1.0" } };
    QTest::newRow("info clears members it lacks")
        << Documents { json(RfidInfo), json(R"({"firmware": "2.2.0"})") }
        << QStringList { "firmware", "manufacturer", "model", "deviceUid" }
        << QVariantMap { { "firmware", "2.2.0" }, { "model", "" }, { "deviceUid", "" } };
    QTest::newRow("object with neither firmware nor state is ignored")
        << Documents { json(RfidInfo), json(R"({"model": "R9", "active": true})") } << QStringList()
        << QVariantMap { { "model", "R7" }, { "active", false } };
    QTest::newRow("status fills reader state")
        << Documents { json(R"({"active": true, "error": "none", "state": 2, "slots": [true, false, true]})") }
        << QStringList { "active", "enabled", "numberOfSlots", "state", "error", "sam" }
        << QVariantMap { { "active", true }, { "enabled", true }, { "numberOfSlots", 3 },
                         { "state", "Searching" }, { "error", "none" } };
    QTest::newRow("same status twice notifies only the rebuilt SAM list")
        << Documents { json(R"({"active": true, "state": 2, "slots": [true]})"),
                       json(R"({"active": true, "state": 2, "slots": [false]})") }
        << QStringList { "sam" } << QVariantMap { { "numberOfSlots", 1 } };
    QTest::newRow("searching to card found keeps enabled")
        << Documents { json(R"({"state": 2})"), json(R"({"state": 3})") } << QStringList { "state", "sam" }
        << QVariantMap { { "enabled", true }, { "state", "CardFound" } };
    QTest::newRow("searching to updating disables")
        << Documents { json(R"({"state": 2})"), json(R"({"state": 4})") }
        << QStringList { "enabled", "state", "sam" } << QVariantMap { { "enabled", false } };
    QTest::newRow("status without slots empties the slot list")
        << Documents { json(R"({"state": 1, "slots": [true, true]})"), json(R"({"state": 1})") }
        << QStringList { "numberOfSlots", "sam" } << QVariantMap { { "numberOfSlots", 0 } };
    QTest::newRow("info and status in one object")
        << Documents { json(R"({"firmware": "3.0", "uid": "77", "state": 5, "active": true, "error": "jam"})") }
        << QStringList { "active", "state", "error", "firmware", "deviceUid", "sam" }
        << QVariantMap { { "firmware", "3.0" }, { "deviceUid", "77" }, { "state", "Error" }, { "error", "jam" } };
    QTest::newRow("mistyped status members read as neutral values")
        << Documents { json(R"({"active": true, "error": "x", "state": 2})"),
                       json(R"({"active": "yes", "error": 4, "state": "2", "slots": {}, "sams": "none"})") }
        << QStringList { "active", "enabled", "state", "error", "sam" }
        << QVariantMap { { "active", false }, { "error", "" }, { "state", "Init" }, { "numberOfSlots", 0 } };
}

void tst_StatusModels::rfidMergeNotifiesRealChangesOnly()
{
    QFETCH(Documents, documents);
    QFETCH(QVariantMap, values);

    ValidatorRfid rfid;
    QTEST(changesOfLast(rfid, documents), "changed");
    compareProperties(rfid, values);
}

void tst_StatusModels::rfidSamListIsReplacedAndOldOnesFreedLater()
{
    ValidatorRfid rfid;
    QCOMPARE(rfid.sam(), nullptr);

    rfid.fromJson(json(R"({"state": 1, "sams": [{"slot": 1, "name": "first"}, {"slot": 2, "name": "second"}]})"));
    QPointer<SAM> first = rfid.sam();
    QVERIFY2(first, "two SAMs reported but no SAM exposed");
    QCOMPARE(first->slot(), 1);
    QCOMPARE(first->name(), QStringLiteral("first"));
    QPointer<SAM> second = rfid.findChildren<SAM*>().value(1);
    QVERIFY(second);
    QCOMPARE(second->name(), QStringLiteral("second"));

    QSignalSpy samChanged(&rfid, &ValidatorRfid::samChanged);
    rfid.fromJson(json(R"({"state": 1, "sams": [{"slot": 3, "name": "third"}]})"));
    QCOMPARE(samChanged.count(), 1);
    QCOMPARE(rfid.sam()->slot(), 3);
    QVERIFY2(rfid.sam() != first.data(), "the SAM list must be rebuilt, not patched");
    QVERIFY2(first && second, "old SAMs must survive until the event loop runs (screens may still bind to them)");

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY2(!first && !second, "old SAMs were not freed");

    QPointer<SAM> third = rfid.sam();
    rfid.fromJson(json(R"({"state": 1, "sams": []})"));
    QCOMPARE(rfid.sam(), nullptr);
    QCOMPARE(samChanged.count(), 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!third);
}

// The service repeats its status many times a second: a screen bound to a
// SAM keeps the same object, and hears nothing, until the list changes.
void tst_StatusModels::rfidRepeatedSamListKeepsItsObjects()
{
    ValidatorRfid rfid;
    const QJsonObject status = json(R"({"state": 1, "sams": [{"slot": 1, "name": "first", "production": "2023-05-12"}]})");
    rfid.fromJson(status);
    QPointer<SAM> first = rfid.sam();
    QVERIFY(first);

    QSignalSpy samChanged(&rfid, &ValidatorRfid::samChanged);
    for (int i = 0; i < 3; ++i)
        rfid.fromJson(status);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(samChanged.count(), 0);
    QVERIFY2(first && rfid.sam() == first.data(), "a repeated SAM list must not replace its objects");
    QCOMPARE(first->production(), QDate(2023, 5, 12));

    rfid.fromJson(json(R"({"state": 1, "sams": [{"slot": 1, "name": "renamed", "production": "2023-05-12"}]})"));
    QCOMPARE(samChanged.count(), 1);
    QCOMPARE(rfid.sam()->name(), QStringLiteral("renamed"));
}

void tst_StatusModels::barcodeKeepsAbsentMembers_data()
{
    QTest::addColumn<Documents>("documents");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QVariantMap>("values");

    const QJsonObject info = json(R"({"firmware": "1.4", "manufacturer": "Acme", "model": "B2"})");
    QTest::newRow("active alone changes only active")
        << Documents { json(R"({"active": true})") } << QStringList { "active" }
        << QVariantMap { { "active", true }, { "enabled", false }, { "firmware", "" } };
    QTest::newRow("empty object after active changes nothing")
        << Documents { json(R"({"active": true})"), QJsonObject() } << QStringList()
        << QVariantMap { { "active", true } };
    QTest::newRow("status after info keeps identity")
        << Documents { info, json(R"({"active": true, "enabled": true})") } << QStringList { "active", "enabled" }
        << QVariantMap { { "firmware", "1.4" }, { "manufacturer", "Acme" }, { "model", "B2" }, { "enabled", true } };
    QTest::newRow("same info twice notifies nothing") << Documents { info, info } << QStringList()
                                                      << QVariantMap { { "model", "B2" } };
    QTest::newRow("present member with new value changes it")
        << Documents { info, json(R"({"firmware": "1.5", "enabled": false})") } << QStringList { "firmware" }
        << QVariantMap { { "firmware", "1.5" }, { "model", "B2" } };
    QTest::newRow("explicit false switches off")
        << Documents { json(R"({"active": true, "enabled": true})"), json(R"({"enabled": false})") }
        << QStringList { "enabled" } << QVariantMap { { "active", true }, { "enabled", false } };
}

void tst_StatusModels::barcodeKeepsAbsentMembers()
{
    QFETCH(Documents, documents);
    QFETCH(QVariantMap, values);

    ValidatorBarcode barcode;
    QTEST(changesOfLast(barcode, documents), "changed");
    compareProperties(barcode, values);
    QCOMPARE(barcode.version(), QString());
}

void tst_StatusModels::samOverwritesAbsentMembers_data()
{
    QTest::addColumn<Documents>("documents");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QVariantMap>("values");

    const QJsonObject full = json(R"({"slot": 2, "enabled": true, "unlocked": true, "atr": "3B 8F",
        "batch": "B7", "mode": "T=1", "name": "ops", "production": "2023-05-17", "uid": "A1B2",
        "vendor": "Acme", "version": "4.2"})");
    QTest::newRow("full object fills every property")
        << Documents { full }
        << QStringList { "slot", "enabled", "unlocked", "atr", "batch", "mode", "name", "production", "uid",
                         "vendor", "version" }
        << QVariantMap { { "slot", 2 }, { "unlocked", true }, { "atr", "3B 8F" },
                         { "production", QDate(2023, 5, 17) }, { "version", "4.2" } };
    QTest::newRow("same object twice notifies nothing") << Documents { full, full } << QStringList()
                                                        << QVariantMap { { "uid", "A1B2" } };
    QTest::newRow("absent members are cleared")
        << Documents { full, json(R"({"slot": 2, "uid": "A1B2"})") }
        << QStringList { "enabled", "unlocked", "atr", "batch", "mode", "name", "production", "vendor",
                         "version" }
        << QVariantMap { { "slot", 2 }, { "uid", "A1B2" }, { "enabled", false }, { "atr", "" },
                         { "production", QDate() } };
    QTest::newRow("impossible production date is invalid")
        << Documents { json(R"({"production": "2023-02-30"})") } << QStringList()
        << QVariantMap { { "production", QDate() } };
    QTest::newRow("production in another format is invalid")
        << Documents { full, json(R"({"production": "17.05.2023"})") }
        << QStringList { "slot", "enabled", "unlocked", "atr", "batch", "mode", "name", "production", "uid",
                         "vendor", "version" }
        << QVariantMap { { "production", QDate() } };
}

void tst_StatusModels::samOverwritesAbsentMembers()
{
    QFETCH(Documents, documents);
    QFETCH(QVariantMap, values);

    SAM sam;
    QTEST(changesOfLast(sam, documents), "changed");
    compareProperties(sam, values);

    const SAM built(documents.last());
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        QVERIFY2(built.property(qPrintable(it.key())) == sam.property(qPrintable(it.key())),
                 qPrintable("constructing from the object differs from fromJson in " + it.key()));
}

void tst_StatusModels::configSettersNotifyRealChangesOnly_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("initial");
    QTest::addColumn<QVariant>("value");

    QTest::newRow("obuUrl") << "obuUrl" << QVariant(QUrl()) << QVariant(QUrl("mqtt://user:secret@localhost:1883"));
    QTest::newRow("passbackSecs") << "passbackSecs" << QVariant(0) << QVariant(90);
    QTest::newRow("passbackQrEnabled") << "passbackQrEnabled" << QVariant(false) << QVariant(true);
}

void tst_StatusModels::configSettersNotifyRealChangesOnly()
{
    QFETCH(QString, property);
    QFETCH(QVariant, initial);
    QFETCH(QVariant, value);

    NOKVTerminalConfig config;
    NotifyRecorder recorder(&config);
    const QByteArray name = property.toLatin1();
    QCOMPARE(config.property(name.constData()), initial);

    QVERIFY(config.setProperty(name.constData(), initial));
    QVERIFY2(recorder.takeChanged().isEmpty(), "setting the current value notified a change");

    QVERIFY(config.setProperty(name.constData(), value));
    QCOMPARE(config.property(name.constData()), value);
    QCOMPARE(recorder.takeChanged(), QStringList { property });

    QVERIFY(config.setProperty(name.constData(), value));
    QVERIFY2(recorder.takeChanged().isEmpty(), "setting the same value again notified a change");
}

QTEST_GUILESS_MAIN(tst_StatusModels)
#include "tst_StatusModels.moc"
