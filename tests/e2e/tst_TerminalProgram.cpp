#include "ChildProcess.h"
#include "ProcessFigures.h"
#include "SimulatedDevices.h"
#include "WaitUntil.h"

#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// The built program as the terminal runs it: its own process against a
// broker and the device simulator, seen only from outside (its topics, the
// commands it sends, its log on standard error, the pictures it saves).
class tst_TerminalProgram : public QObject {
    Q_OBJECT

    SimulatedDevices m_devices { DEVSIM_PROGRAM };
    QTemporaryDir m_dir;
    SimulatorProcess* m_sim = nullptr;
    ServicePeer* m_observer = nullptr;
    ChildProcess m_program;
    QString m_log;
    int m_peers = 0;

    QString shotsDir() const { return m_dir.filePath("shots"); }
    QStringList shots() const { return QDir(shotsDir()).entryList({ "*.png" }, QDir::Files, QDir::Name); }
    bool logHas(const QString& text, int msec = 5000)
    {
        return waitUntil([&] { return m_log.contains(text); }, msec);
    }
    // Changes the language over the broker, as any peer may; returns once
    // the program has published its settings with it.
    bool changeLocale(const QString& locale)
    {
        const auto published = [&] {
            const auto configs = m_observer->messagesOn("quvo/ui/config");
            return !configs.isEmpty()
                && QJsonDocument::fromJson(configs.last().payload).object().value("gui").toObject().value("locale")
                == locale;
        };
        m_observer->clear();
        return m_observer->publish("quvo/ui/config/set", "{\"gui\": {\"locale\": \"" + locale.toUtf8() + "\"}}")
            && waitUntil(published);
    }
    // After a restart of the broker: empty when the program is back, else what is missing.
    // retained: the program's own topics the broker keeps.
    QString provenBack(QStringList* retained);
    bool shotOf(const QString& page, int msec = 5000)
    {
        return waitUntil([&] { return !shots().filter("-" + page + ".png").isEmpty(); }, msec);
    }

private slots:
    void initTestCase();
    void programComesOnlineAndAnnouncesItself();
    void invalidTicketIsLoggedSoundedAndPictured();
    void userSignalSavesAPictureNow();
    void languageChangesLeaveThreadsAndDescriptorsAsTheyWere();
    // The broker killed and started again 20 times, after down times short
    // and long: each time the program comes back by itself (its own retained
    // topics there again for a newcomer, a ticket played through the
    // simulator reaching it and its answer reaching the devices), and in the
    // end it holds no more descriptors and threads than before.
    void brokerRestartsLeaveTheProgramWhole();
    void terminationEndsTheProgramCleanly();
};

void tst_TerminalProgram::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_devices.start(), qPrintable(m_devices.log()));
    m_sim = m_devices.sim.get();
    m_observer = m_devices.observer.get();
    QVERIFY(SimulatedDevices::writeFile(m_dir.filePath("serialnumber"), "NOVK-E2E-0002\n"));
    QVERIFY(SimulatedDevices::writeFile(m_dir.filePath("gui.conf"), "[gui]\ndeviceId=" + m_dir.filePath("serialnumber").toUtf8()
                                                                        + "\nlocale=en_US\n\n[log]\nsyslog=false\n"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    env.insert("NOVK_SCREENSHOT_DIR", shotsDir());
    m_program.setProcessEnvironment(env);
    m_program.setWorkingDirectory(m_dir.path());
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_program, &QProcess::readyRead, this, [this] { m_log += QString::fromLocal8Bit(m_program.readAll()); });
    m_program.start(NOVK_PROGRAM, { "-H", "127.0.0.1", "-P", QString::number(m_devices.broker.port()), "-f",
                                    m_dir.filePath("gui.conf"), "-e", "-v", "3" });
    QVERIFY2(m_program.waitForStarted(), qPrintable(m_program.errorString()));
}

void tst_TerminalProgram::programComesOnlineAndAnnouncesItself()
{
    QVERIFY2(logHas("NOVKTerminal status changed : online", 10000), qPrintable(m_log.right(2000)));
    QVERIFY(m_observer->waitForMessages("quvo/ui/status"));
    QCOMPARE(QJsonDocument::fromJson(m_observer->messagesOn("quvo/ui/status").last().payload).object().value("service"),
             QJsonValue(true));
    QVERIFY(m_observer->waitForMessages("quvo/ui/info"));
    // -v 3 logs the traffic too.
    QVERIFY2(m_log.contains("[MqttClient] Subscribing to 'quvo/diz/status'"), qPrintable(m_log.left(3000)));

    QVERIFY2(shotOf("EntryGate"), qPrintable("pictures: " + shots().join(' ')));
    const QImage picture(QDir(shotsDir()).filePath(shots().filter("-EntryGate.png").first()));
    QCOMPARE(picture.size(), QSize(1024, 600));
}

void tst_TerminalProgram::invalidTicketIsLoggedSoundedAndPictured()
{
    m_observer->clear();
    QVERIFY(m_sim->run("ticket invalid 205"));

    QVERIFY(m_observer->waitForMessages("quvo/inspector/audio/play"));
    QVERIFY(m_observer->messagesOn("quvo/inspector/audio/play").first().payload.contains("Invalid.wav"));
    QVERIFY2(logHas("[GUIManager] Setting screen : Invalid"), qPrintable(m_log.right(2000)));
    QVERIFY2(shotOf("Invalid"), qPrintable("pictures: " + shots().join(' ')));
}

void tst_TerminalProgram::userSignalSavesAPictureNow()
{
    const int before = shots().size();
    ::kill(pid_t(m_program.processId()), SIGUSR1);
    QVERIFY2(waitUntil([&] { return shots().size() == before + 1; }), qPrintable("pictures: " + shots().join(' ')));
}

void tst_TerminalProgram::languageChangesLeaveThreadsAndDescriptorsAsTheyWere()
{
    const qint64 pid = m_program.processId();
    // One change each way first: what the first change makes once is made.
    QVERIFY(changeLocale("el_GR"));
    QVERIFY(changeLocale("en_US"));
    const int threads = ProcessFigures::threads(pid);
    const int descriptors = ProcessFigures::descriptors(pid);

    for (int change = 0; change < 40; ++change)
        QVERIFY2(changeLocale(change % 2 ? "en_US" : "el_GR"), qPrintable(m_log.right(2000)));

    waitUntil([&] { return ProcessFigures::threads(pid) <= threads && ProcessFigures::descriptors(pid) <= descriptors; });
    QVERIFY2(ProcessFigures::threads(pid) == threads,
             qPrintable(QString("threads: %1 before 40 language changes, %2 after").arg(threads).arg(ProcessFigures::threads(pid))));
    QVERIFY2(ProcessFigures::descriptors(pid) == descriptors,
             qPrintable(QString("descriptors: %1 before 40 language changes, %2 after")
                            .arg(descriptors)
                            .arg(ProcessFigures::descriptors(pid))));
}

QString tst_TerminalProgram::provenBack(QStringList* retained)
{
    ServicePeer peer(m_devices.broker.port(), QStringLiteral("soak_peer_%1").arg(++m_peers));
    if (!peer.connectToBroker())
        return "no connection to the restarted broker";
    if (!peer.subscribe("quvo/devsim/command/reply") || !peer.subscribe("quvo/inspector/audio/play"))
        return "no subscription on the restarted broker";

    // Both come back on their own time: ask the simulator until it answers,
    // then play tickets until the program answers one.
    bool simBack = false;
    for (int ask = 0; ask < 20 && !simBack; ++ask) {
        peer.publish("quvo/devsim/command", "state");
        simBack = peer.waitForMessages("quvo/devsim/command/reply", 1, 500);
    }
    if (!simBack)
        return "the simulator never answered: " + m_devices.log().right(1500);
    bool programBack = false;
    for (int ticket = 0; ticket < 20 && !programBack; ++ticket) {
        peer.publish("quvo/devsim/command", "ticket invalid 205");
        programBack = peer.waitForMessages("quvo/inspector/audio/play", 1, 500);
    }
    if (!programBack)
        return "tickets played by the simulator drew no sound from the program: " + m_log.right(1500);
    if (!peer.messagesOn("quvo/inspector/audio/play").first().payload.contains("Invalid.wav"))
        return "the program asked for the wrong sound: " + peer.messagesOn("quvo/inspector/audio/play").first().payload;

    // What the broker keeps of the program's own topics reaches a newcomer
    // before the echo of anything published after its subscription.
    if (!peer.subscribe("quvo/ui/#") || !peer.subscribe("soak/probe") || !peer.publish("soak/probe", "probe")
        || !peer.waitForMessages("soak/probe"))
        return "no subscription on the restarted broker";
    retained->clear();
    for (const ServicePeer::Message& message : peer.messages()) {
        if (message.retain && message.topic.startsWith("quvo/ui/"))
            *retained << message.topic;
    }
    retained->sort();
    return {};
}

void tst_TerminalProgram::brokerRestartsLeaveTheProgramWhole()
{
    // Settled once, before the first restart, so that what start-up makes
    // once (the window, its threads) is in the figures taken here.
    const qint64 pid = m_program.processId();
    QStringList retainedBefore;
    QString why = provenBack(&retainedBefore);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const int descriptorsBefore = ProcessFigures::descriptors(pid);
    const int threadsBefore = ProcessFigures::threads(pid);
    QVERIFY(descriptorsBefore > 0 && threadsBefore > 0);

    // Down times from none (the broker is back before the program notices)
    // to longer than the program's pause between attempts.
    const int downMs[] = { 0, 40, 300, 1200, 10, 700, 3500, 0, 150, 2000, 60, 450, 0, 900, 25, 1600, 250, 0, 3100, 80 };
    int round = 0;
    for (int down : downMs) {
        ++round;
        m_devices.broker.stop();
        if (down > 0)
            QTest::qWait(down); // the broker stays away this long: a pause, not a check
        QVERIFY2(m_devices.broker.restart(), qPrintable(m_devices.broker.log()));
        QStringList retained;
        why = provenBack(&retained);
        QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("restart %1 (down %2 ms): %3").arg(round).arg(down).arg(why)));
        QVERIFY2(retained == retainedBefore, qPrintable(QStringLiteral("restart %1: retained %2 instead of %3")
                                                             .arg(round)
                                                             .arg(retained.join(' '), retainedBefore.join(' '))));
    }

    // Whatever a reconnection opens or starts is closed again once it is over.
    waitUntil(
        [&] { return ProcessFigures::descriptors(pid) <= descriptorsBefore && ProcessFigures::threads(pid) <= threadsBefore; },
        10000);
    QVERIFY2(ProcessFigures::descriptors(pid) == descriptorsBefore,
             qPrintable(QStringLiteral("descriptors: %1 before 20 restarts, %2 after")
                            .arg(descriptorsBefore)
                            .arg(ProcessFigures::descriptors(pid))));
    QVERIFY2(ProcessFigures::threads(pid) == threadsBefore,
             qPrintable(QStringLiteral("threads: %1 before 20 restarts, %2 after").arg(threadsBefore).arg(ProcessFigures::threads(pid))));
    QVERIFY2(m_program.state() == QProcess::Running, qPrintable(m_log.right(2000)));

    // The observer's connection went with the first restart.
    QVERIFY(m_observer->connectToBroker());
    QVERIFY(m_observer->subscribe("quvo/#"));
}

void tst_TerminalProgram::terminationEndsTheProgramCleanly()
{
    m_observer->clear();
    m_program.terminate();
    QVERIFY(waitUntil([&] { return m_program.state() == QProcess::NotRunning; }));
    QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program.exitCode(), 0);
    // Whoever watches the UI's status learns that it is gone.
    QVERIFY2(waitUntil([&] {
                 const auto statuses = m_observer->messagesOn("quvo/ui/status");
                 return !statuses.isEmpty()
                     && !QJsonDocument::fromJson(statuses.last().payload).object().value("service").toBool(true);
             }),
             "the UI's status still says it is there");
    QVERIFY2(m_sim->stop(), qPrintable(m_devices.log()));
}

QTEST_GUILESS_MAIN(tst_TerminalProgram)
#include "tst_TerminalProgram.moc"
