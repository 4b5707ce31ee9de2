#include "PayloadExcerpt.h"

#include <QtTest>

using manager::PayloadExcerpt;

class tst_PayloadExcerpt : public QObject {
    Q_OBJECT

private slots:
    void showsAtMostTheFirstBytesAndTheSize_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("shown");

        const QByteArray limit(PayloadExcerpt::MaxBytes, 'a');
        QTest::newRow("short") << QByteArray(R"({"a": 1)") << R"({"a": 1)";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("exactly the limit") << limit << QString(limit);
        QTest::newRow("one byte over") << limit + "b" << QString(limit) + "... (513 bytes)";
        // 511 single bytes, then a two-byte character across the limit.
        QTest::newRow("character across the limit")
            << QByteArray(511, 'a') + "\xC3\xA9" + "zz" << QString(QByteArray(511, 'a')) + "... (515 bytes)";
        QTest::newRow("two megabytes") << QByteArray(2 * 1024 * 1024, 'x')
                                       << QString(QByteArray(512, 'x')) + "... (2097152 bytes)";
    }

    void showsAtMostTheFirstBytesAndTheSize()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, shown);

        QCOMPARE(PayloadExcerpt::text(payload), shown);
    }
};

QTEST_GUILESS_MAIN(tst_PayloadExcerpt)
#include "tst_PayloadExcerpt.moc"
