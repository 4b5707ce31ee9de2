#include "Connection.h"
#include "IPv4.h"
#include "NotifyRecorder.h"

#include <QtTest>

namespace {

const QVariantMap Addresses {
    { "address", "127.0.0.10" },
    { "netmask", "255.0.0.0" },
    { "gateway", "127.0.0.1" },
    { "dns0", "127.0.0.53" },
    { "dns1", "" },
};

QVariantMap connectionMap(const QVariantMap& ipv4)
{
    return { { "interface", "eth0" }, { "stateStr", "Connected" }, { "typeStr", "ethernet" }, { "ipv4", ipv4 } };
}

} // namespace

class tst_IPv4 : public QObject {
    Q_OBJECT

private slots:
    void setterNotifiesRealChangesOnly_data();
    void setterNotifiesRealChangesOnly();
    void fromMapSetsAllFiveAndClearsAbsentOnes();
    void connectionMergeNotifiesRealChangesOnly_data();
    void connectionMergeNotifiesRealChangesOnly();
    void connectionKeepsOneAddressRecord();
};

void tst_IPv4::setterNotifiesRealChangesOnly_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("key");

    QTest::newRow("address") << "address" << "address";
    QTest::newRow("mask is stored as netmask") << "mask" << "netmask";
    QTest::newRow("gateway") << "gateway" << "gateway";
    QTest::newRow("dns0") << "dns0" << "dns0";
    QTest::newRow("dns1") << "dns1" << "dns1";
}

void tst_IPv4::setterNotifiesRealChangesOnly()
{
    QFETCH(QString, property);
    QFETCH(QString, key);
    const QByteArray name = property.toLatin1();

    IPv4 ipv4;
    NotifyRecorder recorder(&ipv4);
    QCOMPARE(ipv4.property(name.constData()).toString(), QString());
    QVERIFY2(ipv4.toMap().isEmpty(), "a new record holds no keys");

    QVERIFY(ipv4.setProperty(name.constData(), QStringLiteral("127.0.0.1")));
    QCOMPARE(recorder.takeChanged(), QStringList { property });
    QCOMPARE(ipv4.toMap(), (QVariantMap { { key, "127.0.0.1" } }));

    QVERIFY(ipv4.setProperty(name.constData(), QStringLiteral("127.0.0.1")));
    QVERIFY2(recorder.takeChanged().isEmpty(), "setting the same text notified a change");

    QVERIFY(ipv4.setProperty(name.constData(), QString()));
    QCOMPARE(recorder.takeChanged(), QStringList { property });
    QCOMPARE(ipv4.toMap(), (QVariantMap { { key, "" } }));
}

void tst_IPv4::fromMapSetsAllFiveAndClearsAbsentOnes()
{
    IPv4 ipv4;
    NotifyRecorder recorder(&ipv4);

    ipv4.fromMap(Addresses);
    QCOMPARE(recorder.takeChanged(), (QStringList { "address", "mask", "gateway", "dns0" }));
    QCOMPARE(ipv4.toMap(), Addresses);
    QCOMPARE(ipv4.mask(), QStringLiteral("255.0.0.0"));

    ipv4.fromMap(Addresses);
    QVERIFY2(recorder.takeChanged().isEmpty(), "the same addresses notified a change");

    ipv4.fromMap({ { "address", "127.0.0.11" }, { "interface", "eth0" } });
    QCOMPARE(recorder.takeChanged(), (QStringList { "address", "mask", "gateway", "dns0" }));
    QCOMPARE(ipv4.toMap(), (QVariantMap { { "address", "127.0.0.11" }, { "netmask", "" }, { "gateway", "" },
                                          { "dns0", "" }, { "dns1", "" } }));
}

void tst_IPv4::connectionMergeNotifiesRealChangesOnly_data()
{
    QTest::addColumn<QVariantMap>("first");
    QTest::addColumn<QVariantMap>("second");
    QTest::addColumn<QStringList>("changed");

    QTest::newRow("identical reports, empty DNS included")
        << connectionMap(Addresses) << connectionMap(Addresses) << QStringList();
    QVariantMap moved = Addresses;
    moved.insert("address", "127.0.0.20");
    QTest::newRow("new address") << connectionMap(Addresses) << connectionMap(moved) << QStringList { "ipv4" };
    QVariantMap disconnected = connectionMap(Addresses);
    disconnected.insert("stateStr", "Disconnected");
    QTest::newRow("state only") << connectionMap(Addresses) << disconnected << QStringList { "state" };
    QTest::newRow("missing connection clears everything")
        << connectionMap(Addresses) << QVariantMap() << QStringList { "interface", "state", "type", "ipv4" };
}

void tst_IPv4::connectionMergeNotifiesRealChangesOnly()
{
    QFETCH(QVariantMap, first);
    QFETCH(QVariantMap, second);

    manager::Connection connection;
    connection.fromMap(first);
    NotifyRecorder recorder(&connection);
    connection.fromMap(second);
    QTEST(recorder.takeChanged(), "changed");

    QCOMPARE(connection.interface(), second.value("interface").toString());
    QCOMPARE(connection.state(), second.value("stateStr").toString());
    QCOMPARE(connection.type(), second.value("typeStr").toString());
    QCOMPARE(connection.ipv4()->address(), second.value("ipv4").toMap().value("address").toString());
}

void tst_IPv4::connectionKeepsOneAddressRecord()
{
    manager::Connection connection;
    IPv4* const record = connection.ipv4();
    QCOMPARE(record->parent(), &connection);

    NotifyRecorder addresses(record);
    connection.fromMap(connectionMap(Addresses));
    QCOMPARE(connection.ipv4(), record);
    QCOMPARE(record->gateway(), QStringLiteral("127.0.0.1"));
    QCOMPARE(addresses.takeChanged(), (QStringList { "address", "mask", "gateway", "dns0" }));
}

QTEST_GUILESS_MAIN(tst_IPv4)
#include "tst_IPv4.moc"
