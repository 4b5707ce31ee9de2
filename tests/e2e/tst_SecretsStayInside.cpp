#include "ChildProcess.h"
#include "SimulatedDevices.h"
#include "WaitUntil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

// The built program at its most verbose, with a broker password, a
// maintenance PIN and an on-board unit password in play: none of them may
// show in anything it logs or publishes, whatever it is sent.
class tst_SecretsStayInside : public QObject {
    Q_OBJECT

    SimulatedDevices m_devices { DEVSIM_PROGRAM };
    QTemporaryDir m_dir;
    ChildProcess m_program;
    QString m_log;

    bool logHas(const QString& text, int msec = 10000)
    {
        return waitUntil([&] { return m_log.contains(text); }, msec);
    }
    bool request(const QString& topic, const QByteArray& payload, const QString& answer)
    {
        const int before = m_devices.observer->messagesOn(answer).size();
        return m_devices.observer->publish(topic, payload) && m_devices.observer->waitForMessages(answer, before + 1, 10000);
    }

private slots:
    void initTestCase();
    void nothingLoggedOrPublishedHoldsASecret();
    void cleanupTestCase();
};

namespace {

const QStringList kSecrets = {
    "73915",                // the PIN in the settings file
    "86420",                // the PIN set over the broker
    "Hunter2-Broker-Pass",  // the broker password in the settings file
    "Second-Broker-Pass",   // the broker password set over the broker
    "Obc-Secret-77",        // the on-board unit's password, from the validator
    "99999999999999",       // a PIN refused for its length
    "Refused-Pass-Object",  // a broker password refused for its type
};

} // namespace

void tst_SecretsStayInside::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_devices.start(), qPrintable(m_devices.log()));
    QVERIFY(SimulatedDevices::writeFile(m_dir.filePath("serialnumber"), "NOVK-E2E-0003\n"));
    QVERIFY(SimulatedDevices::writeFile(m_dir.filePath("gui.conf"),
                                        "[gui]\ndeviceId=" + m_dir.filePath("serialnumber").toUtf8()
                                            + "\nlocale=en_US\nsettingsPin=73915\n\n[log]\nsyslog=false\n\n"
                                              "[mqtt]\nusername=novk\npassword=Hunter2-Broker-Pass\n"));

    m_program.prepareOffscreen(m_dir.path());
    connect(&m_program, &QProcess::readyRead, this, [this] { m_log += QString::fromLocal8Bit(m_program.readAll()); });
    m_program.start(NOVK_PROGRAM, { "-H", "127.0.0.1", "-P", QString::number(m_devices.broker.port()), "-f",
                                    m_dir.filePath("gui.conf"), "-e", "-v", "4" });
    QVERIFY2(m_program.waitForStarted(), qPrintable(m_program.errorString()));
    QVERIFY2(logHas("NOVKTerminal status changed : online"), qPrintable(m_log.right(2000)));
}

void tst_SecretsStayInside::nothingLoggedOrPublishedHoldsASecret()
{
    ServicePeer& observer = *m_devices.observer;

    // The validator takes an on-board unit password and reports it back.
    QVERIFY(observer.publish("quvo/diz/config/set",
                             R"({"diz": {"obu_host": "127.0.0.5", "obu_port": 1883, "obu_username": "bus",
                                 "obu_password": "Obc-Secret-77"}})"));
    QVERIFY2(logHas("[NOVKTerminal] OBU URL         : mqtt://bus@127.0.0.5:1883"), qPrintable(m_log.right(3000)));

    QVERIFY(request("quvo/ui/config/get", "{}", "quvo/ui/config"));
    QVERIFY(request("quvo/ui/config/set", R"({"gui": {"settingsPin": "86420"}})", "quvo/ui/config"));
    QVERIFY(request("quvo/ui/config/set", R"({"gui": {"settingsPin": "99999999999999"}})", "quvo/ui/config/error"));
    QVERIFY(request("quvo/ui/config/set", R"({"mqtt": {"password": {"text": "Refused-Pass-Object"}}})",
                    "quvo/ui/config/error"));
    QVERIFY(request("quvo/ui/config/set", R"({"mqtt": {"password": "Second-Broker-Pass"}})", "quvo/ui/config"));
    // Back on the broker with the new password, it answers again.
    QVERIFY(waitUntil([&] { return request("quvo/ui/config/get", "{}", "quvo/ui/config"); }, 20000));

    const QJsonObject published =
        QJsonDocument::fromJson(observer.messagesOn("quvo/ui/config").last().payload).object();
    QCOMPARE(published.value("gui").toObject().value("settingsPin").toString(), QString("********"));
    QCOMPARE(published.value("mqtt").toObject().value("password").toString(), QString("********"));

    m_program.terminate();
    QVERIFY(waitUntil([&] { return m_program.state() == QProcess::NotRunning; }));
    m_log += QString::fromLocal8Bit(m_program.readAll());
    QVERIFY2(m_log.contains("[MqttClient] Received on topic: quvo/diz/config"), "the traffic lines were not logged");

    for (const QString& secret : kSecrets) {
        const int at = m_log.indexOf(secret);
        QVERIFY2(at < 0, qPrintable("the log shows a secret: ..." + m_log.mid(qMax(0, at - 300), 400)));
    }
    for (const ServicePeer::Message& message : observer.messages()) {
        // Only what the program publishes: its own topics, not the requests sent to it.
        if (!message.topic.startsWith("quvo/ui/") || message.topic.endsWith("/set") || message.topic.endsWith("/get"))
            continue;
        for (const QString& secret : kSecrets)
            QVERIFY2(!message.payload.contains(secret.toUtf8()),
                     qPrintable(message.topic + " carries a secret: " + message.payload));
    }
}

void tst_SecretsStayInside::cleanupTestCase()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.terminate();
        m_program.waitForFinished(5000);
    }
    QVERIFY2(m_devices.sim->stop(), qPrintable(m_devices.log()));
}

QTEST_GUILESS_MAIN(tst_SecretsStayInside)
#include "tst_SecretsStayInside.moc"
