#include "Secrets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// What counts as a secret, and how secrets look in the log and in documents.
class tst_Secrets : public QObject {
    Q_OBJECT

private slots:
    void namesThatSayPasswordOrPinAreSecret_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("secret");

        QTest::newRow("password") << "password" << true;
        QTest::newRow("setting key") << "mqtt/password" << true;
        QTest::newRow("snake case") << "obu_password" << true;
        QTest::newRow("camel case") << "settingsPin" << true;
        QTest::newRow("upper case") << "PIN" << true;
        QTest::newRow("setting key, camel case") << "gui/settingsPin" << true;
        QTest::newRow("passwd") << "db.passwd" << true;
        QTest::newRow("pass-back time") << "passbackTime" << false;
        QTest::newRow("word containing pin") << "mapping" << false;
        QTest::newRow("ping") << "pingInterval" << false;
        QTest::newRow("user name") << "obu_username" << false;
    }
    void namesThatSayPasswordOrPinAreSecret()
    {
        QFETCH(QString, name);
        QFETCH(bool, secret);
        QCOMPARE(Secrets::isSecretName(name), secret);
    }

    void documentsAreMaskedAtAnyDepth()
    {
        const QJsonObject document = QJsonDocument::fromJson(R"({
            "diz": {"obu_host": "127.0.0.5", "obu_password": "hunter2", "obu_username": "bus"},
            "gui": {"settingsPin": "4711", "pinCode": 1234, "empty": {"password": ""}},
            "list": [{"password": "x1"}, "password"],
            "nothing": {"password": null}
        })").object();

        const QJsonObject masked = Secrets::masked(document).toObject();
        const QByteArray text = QJsonDocument(masked).toJson(QJsonDocument::Compact);
        for (const char* secret : { "hunter2", "4711", "1234", "x1" })
            QVERIFY2(!text.contains(secret), text.constData());
        QCOMPARE(masked.value("diz").toObject().value("obu_password").toString(), QString("********"));
        QCOMPARE(masked.value("diz").toObject().value("obu_host").toString(), QString("127.0.0.5"));
        QCOMPARE(masked.value("gui").toObject().value("empty").toObject().value("password").toString(), QString());
        QCOMPARE(masked.value("list").toArray().at(1).toString(), QString("password"));
        QVERIFY(masked.value("nothing").toObject().value("password").isNull());
    }

    void textsKeepEverythingButTheSecrets_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("indented JSON")
            << QByteArray("{\n    \"obu_password\": \"hunter2\",\n    \"obu_port\": \"1883\"\n}\n")
            << QByteArray("{\n    \"obu_password\": \"********\",\n    \"obu_port\": \"1883\"\n}\n");
        QTest::newRow("number PIN") << QByteArray(R"({"settingsPin":4711})") << QByteArray(R"({"settingsPin":"********"})");
        QTest::newRow("empty secret stays empty") << QByteArray(R"({"password": ""})") << QByteArray(R"({"password": ""})");
        // Plain literals where moc would misread a raw string (a \" or a // in it).
        QTest::newRow("escaped quote inside") << QByteArray("{\"password\": \"a\\\"b\", \"x\": 1}")
                                              << QByteArray(R"({"password": "********", "x": 1})");
        QTest::newRow("cut short") << QByteArray("{\"a\": {\"password\": \"hunter")
                                   << QByteArray("{\"a\": {\"password\": \"********\"");
        QTest::newRow("URL with a password") << QByteArray("{\"obc\": \"mqtt://bus:hunter2@127.0.0.5:1883\"}")
                                             << QByteArray("{\"obc\": \"mqtt://bus:********@127.0.0.5:1883\"}");
        QTest::newRow("object under a secret name") << QByteArray("{\"password\": {\"text\": \"x}]\", \"n\": [1]}, \"port\": 1}")
                                                    << QByteArray(R"({"password": "********", "port": 1})");
        QTest::newRow("list under a secret name") << QByteArray(R"({"pin": [1, 2, 3]})") << QByteArray(R"({"pin": "********"})");
        QTest::newRow("secret inside an object") << QByteArray(R"({"diz": {"obu_password": "x", "host": "h"}})")
                                                 << QByteArray(R"({"diz": {"obu_password": "********", "host": "h"}})");
        QTest::newRow("URL without a password") << QByteArray("mqtt://bus@127.0.0.5:1883") << QByteArray("mqtt://bus@127.0.0.5:1883");
        QTest::newRow("no secret") << QByteArray(R"({"passbackTime": "30", "mapping": "pin"})")
                                   << QByteArray(R"({"passbackTime": "30", "mapping": "pin"})");
        QTest::newRow("not UTF-8, nothing secret") << QByteArray("\xff\xfe pin") << QByteArray("\xff\xfe pin");
    }
    void textsKeepEverythingButTheSecrets()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(Secrets::maskedText(text), expected);
    }

    void urlsShowNoPassword()
    {
        QCOMPARE(Secrets::maskedUrl(QUrl("mqtt://bus:hunter2@127.0.0.5:1883")), QString("mqtt://bus:********@127.0.0.5:1883"));
        QCOMPARE(Secrets::maskedUrl(QUrl("mqtt://127.0.0.5:1883")), QString("mqtt://127.0.0.5:1883"));
    }
};

QTEST_GUILESS_MAIN(tst_Secrets)
#include "tst_Secrets.moc"
