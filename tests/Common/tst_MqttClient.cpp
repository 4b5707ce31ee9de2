#include "FakeBroker.h"
#include "LogCapture.h"
#include "MqttBroker.h"
#include "MqttClient.h"
#include "MqttSubscription.h"
#include "ServicePeer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using manager::MqttClient;
using manager::MqttConnection;

namespace {

const QString Tag = QStringLiteral("[MqttClient] ");
const QString TransportWarning = Tag
                                 + QStringLiteral("Transport invalid: The underlying transport caused an error. For "
                                                  "example, the connection might have been interrupted unexpectedly.");
const QString WillTopic = QStringLiteral("quvo/ui/status");
const QByteArray WillMessage = "{\"service\": false}";


// Run as a separate process: a program that connects like the terminal does and
// then vanishes without a word when the test kills it.
int runWillClient(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    MqttClient client;
    client.setPort(quint32(QByteArray(argv[2]).toUInt()));
    client.setClientId(QString::fromUtf8(argv[3]));
    client.setWillTopic(WillTopic);
    client.setWillMessage(WillMessage);
    QObject::connect(&client, &MqttClient::connected, [] {
        fputs("connected\n", stdout);
        fflush(stdout);
    });
    client.connect();
    return app.exec();
}

} // namespace

class tst_MqttClient : public QObject {
    Q_OBJECT

    MqttBroker broker;

    void setUp(MqttClient &client, quint16 port, int retryMillis = 3000)
    {
        client.setPort(port);
        client.setRetryMillis(retryMillis);
        client.setClientId(QStringLiteral("client_under_test"));
    }

    static QStringList stateLines(const LogCapture &log)
    {
        QStringList states;
        for (const QString &text : log.texts(Tag + QStringLiteral("State is ")))
            states.append(text.mid(Tag.size()));
        return states;
    }

private slots:
    void init()
    {
        QVERIFY2(broker.start(), qPrintable(broker.log()));
    }

    void vanishedProgramLeavesItsRetainedWillUnderItsClientId()
    {
        ServicePeer peer(broker.port());
        QVERIFY(peer.connectToBroker());
        QVERIFY(peer.subscribe(WillTopic, 2));

        const QString clientId = QStringLiteral("NOVKTerminalUI_%1").arg(QCoreApplication::applicationPid());
        QProcess program;
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--will-client"), QString::number(broker.port()), clientId});
        QVERIFY(program.waitForStarted());
        QVERIFY2(QTest::qWaitFor([&] { return program.canReadLine(); }, 5000), "the program never connected");
        QCOMPARE(program.readLine(), QByteArray("connected\n"));
        QVERIFY2(broker.log().contains(QStringLiteral(" as ") + clientId + QStringLiteral(" ")),
                 qPrintable(QStringLiteral("the broker saw another client identifier:\n") + broker.log()));
        QVERIFY2(peer.messagesOn(WillTopic).isEmpty(), "the will must not be published while the program lives");

        ::kill(pid_t(program.processId()), SIGKILL);
        QVERIFY(program.waitForFinished());
        QVERIFY2(peer.waitForMessages(WillTopic), "the broker did not publish the will");
        QCOMPARE(peer.messagesOn(WillTopic).first().payload, WillMessage);
        QCOMPARE(peer.messagesOn(WillTopic).first().qos, 2);

        ServicePeer latecomer(broker.port());
        QVERIFY(latecomer.connectToBroker());
        QVERIFY(latecomer.subscribe(WillTopic, 2));
        QVERIFY2(latecomer.waitForMessages(WillTopic), "the will was not retained");
        QVERIFY(latecomer.messagesOn(WillTopic).first().retain);
        QVERIFY(latecomer.publish(WillTopic, QByteArray(), 0, true)); // clears the retained will
    }

    void withoutBrokerKeepsTryingAndReportsEveryFailure()
    {
        LogCapture log;
        MqttClient client;
        setUp(client, MqttBroker::freePort(), 50);
        QSignalSpy errors(&client, &MqttClient::error);

        client.connect();
        QVERIFY(log.waitFor(Tag + QStringLiteral("State is Disconnected."), 3));
        client.disconnect();

        const QStringList states = stateLines(log);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(states.at(i), i % 2 == 0 ? QStringLiteral("State is Connecting.") : QStringLiteral("State is Disconnected."));
        QVERIFY2(log.count(TransportWarning) >= 3, qPrintable(log.texts(Tag).join('\n')));
        QVERIFY(errors.size() >= 3);
        for (const QList<QVariant> &arguments : qAsConst(errors))
            QCOMPARE(arguments.at(0).toString(), QStringLiteral("Mqtt client error"));
        QCOMPARE(log.count(Tag + QStringLiteral("Connecting to host")), states.count(QStringLiteral("State is Connecting.")));
    }

    void silentPeerIsCutAfterTheConnectTimeout()
    {
        FakeBroker silent;

        LogCapture log;
        MqttClient client;
        setUp(client, silent.serverPort(), 300);
        QElapsedTimer elapsed;
        elapsed.start();
        client.connect();
        QVERIFY(log.waitFor(Tag + QStringLiteral("State is Disconnected.")));
        const qint64 millis = elapsed.elapsed();

        QVERIFY2(millis >= 250 && millis < 2000, qPrintable(QStringLiteral("cut after %1 ms").arg(millis)));
        QCOMPARE(silent.connections().size(), 1);
        QCOMPARE(log.count(TransportWarning), 1);
        QTRY_VERIFY(!silent.connections().first() || silent.connections().first()->state() == QAbstractSocket::UnconnectedState);
    }

    void reconnectsByItselfAndReplaysSubscriptionsInOrder()
    {
        const QStringList topics{QStringLiteral("dev/a"), QStringLiteral("dev/b/#"), QStringLiteral("dev/a"),
                                 QStringLiteral("dev/c")};
        QStringList expected;
        for (int i = 0; i < topics.size(); ++i)
            expected.append(Tag + QStringLiteral("Subscribing to '%1' with QoS = %2").arg(topics.at(i)).arg(i % 2));

        LogCapture log;
        MqttClient client;
        setUp(client, broker.port(), 100);
        for (int i = 0; i < topics.size(); ++i)
            client.subscribe(topics.at(i), uchar(i % 2));
        QSignalSpy connected(&client, &MqttClient::connected);
        QSignalSpy disconnected(&client, &MqttClient::disconnected);
        client.connect();
        QTRY_COMPARE(connected.size(), 1);
        QCOMPARE(log.texts(Tag + QStringLiteral("Subscribing")), expected);
        QCOMPARE(log.count(Tag + QStringLiteral("Connected to broker 127.0.0.1")), 1);

        log.clear();
        broker.stop();
        QTRY_COMPARE(disconnected.size(), 1);
        QCOMPARE(log.count(Tag + QStringLiteral("Disconnected from broker 127.0.0.1")), 1);
        QVERIFY(log.waitFor(Tag + QStringLiteral("State is Disconnected."), 2)); // at least one failed attempt
        QVERIFY2(broker.restart(), qPrintable(broker.log()));
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 2, 5000);
        QCOMPARE(log.texts(Tag + QStringLiteral("Subscribing")), expected);

        QSignalSpy received(&client, &MqttClient::received);
        ServicePeer peer(broker.port());
        QVERIFY(peer.connectToBroker());
        QTRY_VERIFY2(std::all_of(client.connection()->subscriptions().cbegin(), client.connection()->subscriptions().cend(),
                                 [](const manager::MqttSubscription *s) { return s->state() == manager::MqttSubscription::Subscribed; }),
                     "the broker never granted the replayed subscriptions");
        for (const QString &topic : {QStringLiteral("dev/a"), QStringLiteral("dev/b/x"), QStringLiteral("dev/c"),
                                     QStringLiteral("dev/d")})
            QVERIFY(peer.publish(topic, topic.toUtf8(), 1));
        QVERIFY(peer.publish(QStringLiteral("dev/c"), "last", 1));
        // One publisher's messages arrive in order: a duplicate would show before the last one.
        QTRY_COMPARE(received.size(), 4);
        QCOMPARE(received.last().at(0).toByteArray(), QByteArray("last"));
        const QList<QByteArray> from{"dev/a", "dev/b/x", "dev/c", "dev/c"};
        for (int i = 0; i < from.size(); ++i)
            QCOMPARE(received.at(i).at(1).toByteArray(), from.at(i));
        QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("dev/a"));
    }

    void publishReachesTheBrokerOnlyWhenConnected()
    {
        FakeBroker silent;
        LogCapture log;
        MqttClient client;
        QSignalSpy errors(&client, &MqttClient::error);
        QVERIFY2(!client.publish("x", QStringLiteral("dev/x")), "published before connect");

        setUp(client, silent.serverPort(), 5000);
        client.connect();
        QVERIFY(log.waitFor(Tag + QStringLiteral("State is Connecting.")));
        QVERIFY2(!client.publish("x", QStringLiteral("dev/x"), 1), "published while connecting");
        QVERIFY(log.texts(Tag + QStringLiteral("Publishing")).isEmpty());
        QVERIFY(errors.isEmpty());

        ServicePeer peer(broker.port());
        QVERIFY(peer.connectToBroker());
        QVERIFY(peer.subscribe(QStringLiteral("dev/#")));
        MqttClient online;
        setUp(online, broker.port());
        QSignalSpy connected(&online, &MqttClient::connected);
        online.connect();
        QTRY_COMPARE(connected.size(), 1);
        QVERIFY(online.publish("{}", QStringLiteral("dev/x"), 1, true));
        QVERIFY(log.count(Tag + QStringLiteral("Publishing to topic 'dev/x' with Qos = 1 and Retain = true:\n{}")) == 1);
        QVERIFY(peer.waitForMessages(QStringLiteral("dev/x")));
        QVERIFY(peer.publish(QStringLiteral("dev/x"), QByteArray(), 0, true));
    }

    void refusedPublicationsAndSubscriptionsAreReported_data()
    {
        QTest::addColumn<bool>("publication");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("message");
        QTest::newRow("publish on a filter") << true << "dev/#" << "Publish to dev/# failed.";
        QTest::newRow("malformed filter") << false << "dev/#/x" << "Subscription to dev/#/x failed.";
    }

    void refusedPublicationsAndSubscriptionsAreReported()
    {
        QFETCH(bool, publication);
        QFETCH(QString, topic);
        QFETCH(QString, message);
        MqttClient client;
        setUp(client, broker.port());
        QSignalSpy connected(&client, &MqttClient::connected);
        QSignalSpy errors(&client, &MqttClient::error);
        client.connect();
        QTRY_COMPARE(connected.size(), 1);

        if (publication)
            QVERIFY(!client.publish("x", topic));
        else
            client.subscribe(topic);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), message);
    }

    void brokerRefusalsAreLogged_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("warning");
        QTest::newRow("protocol") << 1
                                  << "Invalid protocol version: 4. Broker does not accept a connection using the "
                                     "specified protocol version.";
        QTest::newRow("identifier") << 2
                                    << "Id rejected: client_under_test. The client ID is malformed. This might be "
                                       "related to its length.";
        QTest::newRow("unavailable") << 3
                                     << "Server unavailable: 127.0.0.1:%1. The network connection has been "
                                        "established, but the service is unavailable on the broker side.";
        QTest::newRow("credentials") << 4
                                     << "Bad username or password. The data in the username or password is malformed.";
        QTest::newRow("authorisation") << 5
                                       << "Not authorized: client_under_test. The client is not authorized to connect.";
    }

    void brokerRefusalsAreLogged()
    {
        QFETCH(int, code);
        QFETCH(QString, warning);
        FakeBroker refuser(code);
        LogCapture log;
        MqttClient client;
        setUp(client, refuser.port(), 5000);
        QSignalSpy errors(&client, &MqttClient::error);
        client.connect();
        QTRY_COMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), QStringLiteral("Mqtt client error"));
        const QString expected = Tag + (warning.contains(QLatin1String("%1")) ? warning.arg(refuser.port()) : warning);
        QVERIFY2(log.count(expected) == 1, qPrintable(log.texts(Tag).join('\n')));
    }

    void passwordIsNeverLogged()
    {
        LogCapture log;
        MqttClient client;
        setUp(client, MqttBroker::freePort(), 5000);
        client.setUsername(QStringLiteral("gate"));
        client.setPassword(QStringLiteral("s3cret-word"));
        client.setEncrypted(true);
        client.connect();
        QVERIFY(log.count(Tag + QStringLiteral("Username: gate")) == 1);
        QVERIFY(log.count(Tag + QStringLiteral("Encryption not yet supported")) == 1);
        for (const LogCapture::Line &line : log.lines())
            QVERIFY2(!line.text.contains(QLatin1String("s3cret-word")), qPrintable(line.text));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--will-client") == 0)
        return runWillClient(argc, argv);
    QCoreApplication app(argc, argv);
    tst_MqttClient test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MqttClient.moc"
