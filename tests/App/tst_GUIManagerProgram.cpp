#include "MqttBroker.h"
#include "ServicePeer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// The real program on the test broker: what other services see of it while it
// runs, when it dies and when it is stopped.
class tst_GUIManagerProgram : public QObject {
    Q_OBJECT

    MqttBroker broker;
    QTemporaryDir dir;
    QString program;
    QString configFile;

private slots:
    void initTestCase();

    void runningProgramAnswersAndLeavesItsWill();
    void terminationEndsWithStatusZero_data();
    void terminationEndsWithStatusZero();
    void withoutOpenGLTheScreensAreDrawnInSoftware();

private:
    // The status the broker keeps for a later subscriber (empty if none).
    ServicePeer::Message keptStatus();
    bool launch(QProcess& process);
};

namespace {

QJsonObject json(const ServicePeer::Message& message)
{
    return QJsonDocument::fromJson(message.payload).object();
}

} // namespace

void tst_GUIManagerProgram::initTestCase()
{
    QVERIFY2(broker.start(), qPrintable(broker.log()));
    program = QCoreApplication::applicationDirPath() + "/../NOVKTerminalUI";
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable("program not built: " + program));

    configFile = dir.filePath("gui.conf");
    QSettings settings(configFile, QSettings::defaultFormat());
    settings.setValue("gui/deviceId", dir.filePath("serialnumber"));
    settings.setValue("gui/locale", "en_US");
    settings.setValue("log/syslog", false);
    settings.sync();
    QFile serial(dir.filePath("serialnumber"));
    QVERIFY(serial.open(QIODevice::WriteOnly) && serial.write("NOVK-0001\n") > 0);
}

bool tst_GUIManagerProgram::launch(QProcess& process)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QT_QUICK_BACKEND", "software");
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir.path());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, { "-H", broker.host(), "-P", QString::number(broker.port()), "-f", configFile });
    return process.waitForStarted();
}

void tst_GUIManagerProgram::runningProgramAnswersAndLeavesItsWill()
{
    ServicePeer watcher(broker.port(), "watcher");
    QVERIFY(watcher.connectToBroker());
    QVERIFY(watcher.subscribe("quvo/ui/#"));
    QProcess process;
    QVERIFY(launch(process));

    QVERIFY2(watcher.waitForMessages("quvo/ui/config", 1, 20000), "the program did not publish its configuration");
    QCOMPARE(watcher.messagesOn("quvo/ui/info").size(), 1);
    QCOMPARE(json(watcher.messagesOn("quvo/ui/info").first()), (QJsonObject { { "version", "0.0.0" }, { "deviceId", "NOVK-0001" } }));
    QCOMPARE(watcher.messagesOn("quvo/ui/status").size(), 1);
    QCOMPARE(json(watcher.messagesOn("quvo/ui/status").first()), (QJsonObject { { "service", true }, { "technician", false } }));
    QCOMPARE(json(watcher.messagesOn("quvo/ui/config").first()).value("mqtt").toObject().value("base").toString(),
             QString("quvo/ui"));

    watcher.clear();
    QVERIFY(watcher.publish("quvo/ui/status/get", QByteArray()));
    // The answer to a later request proves that no second status is on its way.
    QVERIFY(watcher.publish("quvo/ui/info/get", "{}"));
    QVERIFY(watcher.waitForMessages("quvo/ui/info"));
    QCOMPARE(watcher.messagesOn("quvo/ui/status").size(), 1);

    watcher.clear();
    ::kill(pid_t(process.processId()), SIGKILL);
    QVERIFY(process.waitForFinished());

    QVERIFY2(watcher.waitForMessages("quvo/ui/status"), "the broker did not publish the program's will");
    QCOMPARE(watcher.messagesOn("quvo/ui/status").first().payload, QByteArray(R"({"service": false})"));
    ServicePeer later(broker.port(), "later");
    QVERIFY(later.connectToBroker());
    QVERIFY(later.subscribe("quvo/ui/status"));
    QVERIFY(later.waitForMessages("quvo/ui/status"));
    const ServicePeer::Message retained = later.messagesOn("quvo/ui/status").first();
    QVERIFY2(retained.retain, "the will must stay retained for later subscribers");
    QCOMPARE(retained.payload, QByteArray(R"({"service": false})"));
}

void tst_GUIManagerProgram::terminationEndsWithStatusZero_data()
{
    QTest::addColumn<int>("signum");
    QTest::newRow("service stop") << int(SIGTERM);
    QTest::newRow("Ctrl+C") << int(SIGINT);
}

// A clean stop says goodbye: the broker keeps "gone" for whoever looks later,
// where it kept "running" while the program ran.
void tst_GUIManagerProgram::terminationEndsWithStatusZero()
{
    QFETCH(int, signum);
    ServicePeer watcher(broker.port(), "watcher");
    QVERIFY(watcher.connectToBroker());
    QVERIFY(watcher.subscribe("quvo/ui/info"));
    QProcess process;
    QVERIFY(launch(process));
    QVERIFY2(watcher.waitForMessages("quvo/ui/info", 1, 20000), "the program did not connect");
    QCOMPARE(json(keptStatus()).value("service"), QJsonValue(true));

    ::kill(pid_t(process.processId()), signum);

    QVERIFY2(process.waitForFinished(10000), "the program did not end on the signal");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(keptStatus().payload, QByteArray(R"({"service": false})"));
}

ServicePeer::Message tst_GUIManagerProgram::keptStatus()
{
    ServicePeer later(broker.port(), "later");
    if (!later.connectToBroker() || !later.subscribe("quvo/ui/status") || !later.waitForMessages("quvo/ui/status"))
        return {};
    const ServicePeer::Message kept = later.messagesOn("quvo/ui/status").first();
    return kept.retain ? kept : ServicePeer::Message();
}

void tst_GUIManagerProgram::withoutOpenGLTheScreensAreDrawnInSoftware()
{
    ServicePeer watcher(broker.port(), "watcher");
    QVERIFY(watcher.connectToBroker());
    QVERIFY(watcher.subscribe("quvo/ui/info"));
    QProcess process;
    // The offscreen platform has no OpenGL, and no renderer is chosen for the program.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("QT_QUICK_BACKEND");
    environment.remove("QMLSCENE_DEVICE");
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, { "-H", broker.host(), "-P", QString::number(broker.port()), "-f", configFile });
    QVERIFY(process.waitForStarted());

    QByteArray output;
    connect(&process, &QProcess::readyRead, &process, [&] { output += process.readAll(); });
    QVERIFY2(watcher.waitForMessages("quvo/ui/info", 1, 20000), "the program did not come up");
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY2(process.waitForFinished(10000), "the program did not end on SIGTERM");
    output += process.readAll();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(output.contains("WARN: No OpenGL context can be created, using the software renderer"), output.constData());
}

QTEST_GUILESS_MAIN(tst_GUIManagerProgram)
#include "tst_GUIManagerProgram.moc"
