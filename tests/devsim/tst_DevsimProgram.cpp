/*
 * Starts the built simulator program as a child process against a MqttBroker started once for the
 * whole class. ServicePeer clients watch it, subscribing, publishing and waiting for messages as
 * the terminal would. Program owns the QProcess, collects its standard output for waitForOutput
 * and kills a process still running on destruction. fastArguments points the program at the
 * broker's port and shortens its timings, and call builds the request and response topics from an
 * operation and an id. All tests share one broker, so retained states from one test are still
 * there in the next.
 */
#include "MqttBroker.h"
#include "ServicePeer.h"

#include <QtTest>

#include <csignal>

// The simulator program against a real broker, seen from the terminal's
// side: retained states, request/response calls, the control topic, the
// console on standard input, and its last words when it is stopped.
class tst_DevsimProgram : public QObject {
    Q_OBJECT

    MqttBroker m_broker;

    struct Program {
        QProcess process;
        QByteArray output;
        // Kills rather than terminates, so a test that stops midway does not leave the program
        // running, then waits up to 2 s for it to end.
        ~Program()
        {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(2000);
            }
        }
        bool start(const QStringList& args)
        {
            // Output is collected as it arrives, so waitForOutput can search everything printed so
            // far.
            QObject::connect(&process, &QProcess::readyReadStandardOutput,
                             [this] { output += process.readAllStandardOutput(); });
            // Separate channels keep standard error apart, so the startup check and the loopback
            // check can read it on its own.
            process.setProcessChannelMode(QProcess::SeparateChannels);
            process.start(DEVSIM_PROGRAM, args);
            return process.waitForStarted(5000);
        }
        bool waitForOutput(const QByteArray& text, int msec = 5000)
        {
            return QTest::qWaitFor([&] { return output.contains(text); }, msec);
        }
    };

    QStringList fastArguments() const
    {
        // Timing arguments are in seconds, for example a 0.3 s take delay and 0.05 s for motion
        // and detection.
        return {"--port", QString::number(m_broker.port()), "--take-delay", "0.3", "--motion", "0.05",
                "--detect", "0.05", "--update-step", "0.01", "--update-check", "0.05"};
    }

    static QJsonObject object(const ServicePeer::Message& m) { return QJsonDocument::fromJson(m.payload).object(); }

    static QJsonObject lastOn(const ServicePeer& peer, const QString& topic)
    {
        const QList<ServicePeer::Message> on = peer.messagesOn(topic);
        return on.isEmpty() ? QJsonObject() : object(on.last());
    }

    // A call as the terminal makes it: request on ".../request/N", answer on ".../response/N".
    static QJsonObject call(ServicePeer& peer, const QString& operation, int id, const QJsonObject& request = {})
    {
        // Failures come back as marker objects without completed. Within a test, ids differ per
        // operation, so each response topic is new; the two ejects use 2 and then 3.
        const QString n = QString::number(id);
        if (!peer.publish(operation + "/request/" + n, QJsonDocument(request).toJson(QJsonDocument::Compact), 1))
            return QJsonObject{{"unsent", true}};
        if (!peer.waitForMessages(operation + "/response/" + n, 1, 5000))
            return QJsonObject{{"unanswered", true}};
        return lastOn(peer, operation + "/response/" + n);
    }

private slots:
    void initTestCase()
    {
        // Started once before any test; its log is shown if it fails.
        QVERIFY2(m_broker.start(), qPrintable(m_broker.log()));
    }

    void servesTheTerminalAndStopsCleanly()
    {
        ServicePeer ui(m_broker.port());
        QVERIFY(ui.connectToBroker());
        QVERIFY(ui.subscribe("quvo/#", 1));

        Program sim;
        QVERIFY(sim.start(fastArguments()));
        // Standard error is shown if the program does not report its service up within 5 s.
        QVERIFY2(QTest::qWaitFor([&] { return lastOn(ui, "quvo/devsim/status").value("service").toBool(); }, 5000),
                 qPrintable(sim.process.readAllStandardError()));
        QVERIFY(ui.waitForMessages("quvo/dispenser/status"));
        QVERIFY(ui.waitForMessages("quvo/board/status"));

        // A card moves from the stack onto the reader, which finds it.
        QVERIFY(call(ui, "quvo/dispenser/issue", 1).value("completed").toBool());
        QVERIFY(lastOn(ui, "quvo/dispenser/status").value("device").toObject().value("cardInRfid").toBool());
        QVERIFY(call(ui, "quvo/rfid/enable", 1, {{"autoread", false}}).value("completed").toBool());
        QVERIFY(ui.waitForMessages("quvo/rfid/card/found"));
        QVERIFY(call(ui, "quvo/rfid/disable", 2).value("completed").toBool());

        // Scenario through the control topic: a jam refuses the eject...
        QVERIFY(ui.publish("quvo/devsim/command", "dispenser jam", 1));
        QVERIFY(ui.waitForMessages("quvo/devsim/command/reply"));
        QVERIFY(lastOn(ui, "quvo/devsim/command/reply").value("ok").toBool());
        const QJsonObject refused = call(ui, "quvo/dispenser/eject", 2);
        QCOMPARE(refused.value("completed").toBool(true), false);
        // The jammed eject is refused with error code 2.
        QCOMPARE(refused.value("error").toObject().value("code").toInt(), 2);

        // ...until it is cleared on the console.
        sim.process.write("dispenser clear\n");
        QVERIFY2(sim.waitForOutput("dispenser jam cleared"), sim.output.constData());
        QVERIFY(call(ui, "quvo/dispenser/eject", 3).value("completed").toBool());
        QVERIFY2(ui.waitForMessages("quvo/dispenser/card/removed"), "the driver takes the ejected card");

        // The terminal's refresh requests are answered.
        ui.clear();
        QVERIFY(ui.publish("quvo/board/status/get", "{}", 1));
        QVERIFY(ui.waitForMessages("quvo/board/status"));

        // Termination must still end in a normal exit with code 0, after the program has published
        // its offline states.
        sim.process.terminate();
        QVERIFY(sim.process.waitForFinished(5000));
        QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process.exitCode(), 0);

        // A terminal that connects later learns that the services are down.
        ServicePeer late(m_broker.port());
        QVERIFY(late.connectToBroker());
        QVERIFY(late.subscribe("quvo/+/status", 1));
        QVERIFY(late.waitForMessages("quvo/dispenser/status"));
        QCOMPARE(lastOn(late, "quvo/dispenser/status"), QJsonObject({{"service", false}}));
        QVERIFY(late.waitForMessages("quvo/devsim/status"));
        QCOMPARE(lastOn(late, "quvo/devsim/status"), QJsonObject({{"service", false}}));
    }

    void updateBecomesAvailableAndInstalls()
    {
        ServicePeer ui(m_broker.port());
        QVERIFY(ui.connectToBroker());
        QVERIFY(ui.subscribe("quvo/device/#", 1));
        QVERIFY(ui.subscribe("quvo/devsim/#", 1));
        Program sim;
        // --no-console runs the program without reading commands from standard input.
        QVERIFY(sim.start(fastArguments() + QStringList{"--no-console"}));
        // The previous run left its states retained: wait for this one.
        QVERIFY(QTest::qWaitFor([&] { return lastOn(ui, "quvo/devsim/status").value("service").toBool(); }, 5000));

        // The control topic also takes a JSON object with a command field.
        QVERIFY(ui.publish("quvo/devsim/command", R"({"command": "update available 9.9.9"})", 1));
        QVERIFY(ui.waitForMessages("quvo/devsim/command/reply"));
        QVERIFY(ui.publish("quvo/device/software/check", QByteArray(), 0));
        QVERIFY(ui.waitForMessages("quvo/device/update/software/status"));
        QCOMPARE(lastOn(ui, "quvo/device/update/software/status").value("pending").toString(), QString("9.9.9"));

        QVERIFY(ui.publish("quvo/device/update/software/install", QByteArray(), 0));
        QVERIFY(QTest::qWaitFor([&] {
            return lastOn(ui, "quvo/device/status").value("update").toObject().value("software").toObject().value("current")
                   == "9.9.9";
        }, 5000));
        QVERIFY(ui.messagesOn("quvo/device/update/software/progress").size() > 2);
    }

    void refusesABrokerOffThisMachine()
    {
        Program sim;
        // A broker host off this machine makes the program exit with code 1 and mention loopback
        // on standard error.
        QVERIFY(sim.start({"--host", "broker.example.invalid"}));
        QVERIFY(sim.process.waitForFinished(5000));
        QCOMPARE(sim.process.exitCode(), 1);
        QVERIFY(sim.process.readAllStandardError().contains("loopback"));
    }
};

QTEST_GUILESS_MAIN(tst_DevsimProgram)
#include "tst_DevsimProgram.moc"
