#include "LogCapture.h"
#include "MqttBroker.h"
#include "MqttClient.h"
#include "MqttSubscription.h"
#include "ServicePeer.h"
#include "WaitUntil.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using manager::MqttClient;
using manager::MqttConnection;
using manager::MqttSubscription;

namespace {

const QString Tag = QStringLiteral("[MqttClient] ");
const QString Operation = QStringLiteral("quvo/dispenser/issue");

// How a deferred result ended, counted, so that a second settlement shows.
struct Outcome {
    int resolved = 0;
    int rejected = 0;
    QJsonValue value;

    bool settled() const { return resolved + rejected > 0; }
};

std::shared_ptr<Outcome> watch(const Deferred<QJsonValue> &deferred)
{
    auto outcome = std::make_shared<Outcome>();
    deferred
        .done([outcome](const QJsonValue &value) {
            ++outcome->resolved;
            outcome->value = value;
        })
        .fail([outcome](const QJsonValue &value) {
            ++outcome->rejected;
            outcome->value = value;
        });
    return outcome;
}

QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class tst_MqttRpc : public QObject {
    Q_OBJECT

    MqttBroker broker;
    std::unique_ptr<ServicePeer> peer;

    bool connectClient(MqttClient &client)
    {
        client.setPort(broker.port());
        client.setRetryMillis(100);
        client.setClientId(QStringLiteral("rpc_client_under_test"));
        QSignalSpy connected(&client, &MqttClient::connected);
        client.connect();
        return connected.wait(5000);
    }

    // The broker has what this client subscribed so far once a message to itself comes back.
    static bool settle(MqttClient &client)
    {
        const QList<MqttSubscription *> subscriptions = client.connection()->subscriptions();
        return QTest::qWaitFor([&] {
            for (const MqttSubscription *subscription : subscriptions) {
                if (subscription->state() == MqttSubscription::SubscriptionPending)
                    return false;
            }
            return true;
        }, 5000);
    }

private slots:
    void init()
    {
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        peer = std::make_unique<ServicePeer>(broker.port());
        QVERIFY(peer->connectToBroker());
    }

    void cleanup()
    {
        peer.reset();
    }

    void callSendsCompactRequestUnderTheGivenIdentifier()
    {
        QString seenId;
        QVERIFY(peer->serve(Operation, [&](const QString &id, const QByteArray &) {
            seenId = id;
            return ServicePeer::Reply::answer(R"({"completed": true, "code": 0})");
        }));
        QVERIFY(peer->subscribe(Operation + QStringLiteral("/request/#"), 1));
        LogCapture log;
        MqttClient client;
        QVERIFY(connectClient(client));

        const auto outcome = watch(client.executeRpc(Operation, QStringLiteral("42"), object(R"({"slot": 1, "name": "a b"})")));
        QTRY_VERIFY(outcome->settled());

        QCOMPARE(seenId, QStringLiteral("42"));
        const QList<ServicePeer::Message> requests = peer->messagesOn(Operation + QStringLiteral("/request/42"));
        QVERIFY(!requests.isEmpty());
        QCOMPARE(requests.first().payload, QByteArray(R"({"name":"a b","slot":1})"));
        QCOMPARE(requests.first().qos, 1);
        QVERIFY(!requests.first().retain);
        QCOMPARE(outcome->resolved, 1);
        QCOMPARE(outcome->value, QJsonValue(object(R"({"completed": true, "code": 0})")));
        const QStringList rpcLines = log.texts(Tag + QStringLiteral("[RPC]"));
        QCOMPARE(rpcLines.mid(0, 3),
                 QStringList({Tag + "[RPC] Sending : " + Operation + "/request/42",
                              Tag + R"([RPC] Data    : {"name":"a b","slot":1})",
                              Tag + "[RPC] Received : " + Operation + "/response/42"}));
        QVERIFY(rpcLines.value(3).startsWith(Tag + QStringLiteral("[RPC] Data     : QJsonValue(object")));
    }

    void answersAreJudged_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("resolves");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("object") << QByteArray(R"({"completed": false, "error": "jam"})") << true
                                << QJsonValue(object(R"({"completed": false, "error": "jam"})"));
        QTest::newRow("empty payload") << QByteArray() << true << QJsonValue(QJsonObject());
        QTest::newRow("text ends at a zero byte") << QByteArray("{\"a\": 1}\0trailing", 17) << true
                                                  << QJsonValue(object(R"({"a": 1})"));
        QTest::newRow("only a zero byte") << QByteArray("\0", 1) << true << QJsonValue(QJsonObject());
        QTest::newRow("array") << QByteArray("[1, 2]") << false << QJsonValue("Invalid response");
        QTest::newRow("bare number") << QByteArray("42") << false << QJsonValue("Invalid response");
        QTest::newRow("bare string") << QByteArray("\"done\"") << false << QJsonValue("Invalid response");
        QTest::newRow("malformed") << QByteArray("{\"a\": ") << false << QJsonValue("Invalid response");
    }

    void answersAreJudged()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, resolves);
        QFETCH(QJsonValue, value);
        QVERIFY(peer->serve(Operation, [&](const QString &, const QByteArray &) { return ServicePeer::Reply::answer(answer); }));
        LogCapture log;
        MqttClient client;
        QVERIFY(connectClient(client));

        const auto outcome = watch(client.executeRpc(Operation, QStringLiteral("1"), QJsonObject()));
        QTRY_VERIFY(outcome->settled());
        QCOMPARE(outcome->resolved, resolves ? 1 : 0);
        QCOMPARE(outcome->rejected, resolves ? 0 : 1);
        QCOMPARE(outcome->value, value);
        if (!resolves)
            QCOMPARE(log.count(Tag + QStringLiteral("[RPC] ERROR : Invalid response")), 1);
    }

    void withoutConnectionCallsRejectBeforeReturning_data()
    {
        QTest::addColumn<bool>("everConnected");
        QTest::newRow("before the first connect") << false;
        QTest::newRow("connection lost") << true;
    }

    void withoutConnectionCallsRejectBeforeReturning()
    {
        QFETCH(bool, everConnected);
        LogCapture log;
        MqttClient client;
        if (everConnected) {
            QVERIFY(connectClient(client));
            QSignalSpy disconnected(&client, &MqttClient::disconnected);
            broker.stop();
            QVERIFY(disconnected.wait(5000));
        }

        const Deferred<QJsonValue> call = client.executeRpc(Operation, QStringLiteral("1"), QJsonObject());
        QCOMPARE(call.state(), DeferredState::REJECTED);
        const auto outcome = watch(call);
        QCOMPARE(outcome->rejected, 1);
        QCOMPARE(outcome->value, QJsonValue("Not connected"));
        QCOMPARE(log.count(Tag + QStringLiteral("[RPC] ERROR : Not connected")), 1);

        const auto wait = watch(client.waitTopic(QStringLiteral("quvo/rfid/card/found")));
        QCOMPARE(wait->rejected, 1);
        QCOMPARE(wait->value, QJsonValue("Not connected"));
        if (!everConnected)
            QCOMPARE(client.connection(), nullptr);
        else
            QVERIFY(client.connection()->subscriptions().isEmpty());
    }

    void refusedSubscriptionRejectsTheWait()
    {
        LogCapture log;
        MqttClient client;
        QVERIFY(connectClient(client));
        const auto wait = watch(client.waitTopic(QStringLiteral("quvo/rfid/#/found")));
        QCOMPARE(wait->rejected, 1);
        QCOMPARE(wait->value, QJsonValue("Subscription failed"));
        const auto call = watch(client.executeRpc(QStringLiteral("quvo/rfid/#"), QStringLiteral("1"), QJsonObject()));
        QCOMPARE(call->value, QJsonValue("Subscription failed"));
        QCOMPARE(log.count(Tag + QStringLiteral("[RPC] ERROR : Subscription failed")), 1);
        QCOMPARE(client.pendingWaits(), 0);
    }

    void lateAnswerChangesNothing()
    {
        QVERIFY(peer->serve(Operation, [](const QString &, const QByteArray &) {
            return ServicePeer::Reply::answer("{}", 300);
        }));
        MqttClient client;
        QVERIFY(connectClient(client));
        QSignalSpy received(&client, &MqttClient::received);

        const auto outcome = watch(client.executeRpc(Operation, QStringLiteral("5"), QJsonObject(), 100));
        QTRY_VERIFY(outcome->settled());
        QCOMPARE(outcome->value, QJsonValue("Timeout"));
        QVERIFY(peer->publish(Operation + QStringLiteral("/response/late"), "{}", 1));
        QVERIFY(peer->waitForMessages(Operation + QStringLiteral("/request/5")));
        QTest::qWait(400);
        QCOMPARE(outcome->rejected, 1);
        QCOMPARE(outcome->resolved, 0);
        QVERIFY2(received.isEmpty(), "the response topic stayed subscribed after the timeout");
    }

    void secondAnswerCountsForNothing()
    {
        QVERIFY(peer->serve(Operation, [](const QString &, const QByteArray &) {
            return ServicePeer::Reply::answer(R"({"n": 1})", 0, 2);
        }));
        LogCapture log;
        MqttClient client;
        QVERIFY(connectClient(client));

        const auto outcome = watch(client.executeRpc(Operation, QStringLiteral("9"), QJsonObject()));
        QTRY_VERIFY(outcome->settled());
        QTest::qWait(200);
        QCOMPARE(outcome->resolved, 1);
        QCOMPARE(outcome->rejected, 0);
        QVERIFY(log.texts(QStringLiteral("Cannot ")).isEmpty());
    }

    void waitWithoutTimeLimitWaitsForTheMessage()
    {
        MqttClient client;
        QVERIFY(connectClient(client));
        const QString topic = QStringLiteral("quvo/rfid/card/found");
        const auto outcome = watch(client.waitTopic(topic, 0));
        QVERIFY(settle(client));
        QTest::qWait(200);
        QVERIFY(!outcome->settled());
        QVERIFY(peer->publish(topic, R"({"uid": "04A1"})", 1));
        QTRY_VERIFY(outcome->settled());
        QCOMPARE(outcome->value, QJsonValue(object(R"({"uid": "04A1"})")));
    }

    void waitEndsByItsTimeoutWhenTheConnectionDrops()
    {
        MqttClient client;
        QVERIFY(connectClient(client));
        QSignalSpy connected(&client, &MqttClient::connected);
        const QString topic = QStringLiteral("quvo/dispenser/card/removed");
        const auto outcome = watch(client.waitTopic(topic, 1500));
        QVERIFY(settle(client));

        broker.stop();
        QVERIFY2(broker.restart(), qPrintable(broker.log()));
        QVERIFY(connected.wait(5000));
        ServicePeer service(broker.port());
        QVERIFY(service.connectToBroker());
        QVERIFY(service.publish(topic, "{}", 1));
        QTRY_VERIFY_WITH_TIMEOUT(outcome->settled(), 3000);
        QCOMPARE(outcome->value, QJsonValue("Timeout"));
    }

    // A proxy listens on the very topic it waits on (the dispenser's card
    // removal, the reader's card found), and waits may overlap: ending one
    // wait must not end the others' subscription.
    void endedWaitLeavesOtherListenersSubscribed_data()
    {
        QTest::addColumn<bool>("remembered");
        QTest::addColumn<bool>("overlapping");
        QTest::newRow("remembered subscription") << true << false;
        QTest::newRow("overlapping wait") << false << true;
    }

    void endedWaitLeavesOtherListenersSubscribed()
    {
        QFETCH(bool, remembered);
        QFETCH(bool, overlapping);
        const QString topic = QStringLiteral("quvo/dispenser/card/removed");
        MqttClient client;
        QVERIFY(connectClient(client));
        QSignalSpy received(&client, &MqttClient::received);
        if (remembered)
            client.subscribe(topic);
        const auto later = overlapping ? watch(client.waitTopic(topic, 3000)) : nullptr;
        const auto first = watch(client.waitTopic(topic, remembered ? 3000 : 100));
        QVERIFY(settle(client));

        if (remembered) {
            QVERIFY(peer->publish(topic, "{}", 1));
            QTRY_VERIFY(first->settled());
            QCOMPARE(first->resolved, 1);
        } else {
            QTRY_VERIFY(first->settled());
            QCOMPARE(first->value, QJsonValue("Timeout"));
        }
        QVERIFY(settle(client));
        QVERIFY(peer->publish(topic, R"({"again": true})", 1));
        QTRY_COMPARE(received.size(), remembered ? 2 : 1);
        if (later) {
            QTRY_VERIFY(later->settled());
            QCOMPARE(later->value, QJsonValue(object(R"({"again": true})")));
        }
    }

    void tenThousandCallsLeaveNothingBehind()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\ndefault.critical=false"));
        const auto restoreLogging = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        QVERIFY(peer->serve(Operation, [](const QString &id, const QByteArray &) {
            return id.toInt() % 2 == 0 ? ServicePeer::Reply::answer(R"({"completed": true})")
                                       : ServicePeer::Reply::silence();
        }));
        MqttClient client;
        QVERIFY(connectClient(client));

        const int calls = 10000;
        const int batch = 1000;
        int resolved = 0;
        int timedOut = 0;
        for (int first = 1; first <= calls; first += batch) {
            QList<std::shared_ptr<Outcome>> outcomes;
            // Answered calls get time enough; the silent ones time out soon.
            for (int id = first; id < first + batch; ++id) {
                const int msec = id % 2 == 0 ? 5000 : 100;
                outcomes.append(watch(client.executeRpc(Operation, QString::number(id), QJsonObject(), msec)));
            }
            QVERIFY2(waitUntil([&] {
                         return std::all_of(outcomes.cbegin(), outcomes.cend(), [](const auto &o) { return o->settled(); });
                     }, 10000),
                     qPrintable(QStringLiteral("calls from %1 on never settled").arg(first)));
            for (const auto &outcome : qAsConst(outcomes)) {
                resolved += outcome->resolved;
                timedOut += outcome->value == QJsonValue("Timeout") ? 1 : 0;
            }
        }
        QCOMPARE(resolved, calls / 2);
        QCOMPARE(timedOut, calls / 2);

        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(client.pendingWaits(), 0);
        QCOMPARE(client.connection()->subscriptions().size(), 0);
        QCOMPARE(client.connection()->findChildren<MqttSubscription *>().size(), 0);

        // Nothing is left subscribed at the broker either.
        QSignalSpy received(&client, &MqttClient::received);
        QVERIFY(peer->publish(Operation + QStringLiteral("/response/1"), "{}", 1));
        QVERIFY(peer->publish(Operation + QStringLiteral("/response/2"), "{}", 1));
        QTest::qWait(200);
        QVERIFY(received.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_MqttRpc)
#include "tst_MqttRpc.moc"
