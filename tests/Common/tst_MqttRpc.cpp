#include "LogCapture.h"
#include "MqttBroker.h"
#include "MqttClient.h"
#include "MqttSubscription.h"
#include "ScriptedBroker.h"
#include "ServicePeer.h"
#include "WaitUntil.h"

#include <QElapsedTimer>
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

    void waitEndsWhenTheConnectionDrops_data()
    {
        QTest::addColumn<int>("msec");
        QTest::addColumn<bool>("reconnect"); // before the time limit runs out
        QTest::addColumn<QString>("reason");
        QTest::newRow("timed: by its time-out") << 1500 << true << "Timeout";
        QTest::newRow("without time limit: at once") << 0 << false << "Not connected";
    }

    void waitEndsWhenTheConnectionDrops()
    {
        QFETCH(int, msec);
        QFETCH(bool, reconnect);
        QFETCH(QString, reason);
        MqttClient client;
        QVERIFY(connectClient(client));
        QSignalSpy connected(&client, &MqttClient::connected);
        const QString topic = QStringLiteral("quvo/dispenser/card/removed");
        const auto outcome = watch(client.waitTopic(topic, msec));
        const auto call = watch(client.executeRpc(Operation, QStringLiteral("3"), QJsonObject(), msec));
        QVERIFY(settle(client));

        broker.stop();
        if (reconnect) {
            // The message that comes after the reconnection is not for the old wait.
            QVERIFY2(broker.restart(), qPrintable(broker.log()));
            QVERIFY(connected.wait(5000));
            ServicePeer service(broker.port());
            QVERIFY(service.connectToBroker());
            QVERIFY(service.publish(topic, "{}", 1));
        }
        QVERIFY(waitUntil([&] { return outcome->settled() && call->settled(); }, 5000));
        QCOMPARE(outcome->value, QJsonValue(reason));
        QCOMPARE(call->value, QJsonValue(reason));
        if (!reconnect)
            QVERIFY2(broker.restart(), qPrintable(broker.log()));
    }

    // Call identifiers start at 1 on every run: an answer some earlier run
    // left retained on a response topic, or an event kept by the broker, is
    // no answer to this run's call or wait.
    void retainedMessagesSettleNoCallOrWait_data()
    {
        QTest::addColumn<bool>("call");
        QTest::addColumn<bool>("serviceRunning");
        QTest::newRow("call, no service") << true << false;
        QTest::newRow("call, service answers") << true << true;
        QTest::newRow("wait, no event") << false << false;
        QTest::newRow("wait, live event") << false << true;
    }

    void retainedMessagesSettleNoCallOrWait()
    {
        QFETCH(bool, call);
        QFETCH(bool, serviceRunning);
        const QString topic = call ? Operation + QStringLiteral("/response/1") : QStringLiteral("quvo/rfid/card/found");
        QVERIFY(peer->publish(topic, R"({"stale": true})", 1, true));
        const auto cleanUp = qScopeGuard([&] { peer->publish(topic, QByteArray(), 1, true); });
        if (call && serviceRunning) {
            QVERIFY(peer->serve(Operation, [](const QString &, const QByteArray &) {
                return ServicePeer::Reply::answer(R"({"live": true})");
            }));
        }
        MqttClient client;
        QVERIFY(connectClient(client));

        const auto outcome = watch(call ? client.executeRpc(Operation, QStringLiteral("1"), QJsonObject(), 500)
                                        : client.waitTopic(topic, 500));
        if (!call && serviceRunning) {
            QVERIFY(settle(client));
            QVERIFY(peer->publish(topic, R"({"live": true})", 1));
        }
        QVERIFY(waitUntil([&] { return outcome->settled(); }));
        if (serviceRunning)
            QCOMPARE(outcome->value, QJsonValue(object(R"({"live": true})")));
        else
            QCOMPARE(outcome->value, QJsonValue("Timeout"));
    }

    // The request goes out only once the broker has granted the subscription
    // of its answer: a service that answers at once is never missed. A refused
    // subscription fails the call without asking.
    void requestFollowsTheGrantOfItsResponseSubscription_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("granted") << int(ScriptedBroker::Hold);
        QTest::newRow("refused") << int(ScriptedBroker::Refuse);
    }

    void requestFollowsTheGrantOfItsResponseSubscription()
    {
        QFETCH(int, answer);
        const QString request = Operation + QStringLiteral("/request/7");
        const QString response = Operation + QStringLiteral("/response/7");
        ScriptedBroker scripted;
        scripted.answer(response, ScriptedBroker::Answer(answer));
        LogCapture log;
        MqttClient client;
        client.setPort(scripted.port());
        QSignalSpy connected(&client, &MqttClient::connected);
        client.connect();
        QVERIFY(waitUntil([&] { return connected.size() == 1; }));

        const auto outcome = watch(client.executeRpc(Operation, QStringLiteral("7"), QJsonObject()));
        QVERIFY(scripted.waitForPacket(ScriptedBroker::Subscribe, response));
        // What the client sends later arrives later: the probe shows nothing went out before it.
        QVERIFY(client.publish("probe", QStringLiteral("probe")));
        QVERIFY(scripted.waitForPacket(ScriptedBroker::Publish, QStringLiteral("probe")));
        QCOMPARE(scripted.indexOf(ScriptedBroker::Publish, request), -1);

        if (answer == ScriptedBroker::Refuse) {
            QVERIFY(waitUntil([&] { return outcome->settled(); }));
            QCOMPARE(outcome->value, QJsonValue("Subscription failed"));
            QCOMPARE(log.count(Tag + QStringLiteral("Subscription to '%1' refused by the broker").arg(response)), 1);
            QCOMPARE(log.count(Tag + QStringLiteral("[RPC] ERROR : Subscription failed")), 1);
            QVERIFY(client.publish("later", QStringLiteral("probe/later")));
            QVERIFY(scripted.waitForPacket(ScriptedBroker::Publish, QStringLiteral("probe/later")));
            QCOMPARE(scripted.indexOf(ScriptedBroker::Publish, request), -1);
            return;
        }
        QVERIFY(!outcome->settled());
        scripted.release();
        QVERIFY(scripted.waitForPacket(ScriptedBroker::Publish, request));
        QCOMPARE(scripted.packets().at(scripted.indexOf(ScriptedBroker::Publish, request)).qos, 1);
        scripted.publish(response, R"({"completed": true})");
        QVERIFY(waitUntil([&] { return outcome->settled(); }));
        QCOMPARE(outcome->value, QJsonValue(object(R"({"completed": true})")));
    }

    // The time limits callers get when they name none: a dispenser or reader
    // call, a wait for a card event.
    void defaultTimeLimitsAreThreeSeconds()
    {
        QVERIFY(peer->serve(Operation, [](const QString &, const QByteArray &) { return ServicePeer::Reply::silence(); }));
        MqttClient client;
        QVERIFY(connectClient(client));
        QElapsedTimer elapsed;
        elapsed.start();
        const auto call = watch(client.executeRpc(Operation, QStringLiteral("1"), QJsonObject()));
        const auto wait = watch(client.waitTopic(QStringLiteral("quvo/rfid/card/found")));
        qint64 callEnded = -1;
        qint64 waitEnded = -1;
        QVERIFY(waitUntil([&] {
            if (callEnded < 0 && call->settled())
                callEnded = elapsed.elapsed();
            if (waitEnded < 0 && wait->settled())
                waitEnded = elapsed.elapsed();
            return callEnded >= 0 && waitEnded >= 0;
        }, 10000));
        QCOMPARE(call->value, QJsonValue("Timeout"));
        QCOMPARE(wait->value, QJsonValue("Timeout"));
        // A coarse timer may fire up to 5 % early (and the clock rounds).
        QVERIFY2(callEnded >= 2800, qPrintable(QStringLiteral("the call gave up after %1 ms").arg(callEnded)));
        QVERIFY2(waitEnded >= 2800, qPrintable(QStringLiteral("the wait gave up after %1 ms").arg(waitEnded)));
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
