/*
 * Runs the fleet console as a child process against one MqttBroker started by the test, whose five
 * terminals are FakeTerminal objects made once in initTestCase. Those terminals answer only while
 * the test's event loop runs, so console waits by polling instead of blocking. The terminals keep
 * state across test functions: each apply adds to a terminal's changeSets and can change its held
 * configuration, so checks compare with values read before the run. Qt Test runs the functions in
 * declared order; filter rows rely on settings that later apply rows change, and the last function
 * stops the shared broker.
 */
#include "ChildProcess.h"
#include "FakeTerminal.h"
#include "MqttBroker.h"
#include "WaitUntil.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

// The fleet console against a central broker whose terminals are played by
// the test: what the operator reads, and what reaches each terminal.
class tst_FleetConsole : public QObject {
    Q_OBJECT

    MqttBroker broker;
    // unique_ptr keeps each FakeTerminal, a QObject that cannot be copied or moved, at one address
    // as the vector grows; terminal() hands out references to them.
    std::vector<std::unique_ptr<FakeTerminal>> terminals;

    // status is -1 when the console did not end or did not exit normally. out and err are kept
    // apart because usage errors and the progress bar go to stderr.
    struct Run {
        int status = -1;
        QString out;
        QString err;
        // The line of the output that starts with the terminal's identifier, in words.
        QStringList row(const QString& id) const;
    };
    // The timeout is passed to the console as -t; the test itself waits that long plus 20 seconds.
    Run console(const QStringList& arguments, int timeoutSeconds = 3);
    FakeTerminal& terminal(const QString& id);

private slots:
    void initTestCase();

    void listShowsEveryTerminalAsTheCentralBrokerKnowsIt();
    void listTakesFilterTerms_data();
    void listTakesFilterTerms();
    void showGivesTheConfigurationWithSecretsMasked();
    void applyReportsPerTerminal_data();
    void applyReportsPerTerminal();
    void wrongCommandLinesAreRefused_data();
    void wrongCommandLinesAreRefused();
    void noCentralBrokerIsSaidPlainly();
    void lostCentralBrokerEndsTheRunWithWhatIsKnown();
};

// A (entry gate, technician in, a fault), B (exit gate), C (stopped),
// D (its bridge down), E (never answers).
void tst_FleetConsole::initTestCase()
{
    QVERIFY2(broker.start(), qPrintable(broker.log()));
    // One row per terminal: whether it answers, its running and technician flags for the status,
    // and the bridge notice payload.
    const struct {
        const char* id;
        FakeTerminal::Manner manner;
        bool running;
        bool technician;
        QByteArray bridge;
    } fleet[] = {
        { "LANE-A", FakeTerminal::Manner::Answers, true, true, "1" },
        { "LANE-B", FakeTerminal::Manner::Answers, true, false, "1" },
        { "LANE-C", FakeTerminal::Manner::Answers, false, false, "1" },
        { "LANE-D", FakeTerminal::Manner::Answers, true, false, "0" },
        { "LANE-E", FakeTerminal::Manner::Silent, true, false, "" },
    };
    for (const auto& t : fleet) {
        terminals.push_back(std::make_unique<FakeTerminal>(broker.port(), t.id, t.manner));
        QVERIFY(terminals.back()->start(t.running, t.technician, t.bridge));
    }
    // Only LANE-A carries a fault; list shows its timestamp and description in the LAST and FAULT
    // columns.
    terminal("LANE-A").info.insert("lastFault", QJsonObject { { "category", "Fault" }, { "name", "Validator fault" },
                                                              { "description", "#0005 Disconnected from OBC" },
                                                              { "timestamp", "2026-12-13T07:00:00+02:00" } });
    // Feeds the VALIDATOR column and the validator= filter; no other terminal sets it.
    terminal("LANE-A").info.insert("validatorVersion", "1.8.3");
    // QJsonObject::value returns a copy, so the gui object is changed and then inserted back. The
    // gate flag is text here, and list must still read LANE-B as an exit gate.
    QJsonObject gui = terminal("LANE-B").config.value("gui").toObject();
    gui.insert("isEntryGate", "false");  // as read from a settings file: text
    terminal("LANE-B").config.insert("gui", gui);
    // The other terminals keep the FakeTerminal version, which list shows as 1.4.2 for LANE-A.
    terminal("LANE-B").info.insert("version", "1.5.0");
}

// A linear search by id; qFatal aborts the test on an unknown id, so no caller ever gets an
// invalid reference.
FakeTerminal& tst_FleetConsole::terminal(const QString& id)
{
    for (auto& t : terminals) {
        if (t->id == id)
            return *t;
    }
    qFatal("no terminal %s", qPrintable(id));
}

// Matching the id plus a space keeps one id from matching a longer one that starts the same way.
// Splitting with SkipEmptyParts drops the column padding, and a missing line gives an empty list.
QStringList tst_FleetConsole::Run::row(const QString& id) const
{
    for (const QString& line : out.split('\n')) {
        if (line.startsWith(id + ' '))
            return line.split(' ', Qt::SkipEmptyParts);
    }
    return {};
}

tst_FleetConsole::Run tst_FleetConsole::console(const QStringList& arguments, int timeoutSeconds)
{
    ChildProcess process;
    process.start(FLEET_PROGRAM, QStringList { "-P", QString::number(broker.port()), "-t",
                                               QString::number(timeoutSeconds) } + arguments);
    Run run;
    // The terminals answer from this test's event loop.
    if (!process.waitForStarted()
        || !waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutSeconds * 1000 + 20000)) {
        process.kill();
        process.waitForFinished();
        run.err = "the console did not end";
        return run;
    }
    // A crash gives -1 instead of the exit code, which a crashed process leaves with no meaning.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void tst_FleetConsole::listShowsEveryTerminalAsTheCentralBrokerKnowsIt()
{
    const Run run = console({ "list" });
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    // The header, split into words, has eight of them; LAST and FAULT count as separate columns.
    QCOMPARE(run.out.section('\n', 0, 0).split(' ', Qt::SkipEmptyParts),
             (QStringList { "TERMINAL", "STATE", "VERSION", "VALIDATOR", "GATE", "TECHNICIAN", "LAST", "FAULT" }));
    QCOMPARE(run.row("LANE-A"), (QStringList { "LANE-A", "up", "1.4.2", "1.8.3", "entry", "yes",
                                               "2026-12-13T07:00:00+02:00", "#0005", "Disconnected", "from", "OBC" }));
    QCOMPARE(run.row("LANE-B"), (QStringList { "LANE-B", "up", "1.5.0", "-", "exit", "no", "-" }));
    // A stopped terminal shows as down, and one whose bridge notice is "0" as unreachable; both
    // have no details.
    QCOMPARE(run.row("LANE-C"), (QStringList { "LANE-C", "down", "-", "-", "-", "-", "-" }));
    QCOMPARE(run.row("LANE-D"), (QStringList { "LANE-D", "unreachable", "-", "-", "-", "-", "-" }));
    // The silent terminal is up by its status, and its technician flag comes from that status too,
    // but the fields that need an answer read "(no answer)".
    QCOMPARE(run.row("LANE-E"), (QStringList { "LANE-E", "up", "(no", "answer)", "(no", "answer)", "(no", "answer)",
                                               "no", "-" }));
    // Three up: LANE-A, LANE-B and LANE-E; LANE-C is down and LANE-D unreachable.
    QVERIFY2(run.out.contains("5 terminal(s), 3 up"), qPrintable(run.out));
}

void tst_FleetConsole::listTakesFilterTerms_data()
{
    QTest::addColumn<QStringList>("terms");
    QTest::addColumn<QStringList>("listed");

    QTest::newRow("exit gates") << QStringList { "gate=exit" } << QStringList { "LANE-B" };
    // The id term takes a bracket pattern: LANE-[AC] matches LANE-A and LANE-C.
    QTest::newRow("identifier wildcard") << QStringList { "id=LANE-[AC]" } << QStringList { "LANE-A", "LANE-C" };
    // up=false matches both down and unreachable.
    QTest::newRow("not up") << QStringList { "up=false" } << QStringList { "LANE-C", "LANE-D" };
    // Every term must hold. A setting path works as a term; 10 holds only until the apply rows
    // further down change it.
    QTest::newRow("a setting, all terms") << QStringList { "gui/displayOffMin=10", "technician=true" }
                                          << QStringList { "LANE-A" };
    QTest::newRow("validator version") << QStringList { "validator=1.8.3" } << QStringList { "LANE-A" };
    QTest::newRow("nothing") << QStringList { "version=9.9" } << QStringList {};
}

void tst_FleetConsole::listTakesFilterTerms()
{
    QFETCH(QStringList, terms);
    QFETCH(QStringList, listed);

    // Two seconds are enough for the answering terminals, and they bound how long LANE-E is waited
    // for.
    const Run run = console(QStringList { "list" } + terms, 2);
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    QStringList seen;
    for (const QString& line : run.out.split('\n')) {
        if (line.startsWith("LANE-"))
            seen << line.section(' ', 0, 0);
    }
    QCOMPARE(seen, listed);
}

void tst_FleetConsole::showGivesTheConfigurationWithSecretsMasked()
{
    // A terminal of an older version that sends a secret in clear.
    QJsonObject mqtt = terminal("LANE-B").config.value("mqtt").toObject();
    mqtt.insert("password", "hunter2");
    terminal("LANE-B").config.insert("mqtt", mqtt);

    const Run run = console({ "show", "LANE-B" });
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    // The summary takes two lines; the "-" stands for the validator that LANE-B lacks.
    QVERIFY2(run.out.startsWith("LANE-B: up\nversion 1.5.0, validator -, exit gate\n"), qPrintable(run.out));
    QCOMPARE(run.row("gui/displayOffMin"), (QStringList { "gui/displayOffMin", "10" }));
    QCOMPARE(run.row("gui/settingsPin"), (QStringList { "gui/settingsPin", "********" }));
    QCOMPARE(run.row("mqtt/password"), (QStringList { "mqtt/password", "********" }));
    QVERIFY(!run.out.contains("hunter2"));

    // An unknown id is a run-time failure with exit status 1, not a usage error with 2.
    const Run unknown = console({ "show", "LANE-Z" });
    QCOMPARE(unknown.status, 1);
    QVERIFY2(unknown.err.contains("no terminal LANE-Z on the central broker"), qPrintable(unknown.err));
}

void tst_FleetConsole::applyReportsPerTerminal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("verdicts");  // "<id> <verdict...>", in order
    QTest::addColumn<int>("status");

    QTest::newRow("two named, good value")
        << QStringList { "apply", R"({"gui": {"displayOffMin": 7}})", "LANE-A,LANE-B" }
        << QStringList { "LANE-A applied", "LANE-B applied" } << 0;
    // A refused value still reaches the terminal, and any terminal that does not apply the change
    // makes the exit status 1.
    QTest::newRow("bad value refused")
        << QStringList { "apply", R"({"gui": {"displayOffMin": "seven"}})", "LANE-A", "LANE-B" }
        << QStringList { "LANE-A refused: gui/displayOffMin (not a whole number)",
                         "LANE-B refused: gui/displayOffMin (not a whole number)" }
        << 1;
    // --progress adds the progress bar checked below; the silent terminal's verdict leaves open
    // whether the change took.
    QTest::newRow("all: the unreachable and stopped are not sent, the silent does not answer")
        << QStringList { "apply", R"({"gui": {"displayOffMin": 8}})", "--all", "--progress" }
        << QStringList { "LANE-A applied", "LANE-B applied", "LANE-C not sent: down", "LANE-D not sent: unreachable",
                         "LANE-E no answer: it may still take the change" }
        << 1;
    QTest::newRow("filter")
        << QStringList { "apply", R"({"gui": {"displayOffMin": 9}})", "--filter", "gate=entry" }
        << QStringList { "LANE-A applied" } << 0;
    QTest::newRow("unknown terminal")
        << QStringList { "apply", R"({"gui": {"displayOffMin": 9}})", "LANE-Q" }
        << QStringList { "LANE-Q not sent: no such terminal" } << 1;
}

void tst_FleetConsole::applyReportsPerTerminal()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, verdicts);
    QFETCH(int, status);

    // Counts are taken before each row because the terminals keep them across rows and functions.
    QMap<QString, int> before;
    for (const auto& t : terminals)
        before.insert(t->id, t->changeSets);

    const Run run = console(arguments, 2);
    QVERIFY2(run.status == status, qPrintable(run.out + run.err));
    QStringList seen;
    for (const QString& line : run.out.split('\n')) {
        if (line.startsWith("LANE-"))
            seen << line.split(' ', Qt::SkipEmptyParts).join(' ');
    }
    QCOMPARE(seen, verdicts);
    // Each terminal sent to got the change set once; no other got it.
    for (const auto& t : terminals) {
        // A terminal counts as sent to when its verdict names it and is not a "not sent" verdict,
        // so a refused change set counts as received once; LANE-E's count is not checked.
        const bool sent = std::any_of(verdicts.begin(), verdicts.end(), [&](const QString& v) {
            return v.startsWith(t->id + ' ') && !v.contains("not sent");
        });
        if (t->id != "LANE-E")
            QCOMPARE(t->changeSets - before.value(t->id), sent ? 1 : 0);
    }
    if (arguments.contains("--progress"))
        QVERIFY2(run.err.endsWith(QString("[%1] %2/%2\n").arg(QString(30, '#')).arg(verdicts.size())), qPrintable(run.err));
    // In every apply row, index 1 is the change set JSON; index 0 is "apply".
    const QString displayOffMin = arguments.at(1);
    for (const QString& verdict : verdicts) {
        if (verdict.endsWith(" applied")) {
            // The comparison is between QJsonValue objects, so the number 7 and the text "7" would
            // differ.
            const QJsonValue held = terminal(verdict.section(' ', 0, 0)).config.value("gui").toObject().value("displayOffMin");
            QCOMPARE(held, QJsonDocument::fromJson(displayOffMin.toUtf8()).object().value("gui").toObject().value("displayOffMin"));
        }
    }
}

void tst_FleetConsole::wrongCommandLinesAreRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("no command") << QStringList {} << "no command";
    QTest::newRow("unknown command") << QStringList { "reboot" } << "unknown command \"reboot\"";
    QTest::newRow("show without a terminal") << QStringList { "show" } << "show takes one terminal";
    QTest::newRow("change set not JSON") << QStringList { "apply", "{gui", "LANE-A" } << "the change set is not JSON";
    QTest::newRow("change set not an object") << QStringList { "apply", "[1]", "LANE-A" } << "not a JSON object";
    // Targets are given by name, by --all or by --filter; giving none, or two ways at once, gets
    // the same message.
    QTest::newRow("no targets") << QStringList { "apply", R"({"gui": {"displayOffMin": 7}})" } << "one of them";
    QTest::newRow("targets two ways") << QStringList { "apply", R"({"gui": {"displayOffMin": 7}})", "LANE-A", "--all" }
                                      << "one of them";
    QTest::newRow("filter term") << QStringList { "list", "gate" } << "filter term \"gate\" is not name=value";
}

void tst_FleetConsole::wrongCommandLinesAreRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);

    const Run run = console(arguments);
    // Every malformed command line gives exit status 2 and the usage text on stderr.
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(error), qPrintable(run.err));
    QVERIFY2(run.err.contains("Usage: novk-fleet"), qPrintable(run.err));
}

void tst_FleetConsole::noCentralBrokerIsSaidPlainly()
{
    ChildProcess process;
    // Nothing listens on the port from freePort, and with -t 1 the console must soon give exit
    // status 2 and a message on stderr, with nothing on stdout.
    process.start(FLEET_PROGRAM, { "-P", QString::number(MqttBroker::freePort()), "-t", "1", "list" });
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY2(process.readAllStandardError().contains("no central broker at 127.0.0.1:"), "no plain message");
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

// Last: it stops the shared broker.
void tst_FleetConsole::lostCentralBrokerEndsTheRunWithWhatIsKnown()
{
    // The watcher proves the change set reached the broker before the broker is stopped.
    ServicePeer watcher(broker.port(), "watcher");
    QVERIFY(watcher.connectToBroker());
    QVERIFY(watcher.subscribe("fleet/LANE-E/ui/config/set"));
    // Earlier runs asked this terminal for its configuration too.
    ServicePeer& silent = terminal("LANE-E").peer();
    // The count is taken first so that the wait below expects exactly one more request.
    const int asked = silent.messagesOn("fleet/LANE-E/ui/config/get").size();
    ChildProcess process;
    // With -t 60 the console would wait a minute for LANE-E, so ending within 20 seconds shows it
    // reacted to losing the broker.
    process.start(FLEET_PROGRAM, { "-P", QString::number(broker.port()), "-t", "60", "apply",
                                   R"({"gui": {"displayOffMin": 11}})", "LANE-E" });
    QVERIFY(process.waitForStarted());
    QVERIFY2(watcher.waitForMessages("fleet/LANE-E/ui/config/set", 1, 20000), "no change set sent");
    // The terminal holds both requests in full before the broker goes: a
    // broker that stops halfway through handing one over leaves the client
    // library with a half-received message that it never frees.
    QVERIFY2(silent.waitForMessages("fleet/LANE-E/ui/config/get", asked + 1, 20000),
             "the requests did not reach the terminal");

    broker.stop();
    QVERIFY2(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000),
             "the console waited on after it lost the broker");
    // The run ends with exit status 1, a per-terminal line naming the loss, and the summary
    // counting no terminal as applied.
    QCOMPARE(process.exitCode(), 1);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(out.contains(QRegularExpression("LANE-E +no answer: lost the central broker at 127.0.0.1:\\d+\n")),
             qPrintable(out));
    QVERIFY2(out.contains("0 of 1 terminal(s) applied the change set"), qPrintable(out));
}

QTEST_GUILESS_MAIN(tst_FleetConsole)
#include "tst_FleetConsole.moc"
