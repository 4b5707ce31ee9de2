#include "ChildProcess.h"
#include "ServicePeer.h"
#include "WaitUntil.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// A whole fleet on this machine, as the demo runs it: a central broker, three
// terminals each with its own local broker bridged to it, the real program
// and the device simulator. Through the central broker only, the console
// sees them all, configures them, and nothing is lost or taken twice when
// a local broker and then the central one are restarted.
class tst_Fleet : public QObject {
    Q_OBJECT

    static constexpr int Terminals = 3;
    // Generous: three programs start on a loaded machine of two cores.
    static constexpr int StartMs = 120000;
    static constexpr int StepMs = 60000;

    QTemporaryDir dir;
    ChildProcess demo;
    QString output;
    quint16 centralPort = 0;

    static QString id(int i) { return QStringLiteral("FLEET-%1").arg(i, 4, 10, QLatin1Char('0')); }
    QString terminalFile(int i, const QString& name) const { return dir.filePath("run/" + id(i) + "/" + name); }
    // Sends a command line to the demo; waits for a line of its answer.
    bool command(const QString& line, const QString& answer, int msec = StepMs);
    bool waitForOutput(const QString& text, int msec);

    struct Run {
        int status = -1;
        QString out;
    };
    Run console(const QStringList& arguments);
    // "<id> <verdict>" of each terminal the console reported on.
    static QStringList verdicts(const QString& out);
    int displayOffMinHeld(int i) const;
    int changeSetsReceived(int i) const;

private slots:
    void initTestCase();
    void cleanupTestCase();

    void consoleSeesEveryTerminal();
    void changeSetReachesAllAndIsRefusedWhereTheValueIsBad();
    void restartsOfALocalAndOfTheCentralBrokerLoseNothingAndRepeatNothing();
};

bool tst_Fleet::waitForOutput(const QString& text, int msec)
{
    return waitUntil(
        [&] {
            output += QString::fromUtf8(demo.readAllStandardOutput());
            return output.contains(text) || demo.state() == QProcess::NotRunning;
        },
        msec)
        && output.contains(text);
}

bool tst_Fleet::command(const QString& line, const QString& answer, int msec)
{
    output.clear();
    demo.write((line + "\n").toUtf8());
    return waitForOutput(answer, msec);
}

void tst_Fleet::initTestCase()
{
    QVERIFY(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FLEET_NO_BUILD", "1");
    env.insert("BUILD_DIR", BUILD_DIR);
    env.insert("RUN_DIR", dir.filePath("run"));
    env.insert("FLEET_WAIT_SECONDS", QString::number(StartMs / 1000));
    demo.setProcessEnvironment(env);
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.start("bash", { FLEET_DEMO_SCRIPT, QString::number(Terminals) });
    QVERIFY(demo.waitForStarted());
    QVERIFY2(waitForOutput("fleet: central port ", StartMs + 10000), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("fleet: all %1 terminals up").arg(Terminals)), qPrintable(output));
    const QRegularExpressionMatch port = QRegularExpression("central port (\\d+)").match(output);
    QVERIFY2(port.hasMatch(), qPrintable(output));
    centralPort = quint16(port.captured(1).toUInt());
}

void tst_Fleet::cleanupTestCase()
{
    if (demo.state() == QProcess::NotRunning)
        return;
    demo.write("quit\n");
    demo.closeWriteChannel();
    if (!demo.waitForFinished(30000)) {
        demo.terminate();
        demo.waitForFinished(30000);
    }
}

tst_Fleet::Run tst_Fleet::console(const QStringList& arguments)
{
    QProcess process;
    process.start(FLEET_PROGRAM, QStringList { "-P", QString::number(centralPort), "-t", "20" } + arguments);
    Run run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return run;
}

QStringList tst_Fleet::verdicts(const QString& out)
{
    QStringList seen;
    for (const QString& line : out.split('\n')) {
        if (line.startsWith("FLEET-"))
            seen << line.split(' ', Qt::SkipEmptyParts).join(' ');
    }
    return seen;
}

int tst_Fleet::displayOffMinHeld(int i) const
{
    return QSettings(terminalFile(i, "gui.conf"), QSettings::IniFormat).value("gui/displayOffMin", -1).toInt();
}

int tst_Fleet::changeSetsReceived(int i) const
{
    QFile log(terminalFile(i, "ui.log"));
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    return log.readAll().count("Message received : quvo/ui/config/set");
}

void tst_Fleet::consoleSeesEveryTerminal()
{
    const Run run = console({ "list" });
    QVERIFY2(run.status == 0, qPrintable(run.out));
    // The simulator plays validation service 1.8.3.
    QCOMPARE(verdicts(run.out), (QStringList { id(1) + " up 0.0.0 1.8.3 entry no -", id(2) + " up 0.0.0 1.8.3 exit no -",
                                               id(3) + " up 0.0.0 1.8.3 entry no -" }));

    const Run show = console({ "show", id(2) });
    QVERIFY2(show.status == 0, qPrintable(show.out));
    QVERIFY2(show.out.contains(QRegularExpression("\\ngui/isEntryGate +false\\n")), qPrintable(show.out));
    QVERIFY2(show.out.contains(QRegularExpression("\\ngui/settingsPin +\\*{8}\\n")), qPrintable(show.out));
    QVERIFY2(!show.out.contains("8264"), "the maintenance PIN crossed the bridge");
}

void tst_Fleet::changeSetReachesAllAndIsRefusedWhereTheValueIsBad()
{
    // What crosses to the central broker: the terminals' own topics, nothing of their devices.
    ServicePeer central(centralPort, "watcher");
    QVERIFY(central.connectToBroker());
    QVERIFY(central.subscribe("#"));

    Run run = console({ "apply", R"({"gui": {"displayOffMin": 7}})", "--all" });
    QVERIFY2(run.status == 0, qPrintable(run.out));
    QCOMPARE(verdicts(run.out), (QStringList { id(1) + " applied", id(2) + " applied", id(3) + " applied" }));
    for (int i = 1; i <= Terminals; ++i)
        QCOMPARE(displayOffMinHeld(i), 7);

    run = console({ "apply", R"({"gui": {"displayOffMin": 99999}})", id(2) });
    QCOMPARE(run.status, 1);
    QCOMPARE(verdicts(run.out), (QStringList { id(2) + " refused: gui/displayOffMin (not between 0 and 1440)" }));
    run = console({ "apply", R"({"gui": {"displayOffMin": 8}})", id(1) + "," + id(3) });
    QVERIFY2(run.status == 0, qPrintable(run.out));
    QCOMPARE(displayOffMinHeld(1), 8);
    QCOMPARE(displayOffMinHeld(2), 7);
    QCOMPARE(displayOffMinHeld(3), 8);

    static const QRegularExpression own("^fleet/FLEET-\\d{4}/(bridge|ui/(info|status|config|config/error|event)"
                                        "|ui/(info|status|config)/get|ui/config/set)$");
    // The console ran as a process of its own: what the watcher was sent is still to be read.
    QVERIFY(central.waitForMessages("fleet/" + id(1) + "/ui/config", 3));
    for (const ServicePeer::Message& message : central.messages()) {
        if (message.topic.startsWith("novk-fleet-console/"))
            continue;  // the console's own, on the central broker
        QVERIFY2(own.match(message.topic).hasMatch(), qPrintable("crossed the bridge: " + message.topic));
    }
}

void tst_Fleet::restartsOfALocalAndOfTheCentralBrokerLoseNothingAndRepeatNothing()
{
    const QString allUp = QStringLiteral("fleet: all %1 terminals up").arg(Terminals);
    // The terminal behind the stopped broker is gone, and back, when it says
    // so itself (its will, its status), not when the bridge alone is.
    ServicePeer central(centralPort, "status-watcher");
    const QString status = "fleet/" + id(2) + "/ui/status";
    QVERIFY(central.connectToBroker());
    QVERIFY(central.subscribe(status, 1));
    QVERIFY(central.waitForMessages(status));
    const auto lastStatus = [&](const QByteArray& service) {
        return waitUntil([&] {
            const QList<ServicePeer::Message> seen = central.messagesOn(status);
            return !seen.isEmpty() && seen.last().payload.contains("\"service\": " + service);
        }, StepMs);
    };
    central.clear();
    QVERIFY2(command("stop-local 2", "fleet: local broker 2 stopped"), qPrintable(output));
    QVERIFY2(lastStatus("false"), "the central broker did not learn that the terminal went away");

    // Nothing is sent where it could not be taken, and the console says so.
    Run run = console({ "apply", R"({"gui": {"displayOffMin": 9}})", "--all" });
    QCOMPARE(run.status, 1);
    QCOMPARE(verdicts(run.out), (QStringList { id(1) + " applied", id(2) + " not sent: down", id(3) + " applied" }));

    QVERIFY2(command("start-local 2", "fleet: local broker 2 started"), qPrintable(output));
    QVERIFY2(lastStatus("true"), "the terminal's status did not come back through its broker");
    QVERIFY2(command("wait-up", allUp), qPrintable(output));
    run = console({ "apply", R"({"gui": {"displayOffMin": 10}})", "--all" });
    QVERIFY2(run.status == 0, qPrintable(run.out));

    QVERIFY2(command("restart-central", "fleet: central broker restarted"), qPrintable(output));
    QVERIFY2(command("wait-up", allUp), qPrintable(output));
    run = console({ "apply", R"({"gui": {"displayOffMin": 11}})", "--all" });
    QVERIFY2(run.status == 0, qPrintable(run.out));
    QCOMPARE(verdicts(run.out), (QStringList { id(1) + " applied", id(2) + " applied", id(3) + " applied" }));

    // Every change set sent reached its terminal exactly once.
    const int sent[] = { 5, 4, 5 };
    for (int i = 1; i <= Terminals; ++i) {
        QCOMPARE(displayOffMinHeld(i), 11);
        QCOMPARE(changeSetsReceived(i), sent[i - 1]);
    }
}

QTEST_GUILESS_MAIN(tst_Fleet)
#include "tst_Fleet.moc"
