#include "Connection.h"
#include "IPv4.h"
#include "Transaction.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

// The controller registers these models for the screens; this registers them
// the same way and checks that QML can create them and bind to them.
class tst_QmlTypes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void screensCanCreateAndBind_data();
    void screensCanCreateAndBind();
};

void tst_QmlTypes::initTestCase()
{
    qmlRegisterType<Transaction>("com.quvo.ticketing.transaction", 1, 0, "Transaction");
    qmlRegisterType<manager::Connection>("com.quvo.network.connection", 1, 0, "Connection");
    qmlRegisterType<IPv4>("com.quvo.network.ipv4", 1, 0, "IPv4");
}

void tst_QmlTypes::screensCanCreateAndBind_data()
{
    QTest::addColumn<QByteArray>("qml");
    QTest::addColumn<QVariant>("result");

    QTest::newRow("IPv4 written and read")
        << QByteArray("import QtQuick 2.15\nimport com.quvo.network.ipv4 1.0\n"
                      "Item { property string result: ip.mask + '/' + ip.dns1\n"
                      "       IPv4 { id: ip; mask: '255.0.0.0'; dns1: '127.0.0.53' } }")
        << QVariant("255.0.0.0/127.0.0.53");
    QTest::newRow("connection exposes its address record")
        << QByteArray("import QtQuick 2.15\nimport com.quvo.network.connection 1.0\n"
                      "Item { property string result: c.state + ':' + c.ipv4.address\n"
                      "       Connection { id: c } }")
        << QVariant(":");
    QTest::newRow("empty transaction")
        << QByteArray("import QtQuick 2.15\nimport com.quvo.ticketing.transaction 1.0\n"
                      "Item { property string result: t.valid + ':' + t.denyReason + ':' "
                      "+ (t.type === Transaction.Barcode) + ':' + t.details.remaining\n"
                      "       Transaction { id: t } }")
        << QVariant("false:Unknown Error:true:0");
}

void tst_QmlTypes::screensCanCreateAndBind()
{
    QFETCH(QByteArray, qml);

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    QScopedPointer<QObject> item(component.create());
    QVERIFY2(item, qPrintable(component.errorString()));
    QTEST(item->property("result"), "result");
}

QTEST_MAIN(tst_QmlTypes)
#include "tst_QmlTypes.moc"
