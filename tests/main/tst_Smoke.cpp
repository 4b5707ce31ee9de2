/*
 * Checks that the test process starts in an empty working directory.
 */
#include <QtTest>

class tst_Smoke : public QObject {
    Q_OBJECT
private slots:
    void runsInItsOwnDirectory() { QVERIFY(QDir::current().isEmpty()); }
};

QTEST_GUILESS_MAIN(tst_Smoke)
#include "tst_Smoke.moc"
