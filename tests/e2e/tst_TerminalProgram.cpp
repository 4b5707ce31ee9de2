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
