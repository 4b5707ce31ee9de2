/*
 * Tests MqttConnection against a broker started once for the whole run, with a ServicePeer playing
 * the other client that publishes to it or listens for its will. Each test builds its own
 * connection and points it through setUp at the shared broker, at an unused port or at a
 * FakeBroker. It then waits on the event loop with qWaitFor, the QTRY macros and QSignalSpy to
 * watch the state, error and message signals. initTestCase must start the broker before any other
 * test runs; the helpers connectNow and subscribed bound their waits to five seconds.
 */
#include "FakeBroker.h"
#include "MqttBroker.h"
#include "MqttConnection.h"
#include "MqttSubscription.h"
#include "MqttTransport.h"
#include "ServicePeer.h"

#include <QSignalSpy>
#include <QtTest>

using manager::MqttConnection;
using manager::MqttMessage;
using manager::MqttSubscription;

class tst_MqttConnection : public QObject {
    Q_OBJECT

    MqttBroker broker;

    void setUp(MqttConnection &connection, quint16 port)
    {
        // The host is always the broker's host, even when the port given belongs to something
        // else, such as FakeBroker or a free port.
        connection.setHostname(broker.host());
        connection.setPort(port);
        connection.setClientId(QStringLiteral("connection_under_test"));
    }

    bool connectNow(MqttConnection &connection)
    {
        connection.connectToHost();
        // Waits until the state leaves Connecting, then succeeds only if it reached Connected. A
        // refusal therefore returns false as soon as the state changes, rather than after the full
        // 5000 ms.
        return QTest::qWaitFor([&] { return connection.state() != MqttConnection::Connecting; }, 5000)
               && connection.state() == MqttConnection::Connected;
    }

    static bool subscribed(MqttSubscription *subscription)
    {
        // A null pointer fails at once, because subscribe returns nullptr for a filter it refuses.
        return subscription
               && QTest::qWaitFor([&] { return subscription->state() == MqttSubscription::Subscribed; }, 5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(broker.start(), qPrintable(broker.log()));
    }

    void refusedConnectionStillPassesThroughConnecting()
    {
        MqttConnection connection;
        // Nothing is expected to answer on this port, so the attempt fails at the transport level.
        setUp(connection, MqttBroker::freePort());
        QSignalSpy states(&connection, &MqttConnection::stateChanged);
        QSignalSpy errors(&connection, &MqttConnection::errorChanged);

        connection.connectToHost();
        QCOMPARE(connection.state(), MqttConnection::Connecting);
        // The failure must not be signalled synchronously. Until the loop runs, the state stays
        // Connecting and no error has been emitted.
        QVERIFY2(errors.isEmpty(), "a refused connection must be reported from the event loop, not inside connectToHost()");

        QTRY_COMPARE(connection.state(), MqttConnection::Disconnected);
        // Exactly two transitions: into Connecting and then back to Disconnected, with no
        // intermediate Connected.
        QCOMPARE(states.size(), 2);
        QCOMPARE(states.at(0).at(0).value<MqttConnection::ClientState>(), MqttConnection::Connecting);
        QCOMPARE(states.at(1).at(0).value<MqttConnection::ClientState>(), MqttConnection::Disconnected);
        QCOMPARE(connection.error(), MqttConnection::TransportInvalid);
        QCOMPARE(errors.size(), 1);

        // The next failure is reported again.
        connection.connectToHost();
        QTRY_COMPARE(connection.state(), MqttConnection::Disconnected);
        // The error value is unchanged, yet errorChanged still fires again, so the last entry
        // holds the repeated TransportInvalid.
        QCOMPARE(errors.last().at(0).value<MqttConnection::ClientError>(), MqttConnection::TransportInvalid);
    }

    void deliversEachMessageOnceToClientAndMatchingSubscriptions_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<bool>("matches");
        QTest::newRow("exact") << "dev/a/status" << "dev/a/status" << true;
        QTest::newRow("plus matches one level") << "dev/+/status" << "dev/a/status" << true;
        QTest::newRow("plus is not two levels") << "dev/+" << "dev/a/status" << false;
        QTest::newRow("hash matches the rest") << "dev/#" << "dev/a/status" << true;
        // In MQTT, a trailing '#' also matches its parent level, so dev/a/status/# takes
        // dev/a/status itself.
        QTest::newRow("hash matches the parent") << "dev/a/status/#" << "dev/a/status" << true;
        QTest::newRow("other branch") << "dev/b/#" << "dev/a/status" << false;
        QTest::newRow("exact is no prefix") << "dev/a" << "dev/a/status" << false;
        QTest::newRow("exact is not shorter") << "dev/a/status/x" << "dev/a/status" << false;
        // Filters and topics are compared as Unicode strings, not just ASCII.
        QTest::newRow("exact beyond ASCII") << QString::fromUtf8("dev/ä/στάση") << QString::fromUtf8("dev/ä/στάση") << true;
    }

    void deliversEachMessageOnceToClientAndMatchingSubscriptions()
    {
        QFETCH(QString, filter);
        QFETCH(QString, topic);
        QFETCH(bool, matches);

        MqttConnection connection;
        setUp(connection, broker.port());
        QVERIFY(connectNow(connection));
        // The "#" subscription makes sure the client receives every message even when the row's
        // filter does not match, so the connection-level count still reaches 2.
        MqttSubscription *everything = connection.subscribe(QStringLiteral("#"), 1);
        MqttSubscription *subscription = connection.subscribe(filter, 1);
        QVERIFY(subscribed(everything));
        QVERIFY(subscribed(subscription));
        QSignalSpy onClient(&connection, &MqttConnection::messageReceived);
        QSignalSpy onSubscription(subscription, &MqttSubscription::messageReceived);

        ServicePeer peer(broker.port());
        QVERIFY(peer.connectToBroker());
        QVERIFY(peer.publish(topic, "payload", 1));
        // The end marker is sent after the tested message. Once two messages have reached the
        // client, the first has been fully dispatched and the per-subscription count is final.
        QVERIFY(peer.publish(QStringLiteral("end/of/test"), "", 1));
        // Each message counts once on the connection even when both "#" and the row's filter match
        // it.
        QTRY_COMPARE(onClient.size(), 2);

        const auto message = onClient.at(0).at(0).value<MqttMessage>();
        QCOMPARE(message.topic, topic);
        QCOMPARE(message.payload, QByteArray("payload"));
        QCOMPARE(message.qos, quint8(1));
        QCOMPARE(onSubscription.size(), matches ? 1 : 0);
    }

    // A busy service sends faster than one message per wake-up of the loop.
    void aBurstArrivesWholeAndInOrder()
    {
        MqttConnection connection;
        setUp(connection, broker.port());
        QVERIFY(connectNow(connection));
        // QoS 0 lets the peer send without waiting for acknowledgements, so the messages arrive
        // back to back.
        QVERIFY(subscribed(connection.subscribe(QStringLiteral("burst/status"), 0)));
        QSignalSpy onClient(&connection, &MqttConnection::messageReceived);

        ServicePeer peer(broker.port());
        QVERIFY(peer.connectToBroker());
        const int count = 500;
        for (int i = 0; i < count; ++i)
            QVERIFY(peer.publish(QStringLiteral("burst/status"), QByteArray::number(i).rightJustified(600, ' ')));
        QTRY_COMPARE_WITH_TIMEOUT(onClient.size(), count, 20000);
        for (int i = 0; i < count; ++i)
            QCOMPARE(onClient.at(i).at(0).value<MqttMessage>().payload.trimmed(), QByteArray::number(i));
    }

    // A topic met before is matched anew once the filters change.
    void newFilterTakesATopicAlreadySeen()
    {
        MqttConnection connection;
        setUp(connection, broker.port());
        QVERIFY(connectNow(connection));
        MqttSubscription *everything = connection.subscribe(QStringLiteral("dev/#"), 1);
        QVERIFY(subscribed(everything));
        QSignalSpy onEverything(everything, &MqttSubscription::messageReceived);
        QSignalSpy onClient(&connection, &MqttConnection::messageReceived);
        ServicePeer peer(broker.port());
        QVERIFY(peer.connectToBroker());
        QVERIFY(peer.publish(QStringLiteral("dev/a/status"), "1", 1));
        QTRY_COMPARE(onClient.size(), 1);

        // Added after dev/a/status has already been delivered once through dev/#.
        MqttSubscription *exact = connection.subscribe(QStringLiteral("dev/a/status"), 1);
        QVERIFY(subscribed(exact));
        QSignalSpy onExact(exact, &MqttSubscription::messageReceived);
        QVERIFY(peer.publish(QStringLiteral("dev/a/status"), "2", 1));
        QTRY_COMPARE(onClient.size(), 2);

        // Only the second publish reaches the new filter, while dev/# saw both. The client-level
        // count of 2 shows one delivery per message despite two matching filters.
        QCOMPARE(onExact.size(), 1);
        QCOMPARE(onEverything.size(), 2);
    }

    void unsubscribedFilterReceivesNothingMore()
    {
        MqttConnection connection;
        setUp(connection, broker.port());
        QVERIFY(connectNow(connection));
        MqttSubscription *subscription = connection.subscribe(QStringLiteral("dev/x"), 1);
        QVERIFY(subscribed(subscription));
        // Subscribing to an existing filter returns the same object, not a duplicate.
        QCOMPARE(connection.subscribe(QStringLiteral("dev/x"), 1), subscription);
        QSignalSpy onSubscription(subscription, &MqttSubscription::messageReceived);
        QSignalSpy onClient(&connection, &MqttConnection::messageReceived);

        connection.unsubscribe(QStringLiteral("dev/x"));
        // Unsubscribing takes effect synchronously: the state and the subscription list change
        // before any broker reply.
        QCOMPARE(subscription->state(), MqttSubscription::Unsubscribed);
        QVERIFY(connection.subscriptions().isEmpty());

        ServicePeer peer(broker.port());
        QVERIFY(peer.connectToBroker());
        QVERIFY(peer.publish(QStringLiteral("dev/x"), "late", 1));
        // With no filter left, the message must not even reach the connection-level signal within
        // 300 ms.
        QVERIFY(!QTest::qWaitFor([&] { return !onClient.isEmpty(); }, 300));
        QCOMPARE(onSubscription.size(), 0);
    }

    void refusesWhatCannotBeSent()
    {
        MqttConnection connection;
        setUp(connection, broker.port());
        // Before connecting, publish returns -1 and subscribe returns nullptr.
        QCOMPARE(connection.publish(QStringLiteral("dev/x"), "x"), -1);
        QCOMPARE(connection.subscribe(QStringLiteral("dev/x")), nullptr);
        QVERIFY(connectNow(connection));
        // Once connected, a wildcard in a publish topic is refused, and so is a '#' that is not
        // the last level of a filter.
        QCOMPARE(connection.publish(QStringLiteral("dev/#"), "x"), -1);
        QCOMPARE(connection.subscribe(QStringLiteral("dev/#/x")), nullptr);
        // A successful publish returns a non-negative value.
        QVERIFY(connection.publish(QStringLiteral("dev/x"), "x") >= 0);
    }

    // A closed transport drops the connection without a goodbye, so the broker
    // publishes the will; a disconnect says goodbye, so it does not.
    void endingTheConnection_data()
    {
        QTest::addColumn<bool>("closeTransport");
        QTest::newRow("disconnect") << false;
        QTest::newRow("close transport") << true;
    }

    void endingTheConnection()
    {
        QFETCH(bool, closeTransport);
        ServicePeer peer(broker.port());
        QVERIFY(peer.connectToBroker());
        // The peer listens on the will topic before the connection under test exists, so it cannot
        // miss the will.
        QVERIFY(peer.subscribe(QStringLiteral("dev/will")));

        MqttConnection connection;
        setUp(connection, broker.port());
        connection.setWillTopic(QStringLiteral("dev/will"));
        connection.setWillMessage("gone");
        QVERIFY(connectNow(connection));
        MqttSubscription *subscription = connection.subscribe(QStringLiteral("dev/x"));
        QVERIFY(subscribed(subscription));
        QSignalSpy disconnected(&connection, &MqttConnection::disconnected);
        QSignalSpy errors(&connection, &MqttConnection::errorChanged);

        if (closeTransport)
            connection.transport()->close();
        else
            connection.disconnectFromHost();
        QTRY_COMPARE(connection.state(), MqttConnection::Disconnected);
        QCOMPARE(disconnected.size(), 1);
        // Only the abrupt close counts as an error. An orderly disconnect leaves NoError and emits
        // no errorChanged.
        QCOMPARE(connection.error(), closeTransport ? MqttConnection::TransportInvalid : MqttConnection::NoError);
        QCOMPARE(errors.size(), closeTransport ? 1 : 0);
        // The transport is released and every subscription is dropped on either path.
        QCOMPARE(connection.transport(), nullptr);
        QCOMPARE(subscription->state(), MqttSubscription::Unsubscribed);
        QVERIFY(connection.subscriptions().isEmpty());
        // When the transport is closed, the test waits up to 5 s for the will. After a disconnect,
        // the 300 ms window must pass with no will at all.
        QCOMPARE(peer.waitForMessages(QStringLiteral("dev/will"), 1, closeTransport ? 5000 : 300), closeTransport);

        // A new socket may get the old descriptor number; it must work all the same.
        QVERIFY(connectNow(connection));
        QVERIFY(subscribed(connection.subscribe(QStringLiteral("dev/y"))));
        QSignalSpy messages(&connection, &MqttConnection::messageReceived);
        QVERIFY(peer.publish(QStringLiteral("dev/y"), "again"));
        QTRY_COMPARE(messages.size(), 1);
    }

    void frozenBrokerIsNoticedByKeepAlive()
    {
        MqttConnection connection;
        setUp(connection, broker.port());
        // A keep-alive of 5 seconds.
        connection.setKeepAlive(5);
        QVERIFY(connectNow(connection));
        broker.suspend();
        // A ping goes out after one interval; no answer by the next ends it.
        const bool noticed = QTest::qWaitFor([&] { return connection.state() == MqttConnection::Disconnected; }, 13000);
        // The broker is resumed before the assertion, so a failure does not leave it frozen for
        // the tests that follow.
        broker.resume();
        QVERIFY2(noticed, "a broker that answers nothing must end the connection after the keep-alive");
        QCOMPARE(connection.error(), MqttConnection::TransportInvalid);
    }

    void brokerRefusalsMapToErrors_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<MqttConnection::ClientError>("error");
        // The codes are the MQTT 3.1.1 CONNACK return codes for refusal.
        QTest::newRow("1") << 1 << MqttConnection::InvalidProtocolVersion;
        QTest::newRow("2") << 2 << MqttConnection::IdRejected;
        QTest::newRow("3") << 3 << MqttConnection::ServerUnavailable;
        QTest::newRow("4") << 4 << MqttConnection::BadUsernameOrPassword;
        QTest::newRow("5") << 5 << MqttConnection::NotAuthorized;
    }

    void brokerRefusalsMapToErrors()
    {
        QFETCH(int, code);
        QFETCH(MqttConnection::ClientError, error);
        // Constructed with the code whose error mapping this row checks.
        FakeBroker refuser(code);
        MqttConnection connection;
        setUp(connection, refuser.port());
        QSignalSpy connected(&connection, &MqttConnection::connected);
        connection.connectToHost();
        QTRY_COMPARE(connection.state(), MqttConnection::Disconnected);
        QCOMPARE(connection.error(), error);
        // A refused handshake must never emit connected.
        QCOMPARE(connected.size(), 0);
    }
};

// Runs under a core application without a GUI. The moc include is needed because Q_OBJECT is
// declared in this .cpp.
QTEST_GUILESS_MAIN(tst_MqttConnection)
#include "tst_MqttConnection.moc"
