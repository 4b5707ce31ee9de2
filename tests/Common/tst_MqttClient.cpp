/*
 * Tests MqttClient against several brokers. The main one is an MqttBroker started in init.
 * FakeBroker accepts connections and then stays silent or refuses with a given code.
 * ScriptedBroker holds back or refuses chosen subscriptions. ServicePeer plays the services on the
 * other side. LogCapture records the client's log lines, so states, warnings and attempts are
 * checked by their text. The same executable also serves as a helper program: main hands over to
 * runWillClient when given --will-client, so the will test can kill a real connected process.
 * Tests cover retries, subscription replay, connect time-outs, name lookup off the event loop,
 * keep-alive, retry pacing, publishing rules, refusal reporting and keeping the password out of
 * the log.
 */
#include "FakeBroker.h"
#include "LogCapture.h"
#include "MqttBroker.h"
#include "MqttClient.h"
#include "MqttSubscription.h"
#include "MqttTransport.h"
#include "ScriptedBroker.h"
#include "ServicePeer.h"
#include "WaitUntil.h"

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
// Warning logged for a failed transport; tests count it to see each failed attempt.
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

    // Settings shared by most tests. The default retry of 3000 ms matches what the time-out test
    // expects when no retry is set.
    void setUp(MqttClient &client, quint16 port, int retryMillis = 3000)
    {
        client.setPort(port);
        client.setRetryMillis(retryMillis);
        client.setClientId(QStringLiteral("client_under_test"));
    }

    // Strips the tag so the entries can be compared with plain "State is ..." literals.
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
        // The broker's log is shown if it fails to start.
        QVERIFY2(broker.start(), qPrintable(broker.log()));
    }

    void vanishedProgramLeavesItsRetainedWillUnderItsClientId()
    {
        ServicePeer peer(broker.port());
        QVERIFY(peer.connectToBroker());
        QVERIFY(peer.subscribe(WillTopic, 2));

        // The process id in the identifier keeps it unique per run. The broker log is searched for
        // " as <id> " to show that the identifier reached the broker unchanged.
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

        // A client that subscribes after the will was published still gets it, which proves the
        // broker retained it.
        ServicePeer latecomer(broker.port());
        QVERIFY(latecomer.connectToBroker());
        QVERIFY(latecomer.subscribe(WillTopic, 2));
        QVERIFY2(latecomer.waitForMessages(WillTopic), "the will was not retained");
        QVERIFY(latecomer.messagesOn(WillTopic).first().retain);
        // Clears the retained will so later tests and runs do not receive it.
        QVERIFY(latecomer.publish(WillTopic, QByteArray(), 0, true)); // clears the retained will
    }

    void withoutBrokerKeepsTryingAndReportsEveryFailure()
    {
        LogCapture log;
        MqttClient client;
        // Nothing listens on a free port, so every attempt fails. A 50 ms retry keeps the three
        // required failures quick.
        setUp(client, MqttBroker::freePort(), 50);
        QSignalSpy errors(&client, &MqttClient::error);

        client.connect();
        QVERIFY(log.waitFor(Tag + QStringLiteral("State is Disconnected."), 3));
        client.disconnect();

        const QStringList states = stateLines(log);
        // The first six state lines must alternate Connecting and Disconnected, which means three
        // complete, separate attempts.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(states.at(i), i % 2 == 0 ? QStringLiteral("State is Connecting.") : QStringLiteral("State is Disconnected."));
        QVERIFY2(log.count(TransportWarning) >= 3, qPrintable(log.texts(Tag).join('\n')));
        QVERIFY(errors.size() >= 3);
        for (const QList<QVariant> &arguments : qAsConst(errors))
            QCOMPARE(arguments.at(0).toString(), QStringLiteral("Mqtt client error"));
        // One "Connecting to host" line per Connecting state: no attempt is logged twice or
        // skipped.
        QCOMPARE(log.count(Tag + QStringLiteral("Connecting to host")), states.count(QStringLiteral("State is Connecting.")));
    }

    void silentPeerIsCutAfterTheConnectTimeout_data()
    {
        // The two rows show that the connect time-out follows the retry interval, whether set or
        // default.
        QTest::addColumn<int>("retryMillis"); // 0: the terminal's default
        QTest::addColumn<int>("expected");
        QTest::newRow("set") << 300 << 300;
        QTest::newRow("default") << 0 << 3000;
    }

    void silentPeerIsCutAfterTheConnectTimeout()
    {
        QFETCH(int, retryMillis);
        QFETCH(int, expected);
        FakeBroker silent;

        LogCapture log;
        MqttClient client;
        client.setPort(silent.serverPort());
        if (retryMillis > 0)
            client.setRetryMillis(retryMillis);
        QElapsedTimer elapsed;
        elapsed.start();
        client.connect();
        QVERIFY(log.waitFor(Tag + QStringLiteral("State is Disconnected."), 1, expected + 5000));
        const qint64 millis = elapsed.elapsed();

        // A coarse timer may fire up to 5 % early.
        QVERIFY2(millis >= expected * 93 / 100, qPrintable(QStringLiteral("cut after %1 ms").arg(millis)));
        QCOMPARE(log.count(Tag + QStringLiteral("No connection to 127.0.0.1:%1 within %2 ms")
                                     .arg(silent.serverPort())
                                     .arg(expected)),
                 1);
        QCOMPARE(silent.connections().size(), 1);
        QCOMPARE(log.count(TransportWarning), 1);
        // The socket may close a little later. A null pointer counts too, since the connection
        // object may already be gone.
        QTRY_VERIFY(!silent.connections().first() || silent.connections().first()->state() == QAbstractSocket::UnconnectedState);
    }

    void reconnectsByItselfAndReplaysSubscriptionsInOrder()
    {
        // dev/a appears twice, and QoS alternates 0, 1, 0, 1. The expected log keeps that order,
        // duplicate included, both at first connect and after the reconnect.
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
        // A count of 2 covers the disconnect itself plus at least one failed attempt while the
        // broker is down.
        QVERIFY(log.waitFor(Tag + QStringLiteral("State is Disconnected."), 2)); // at least one failed attempt
        QVERIFY2(broker.restart(), qPrintable(broker.log()));
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 2, 5000);
        QCOMPARE(log.texts(Tag + QStringLiteral("Subscribing")), expected);

        QSignalSpy received(&client, &MqttClient::received);
        ServicePeer peer(broker.port());
        QVERIFY(peer.connectToBroker());
        // Messages published before the broker grants the replayed subscriptions would not reach
        // the client, so the test waits for every one.
        QTRY_VERIFY2(std::all_of(client.connection()->subscriptions().cbegin(), client.connection()->subscriptions().cend(),
                                 [](const manager::MqttSubscription *s) { return s->state() == manager::MqttSubscription::Subscribed; }),
                     "the broker never granted the replayed subscriptions");
        // dev/d matches no subscription. The message on dev/a must arrive once, even though dev/a
        // was subscribed twice. The extra "last" on dev/c makes four expected messages.
        for (const QString &topic : {QStringLiteral("dev/a"), QStringLiteral("dev/b/x"), QStringLiteral("dev/c"),
                                     QStringLiteral("dev/d")})
            QVERIFY(peer.publish(topic, topic.toUtf8(), 1));
        QVERIFY(peer.publish(QStringLiteral("dev/c"), "last", 1));
        // One publisher's messages arrive in order: a duplicate would show before the last one.
        QTRY_COMPARE(received.size(), 4);
        QCOMPARE(received.last().at(0).toByteArray(), QByteArray("last"));
        // The second argument of received is the topic. Each payload here equals its topic, except
        // for "last".
        const QList<QByteArray> from{"dev/a", "dev/b/x", "dev/c", "dev/c"};
        for (int i = 0; i < from.size(); ++i)
            QCOMPARE(received.at(i).at(1).toByteArray(), from.at(i));
        QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("dev/a"));
    }

    // Whatever reacts to the connection (the proxies' refresh requests) may
    // ask at once: the broker has granted every remembered subscription by
    // then, so an answer that comes at once is not lost.
    void connectionIsReportedOnceTheRememberedSubscriptionsAreAnswered_data()
    {
        QTest::addColumn<int>("answer");
        // Hold makes the broker keep back its answer to dev/b until release. Refuse makes it
        // answer with a failure.
        QTest::newRow("granted late") << int(ScriptedBroker::Hold);
        QTest::newRow("refused") << int(ScriptedBroker::Refuse);
    }

    void connectionIsReportedOnceTheRememberedSubscriptionsAreAnswered()
    {
        QFETCH(int, answer);
        ScriptedBroker scripted;
        scripted.answer(QStringLiteral("dev/b"), ScriptedBroker::Answer(answer));
        LogCapture log;
        MqttClient client;
        setUp(client, scripted.port());
        client.subscribe(QStringLiteral("dev/a"));
        client.subscribe(QStringLiteral("dev/b"));
        QSignalSpy connected(&client, &MqttClient::connected);
        QSignalSpy errors(&client, &MqttClient::error);
        client.connect();
        // Checks start only once the subscription for dev/b has reached the broker, so what
        // follows happens while its answer is outstanding.
        QVERIFY(scripted.waitForPacket(ScriptedBroker::Subscribe, QStringLiteral("dev/b")));

        if (answer == ScriptedBroker::Hold) {
            // The first one granted, the second held back by the broker.
            QVERIFY(waitUntil([&] { return client.connection()->subscriptions().first()->state()
                                           == manager::MqttSubscription::Subscribed; }));
            QVERIFY2(connected.isEmpty(), "connection reported before the broker answered every subscription");
            QVERIFY(!client.isConnected());
            // A publish is refused while a remembered subscription is still unanswered.
            QVERIFY2(!client.publish("{}", QStringLiteral("dev/a/get")), "published before the subscriptions were in place");
            scripted.release();
        }
        QVERIFY(waitUntil([&] { return connected.size() == 1; }));
        QVERIFY(client.isConnected());
        QVERIFY(client.publish("{}", QStringLiteral("dev/a/get")));
        // A refused subscription still lets the connection be reported. It is logged once and
        // emitted once as an error.
        if (answer == ScriptedBroker::Refuse) {
            QCOMPARE(log.count(Tag + QStringLiteral("Subscription to 'dev/b' refused by the broker")), 1);
            QCOMPARE(errors.size(), 1);
            QCOMPARE(errors.first().first().toString(), QStringLiteral("Subscription to dev/b failed."));
        }
    }

    // Services that answer at once and retain nothing, like real ones may:
    // every request made on (re)connection gets its answer through.
    void instantServicesAnswerEveryRequestMadeOnConnection()
    {
        // Thirteen services must each answer within every round. Because the answers are not
        // retained, each one arrives only if it is asked for after the matching subscription is in
        // place.
        const int services = 13;
        ServicePeer peer(broker.port());
        QVERIFY(peer.connectToBroker());
        QObject answering;
        // The peer answers svc/N/get by publishing on svc/N; chopped(4) removes "/get". The
        // context object answering ties the connection to this test's scope.
        QObject::connect(&peer.connection(), &MqttConnection::messageReceived, &answering,
                         [&peer](const manager::MqttMessage &message) {
                             if (message.topic.endsWith(QLatin1String("/get")))
                                 peer.connection().publish(message.topic.chopped(4), "{\"state\": 1}");
                         });
        QVERIFY(peer.subscribe(QStringLiteral("svc/+/get")));

        MqttClient client;
        setUp(client, broker.port(), 100);
        for (int i = 1; i <= services; ++i)
            client.subscribe(QStringLiteral("svc/%1").arg(i));
        QObject asking;
        QObject::connect(&client, &MqttClient::connected, &asking, [&client] {
            for (int i = 1; i <= services; ++i)
                client.publish("{}", QStringLiteral("svc/%1/get").arg(i));
        });
        // A set counts each topic once, so the count reaches the number of services only when
        // every service has answered.
        QSet<QByteArray> answered;
        QObject::connect(&client, &MqttClient::received, &asking,
                         [&answered](const QByteArray &, const QByteArray &from) { answered.insert(from); });
        QSignalSpy connected(&client, &MqttClient::connected);
        client.connect();

        // Four rounds: the first connect plus three reconnects after the transport is closed. In
        // each round the number of connected signals must equal the round number.
        for (int round = 1; round <= 4; ++round) {
            QVERIFY(waitUntil([&] { return connected.size() == round; }));
            QVERIFY2(waitUntil([&] { return answered.size() == services; }),
                     qPrintable(QStringLiteral("round %1: %2 of %3 answers arrived").arg(round).arg(answered.size()).arg(services)));
            answered.clear();
            // The connection drops (as over a bad cable); the client comes back by itself.
            client.connection()->transport()->close();
        }
    }

    // A name server that never answers must not freeze the screen: the name is
    // looked up off the event loop, the attempt is cut after the connect
    // time-out, and the protocol library is only ever given an address.
    void hostNamesAreLookedUpWithoutBlocking_data()
    {
        QTest::addColumn<QString>("resolver");
        QTest::newRow("known name") << "answers";
        QTest::newRow("name server never answers") << "silent";
        QTest::newRow("unknown name") << "fails";
    }

    void hostNamesAreLookedUpWithoutBlocking()
    {
        QFETCH(QString, resolver);
        LogCapture log;
        MqttClient client;
        client.setPort(broker.port());
        client.setClientId(QStringLiteral("client_under_test"));
        client.setHostname(QStringLiteral("broker.invalid"));
        QStringList looked;
        // The injected lookup takes the place of name resolution. "answers" resolves to the local
        // host after 10 ms, "fails" reports an error, and "silent" never calls done, so only the
        // time-out can end that attempt.
        client.setHostLookup([&](const QString &name, QObject *context, MqttConnection::LookupDone done) {
            looked.append(name);
            if (resolver == QLatin1String("answers"))
                QTimer::singleShot(10, context, [done] { done({QHostAddress(QHostAddress::LocalHost)}, QString()); });
            else if (resolver == QLatin1String("fails"))
                QTimer::singleShot(10, context, [done] { done({}, QStringLiteral("Host not found")); });
        });
        QSignalSpy connected(&client, &MqttClient::connected);
        // The ticker fires every 50 ms while the event loop runs. At least 20 ticks over about
        // 3000 ms shows the loop was not blocked during the lookup.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(50);
        QElapsedTimer elapsed;
        elapsed.start();
        client.connect();

        if (resolver == QLatin1String("answers")) {
            QVERIFY(connected.wait(5000));
            QCOMPARE(looked, QStringList{QStringLiteral("broker.invalid")});
            return;
        }
        if (resolver == QLatin1String("fails")) {
            QVERIFY(log.waitFor(Tag + QStringLiteral("Host not found: broker.invalid. The broker's host name has no address.")));
            // A second "Connecting to host" line shows a retry. Two entries in looked show the
            // name is looked up again on each attempt.
            QVERIFY(log.waitFor(Tag + QStringLiteral("Connecting to host"), 2, 10000)); // and tries again
            QCOMPARE(looked.size(), 2);
            return;
        }
        QVERIFY(log.waitFor(Tag + QStringLiteral("State is Disconnected."), 1, 10000));
        const qint64 millis = elapsed.elapsed();
        QVERIFY2(millis >= 2800, qPrintable(QStringLiteral("cut after %1 ms").arg(millis)));
        QVERIFY2(ticks >= 20, qPrintable(QStringLiteral("the event loop turned %1 times in %2 ms").arg(ticks).arg(millis)));
        // The time-out message names the host name, not an address.
        QCOMPARE(log.count(Tag + QStringLiteral("No connection to broker.invalid:%1 within 3000 ms").arg(broker.port())), 1);
        QVERIFY(connected.isEmpty());
        QVERIFY(log.waitFor(Tag + QStringLiteral("Connecting to host"), 2, 10000));
        QCOMPARE(looked.size(), 2);
    }

    // A broker that freezes keeps the connection open and answers nothing;
    // the keep-alive is what notices it.
    void frozenBrokerIsNoticedWithinAboutTwoKeepAlives()
    {
        MqttClient client;
        setUp(client, broker.port());
        QSignalSpy connected(&client, &MqttClient::connected);
        QSignalSpy disconnected(&client, &MqttClient::disconnected);
        client.connect();
        QVERIFY(connected.wait(5000));

        QElapsedTimer elapsed;
        elapsed.start();
        // The scope guard resumes the broker however the test ends, including an early return from
        // a failing QVERIFY.
        broker.suspend();
        const auto resume = qScopeGuard([this] { broker.resume(); });
        QVERIFY2(disconnected.wait(16000), "a frozen broker went unnoticed");
        const qint64 millis = elapsed.elapsed();
        // The disconnect must come between 5 and 16 seconds after the freeze: not at once, and not
        // never.
        QVERIFY2(millis >= 5000, qPrintable(QStringLiteral("dropped after %1 ms").arg(millis)));
    }

    // Every settings change calls connect(); while the broker is away that
    // must not add attempts: one per retry interval.
    void settingsChangesDuringAnOutageAddNoAttempts()
    {
        const int retry = 300;
        MqttClient client;
        setUp(client, MqttBroker::freePort(), retry);
        QElapsedTimer clock;
        clock.start();
        // Stays -1 until the first failure, so the first Connecting is not counted as a pause.
        qint64 failedAt = -1;
        QList<qint64> pauses;
        client.connect();
        QObject changes;
        QObject::connect(client.connection(), &MqttConnection::stateChanged, &changes,
                         [&](MqttConnection::ClientState state) {
                             // A pause runs from a failure to the next Connecting.
                             if (state == MqttConnection::Connecting && failedAt >= 0) {
                                 pauses.append(clock.elapsed() - failedAt);
                             } else if (state == MqttConnection::Disconnected) {
                                 failedAt = clock.elapsed();
                                 // An edit of the broker settings during the pause, and another one.
                                 QTimer::singleShot(retry / 3, &changes, [&client] { client.connect(); });
                                 QTimer::singleShot(retry / 2, &changes, [&client] { client.connect(); });
                             }
                         });
        QVERIFY(waitUntil([&] { return pauses.size() >= 4; }, 10000));
        client.leave();
        for (int i = 0; i < pauses.size(); ++i) {
            // For example, 300 * 93 / 100 = 279 ms is the shortest pause accepted.
            QVERIFY2(pauses.at(i) >= retry * 93 / 100,
                     qPrintable(QStringLiteral("attempt %1 came %2 ms after the failure before it").arg(i + 2).arg(pauses.at(i))));
        }
    }

    void publishReachesTheBrokerOnlyWhenConnected()
    {
        FakeBroker silent;
        LogCapture log;
        MqttClient client;
        QSignalSpy errors(&client, &MqttClient::error);
        // Publishing before connect() must fail.
        QVERIFY2(!client.publish("x", QStringLiteral("dev/x")), "published before connect");

        setUp(client, silent.serverPort(), 5000);
        client.connect();
        QVERIFY(log.waitFor(Tag + QStringLiteral("State is Connecting.")));
        // The silent broker keeps the client in Connecting, with a 5000 ms retry. The publish must
        // fail without logging a publication or emitting an error.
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
        // Clears the retained message left on dev/x.
        QVERIFY(peer.publish(QStringLiteral("dev/x"), QByteArray(), 0, true));
    }

    void refusedPublicationsAndSubscriptionsAreReported_data()
    {
        QTest::addColumn<bool>("publication");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("message");
        // Publishing to a wildcard filter is refused. A '#' that is not the last level makes the
        // subscription filter malformed.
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
        // Nothing waits here: the error must already have been emitted by the time publish or
        // subscribe returns.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), message);
    }

    void brokerRefusalsAreLogged_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("warning");
        // Codes 1 to 5 are the MQTT 3.1.1 CONNACK refusal codes, one row each.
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
        // Only the unavailable row names the broker's address, so only it is filled in with the
        // port.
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
        // Asking for encryption makes the client log that it is not supported. The password must
        // still appear in no line.
        client.setEncrypted(true);
        client.connect();
        QVERIFY(log.count(Tag + QStringLiteral("Username: gate")) == 1);
        QVERIFY(log.count(Tag + QStringLiteral("Encryption not yet supported")) == 1);
        // Every captured line is checked, whatever its level or tag.
        for (const LogCapture::Line &line : log.lines())
            QVERIFY2(!line.text.contains(QLatin1String("s3cret-word")), qPrintable(line.text));
    }
};

int main(int argc, char **argv)
{
    // The helper mode is checked before any QCoreApplication exists, because runWillClient creates
    // its own.
    if (argc > 1 && qstrcmp(argv[1], "--will-client") == 0)
        return runWillClient(argc, argv);
    QCoreApplication app(argc, argv);
    tst_MqttClient test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MqttClient.moc"
