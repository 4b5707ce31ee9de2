/*
 * Checks SimulatorOptions::parse, which fills the options object and returns Run, Exit or Error,
 * putting text for the user in the message. The helper puts a program name in front of the
 * arguments, as a real argument list has. Tests cover the default values, the loopback-only host
 * rule, conversion of given values, refusals that name the offending option, and --help.
 */
#include "SimulatorOptions.h"

#include <QtTest>

// The simulator starts with the terminal's default topics and a broker on
// this machine, and refuses to reach any other machine.
class tst_SimulatorOptions : public QObject {
    Q_OBJECT

    static SimulatorOptions::Outcome parse(const QStringList& args, SimulatorOptions* options,
                                           QString* message)
    {
        // The program name comes first so the given options follow it, as in the process's own
        // argument list.
        return options->parse(QStringList{"novk-devsim"} + args, message);
    }

private slots:
    void defaultsMatchTheTerminal()
    {
        SimulatorOptions options;
        QString message;
        // With no options the outcome is Run and every field keeps its default.
        QCOMPARE(parse({}, &options, &message), SimulatorOptions::Outcome::Run);
        QCOMPARE(options.host, QString("127.0.0.1"));
        QCOMPARE(options.port, quint16(1883));
        QCOMPARE(options.dizBase, QString("quvo/diz"));
        QCOMPARE(options.deviceBase, QString("quvo/device"));
        QCOMPARE(options.dispenserBase, QString("quvo/dispenser"));
        QCOMPARE(options.controlBase, QString("quvo/devsim"));
        QCOMPARE(options.takeDelayMs, 3000);
        QVERIFY(options.console);
    }

    void onlyLoopbackHostsAreAccepted_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("localhost") << "localhost" << true;
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
        // Another 127.x address is accepted, not only 127.0.0.1.
        QTest::newRow("other loopback") << "127.0.0.2" << true;
        QTest::newRow("IPv6 loopback") << "::1" << true;
        QTest::newRow("a name") << "broker.example.com" << false;
        // The any-address form is refused even though it is local to the machine.
        QTest::newRow("any address") << "0.0.0.0" << false;
        QTest::newRow("empty") << "" << false;
    }

    void onlyLoopbackHostsAreAccepted()
    {
        QFETCH(QString, host);
        QFETCH(bool, accepted);
        SimulatorOptions options;
        QString message;
        const SimulatorOptions::Outcome outcome = parse({"--host", host}, &options, &message);
        QCOMPARE(outcome == SimulatorOptions::Outcome::Run, accepted);
        if (!accepted)
            QVERIFY2(message.contains("loopback"), qPrintable(message));
    }

    void settingsAreTaken()
    {
        SimulatorOptions options;
        QString message;
        QCOMPARE(parse({"--port", "18830", "--dispenser-base", "site/dispenser", "--take-delay", "0.5",
                        "--stack", "3", "--capacity", "10", "--no-console"},
                       &options, &message),
                 SimulatorOptions::Outcome::Run);
        QCOMPARE(options.port, quint16(18830));
        QCOMPARE(options.dispenserBase, QString("site/dispenser"));
        // --take-delay is given in seconds and kept in milliseconds: 0.5 becomes 500, and the
        // default is 3000.
        QCOMPARE(options.takeDelayMs, 500);
        QCOMPARE(options.stackCount, 3);
        QCOMPARE(options.stackCapacity, 10);
        QVERIFY(!options.console);
    }

    void badValuesAreRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("mentioned");
        QTest::newRow("port zero") << QStringList{"--port", "0"} << "port";
        QTest::newRow("port not a number") << QStringList{"--port", "mqtt"} << "port";
        QTest::newRow("wildcard base") << QStringList{"--rfid-base", "quvo/#"} << "rfid-base";
        QTest::newRow("base ending in a slash") << QStringList{"--board-base", "quvo/board/"} << "board-base";
        QTest::newRow("negative delay") << QStringList{"--take-delay", "-1"} << "take-delay";
        // A stack of 6 with capacity 5 is refused, and the message names "stack" rather than
        // "capacity".
        QTest::newRow("more cards than room") << QStringList{"--capacity", "5", "--stack", "6"} << "stack";
        QTest::newRow("unknown option") << QStringList{"--colour"} << "colour";
        QTest::newRow("stray argument") << QStringList{"extra"} << "extra";
    }

    void badValuesAreRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, mentioned);
        SimulatorOptions options;
        QString message;
        QCOMPARE(parse(args, &options, &message), SimulatorOptions::Outcome::Error);
        // The message names the offending option or argument, so a user can see which one was
        // refused.
        QVERIFY2(message.contains(mentioned), qPrintable(message));
    }

    void helpEndsTheProgramWithTheOptionList()
    {
        SimulatorOptions options;
        QString message;
        // --help ends with Exit, not Error, and the message holds the option list, including
        // --take-delay.
        QCOMPARE(parse({"--help"}, &options, &message), SimulatorOptions::Outcome::Exit);
        QVERIFY(message.contains("--take-delay"));
    }
};

QTEST_GUILESS_MAIN(tst_SimulatorOptions)
#include "tst_SimulatorOptions.moc"
