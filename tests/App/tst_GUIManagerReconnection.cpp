#include "ControllerBench.h"
#include "MqttBroker.h"
#include "MqttTransport.h"
#include "ScriptedBroker.h"

#include <QSet>
#include <QSignalSpy>
#include <QtTest>

// The controller's proxies across broker connections, with device services
// that answer every refresh request at once and keep nothing at the broker,
// as real services may.
class tst_GUIManagerReconnection : public QObject {
    Q_OBJECT

    MqttBroker broker;

private slots:
    void initTestCase()
    {
        ControllerBench::prepareProgram();
        QVERIFY2(broker.start(), qPrintable(broker.log()));
    }

    void everyProxysStateArrivesAfterEachReconnection()
    {
        ControllerBench bench(broker.port());
        bool ignition = true;
        // Every request for a state is answered at once on the state topic, not retained.
        QSet<QString> asked;
        QObject services;
        QObject::connect(&bench.services().connection(), &manager::MqttConnection::messageReceived, &services,
                         [&](const manager::MqttMessage& message) {
                             if (!message.topic.endsWith("/get"))
                                 return;
                             const QString state = message.topic.chopped(4);
                             asked.insert(state);
                             QJsonObject body { { "service", true } };
                             if (state == bench.topic("board/status"))
                                 body.insert("device", QJsonObject { { "active", true }, { "ignition", ignition } });
                             bench.services().connection().publish(state, QJsonDocument(body).toJson(QJsonDocument::Compact));
                         });
        QSet<QString> answered;
        QObject counting;
        QVERIFY(bench.start());
        QObject::connect(&bench.manager().mqtt(), &manager::MqttClient::received, &counting,
                         [&](const QByteArray&, const QByteArray& from) { answered.insert(QString::fromUtf8(from)); });
        QSignalSpy connected(&bench.manager().mqtt(), &manager::MqttClient::connected);
        QVERIFY2(waitUntil([&] { return bench.manager().board().ignition(); }), "the first answer was lost");

        for (int round = 1; round <= 2; ++round) {
            asked.clear();
            answered.clear();
            // The ignition changes while the program is off the broker.
            ignition = !ignition;
            bench.manager().mqtt().connection()->transport()->close();
            QVERIFY(waitUntil([&] { return connected.size() == round; }, 15000));
            QVERIFY2(waitUntil([&] { return !asked.isEmpty() && (asked - answered).isEmpty(); }),
                     qPrintable(QStringLiteral("round %1, answers lost: %2").arg(round).arg(QStringList((asked - answered).values()).join(", "))));
            QVERIFY2(asked.contains(bench.topic("board/status")), "the board's status was not asked for");
            QVERIFY2(waitUntil([&] { return bench.manager().board().ignition() == ignition; }),
                     qPrintable(QStringLiteral("round %1: the ignition change made during the outage was missed").arg(round)));
        }
    }

    // The ordering behind it, shown on a broker that grants one subscription
    // late: no request, no publication of the controller's own, goes out
    // before every subscription is in place.
    void nothingIsAskedBeforeEverySubscriptionIsGranted()
    {
        ScriptedBroker scripted;
        ControllerBench bench(scripted.port());
        scripted.answer(bench.topic("board/status"), ScriptedBroker::Hold);
        QCoreApplication::setApplicationName(bench.topic("reconnection"));
        GUIManager manager(bench.config(), bench.options);
        // Subscribed last: once it reaches the broker, the whole replay has.
        manager.mqtt().subscribe(bench.topic("probe"));

        QVERIFY(scripted.waitForPacket(ScriptedBroker::Subscribe, bench.topic("probe")));
        const int early = scripted.indexOf(ScriptedBroker::Publish);
        QVERIFY2(early < 0, qPrintable("published before the subscriptions were granted: "
                                       + (early < 0 ? QString() : scripted.packets().at(early).topic)));
        scripted.release();
        QVERIFY(scripted.waitForPacket(ScriptedBroker::Publish, bench.topic("board/status/get")));
        QVERIFY(scripted.waitForPacket(ScriptedBroker::Publish, bench.topic("ui/status")));
    }
};

QTEST_GUILESS_MAIN(tst_GUIManagerReconnection)
#include "tst_GUIManagerReconnection.moc"
