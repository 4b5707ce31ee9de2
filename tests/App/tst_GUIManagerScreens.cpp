/*
 * Qt Test suite that builds a fresh ControllerBench around a GUIManager for each test and checks
 * what the manager shows and sends. All benches connect to one MqttBroker owned by the test
 * object. initTestCase starts that broker once, and cleanup restarts it after any test that
 * stopped it. A typical test sets bench options or config keys before start(), reports terminal
 * status and ignition over MQTT, then calls manager methods or delivers topics. It then checks the
 * screen, message and timers, counts signals with QSignalSpy, compares the JSON published per
 * topic after flush(), and matches log lines captured by LogCapture.
 */
#include "ControllerBench.h"
#include "Event.h"
#include "FileSizeLimit.h"
#include "LogCapture.h"
#include "MqttBroker.h"
#include "WaitUntil.h"

#include <QSignalSpy>
#include <QtTest>

// The controller's screen model: timed screens, the idle screen chosen from
// the terminal's status, display power, ignition, the maintenance entry, the
// device identifier and the language.
class tst_GUIManagerScreens : public QObject {
    Q_OBJECT

    MqttBroker broker;

private slots:
    // Runs once before any test: the program is prepared before the first bench exists, and the
    // broker must be up because every bench connects to its port.
    void initTestCase();
    // Runs after every test, so a test that stops the broker leaves a running one for the next
    // test.
    void cleanup();

    // Each slot ending in _data feeds rows to the slot of the same name without the suffix, and
    // QtTest runs that slot once per row, fetching the columns with QFETCH.
    void pageAskedForAgainGetsItsWholeTime();
    void timedScreenEndsInTheIdleScreen();
    void terminalStatusSelectsTheIdleScreen_data();
    void terminalStatusSelectsTheIdleScreen();
    void displayIsSwitchedOffOnlyOnFaultScreens_data();
    void displayIsSwitchedOffOnlyOnFaultScreens();
    void gatePageAfterAFaultKeepsTheDisplayOn();
    void ignitionOffShowsTheScreenSaverUntilIgnitionOn_data();
    void ignitionOffShowsTheScreenSaverUntilIgnitionOn();
    void boardShutdownDelayFollowsTheSetting();
    void powerRequestShowsBusyAndAsksTheInspector_data();
    void powerRequestShowsBusyAndAsksTheInspector();
    void unsentPowerRequestIsShownAsAFailure_data();
    void unsentPowerRequestIsShownAsAFailure();
    void shutdownDelayIsAtLeastFiveSeconds_data();
    void shutdownDelayIsAtLeastFiveSeconds();
    void maintenanceEntryTogglesTheLogin();
    void faultsInterruptOnlyALoginOnScreen_data();
    void faultsInterruptOnlyALoginOnScreen();
    void identifierIsTheFirstNonEmptyLine_data();
    void identifierIsTheFirstNonEmptyLine();
    void emptyIdentifierShowsTheInitPageUntilOneIsSaved();
    void unsavedIdentifierIsReportedAndNotShown_data();
    void unsavedIdentifierIsReportedAndNotShown();
    void languageSwitchesTheOneCatalogue();
    void lostBrokerShowsOutOfOrderWhileIgnitionIsOn_data();
    void lostBrokerShowsOutOfOrderWhileIgnitionIsOn();
    void loggingInAgainRestartsTheSession();
    void errorPageIsNotCarriedIntoTheNextRun();
    void waitsDefaultToTheGatesOwn();
};

namespace {

// The event log's names, newest first.
QStringList eventNames(GUIManager& manager)
{
    // Reads the log's data as a list of QObject pointers; every entry is cast to Event unchecked,
    // so the log must hold only Event objects, and the order is kept as stored.
    QStringList names;
    for (const QObject* event : manager.eventLog().data().value<QList<QObject*>>())
        names << static_cast<const Event*>(event)->name();
    return names;
}

// Returns an empty string when the file opens, otherwise the error text Qt gives for it, so a test
// can rebuild the exact log line the manager writes for an unreadable file.
QString openError(const QString& path, QIODevice::OpenMode mode)
{
    QFile file(path);
    return file.open(mode) ? QString() : file.errorString();
}

} // namespace

void tst_GUIManagerScreens::initTestCase()
{
    ControllerBench::prepareProgram();
    // The broker's own log is printed on failure, since every later test depends on it.
    QVERIFY2(broker.start(), qPrintable(broker.log()));
}

void tst_GUIManagerScreens::cleanup()
{
    // Only a stopped broker is restarted, so a test that leaves it running costs nothing here.
    if (!broker.isRunning())
        QVERIFY2(broker.restart(), qPrintable(broker.log()));
}

// Two invalid tickets 2 s apart: each shows its whole time.
void tst_GUIManagerScreens::pageAskedForAgainGetsItsWholeTime()
{
    // With 2000 ms per invalid page, the second ticket arrives when under 1000 ms remain; if the
    // timer kept running instead of restarting, under 1000 ms would still remain after the second
    // delivery.
    ControllerBench bench(broker.port());
    bench.options.invalidScreenMs = 2000;
    QVERIFY(bench.start());
    QVERIFY(bench.reportTerminal(ControllerBench::online()));
    GUIManager& manager = bench.manager();
    // A transaction whose result is false, delivered on the scanned topic, is what brings up the
    // Invalid page.
    const QJsonObject invalid { { "transaction", QJsonObject { { "result", false }, { "type", 0 } } } };

    QVERIFY(bench.deliver(bench.topic("diz/rfid/scanned"), invalid));
    QCOMPARE(manager.screen(), QString("Invalid"));
    // Waits up to 5000 ms for the first page's timer to pass its halfway point.
    QVERIFY(waitUntil([&] { return manager.screenTimer().remainingTime() < 1000; }, 5000));
    QVERIFY(bench.deliver(bench.topic("diz/rfid/scanned"), invalid));

    QCOMPARE(manager.screen(), QString("Invalid"));
    QVERIFY2(manager.screenTimer().remainingTime() > 1000, "the second ticket's page did not get its whole time");
    // The restarted page must still end on its own in the gate page, which is the idle screen for
    // an online terminal.
    QVERIFY2(waitUntil([&] { return manager.screen() == "EntryGate"; }, 5000), "the invalid page did not end");
}

void tst_GUIManagerScreens::timedScreenEndsInTheIdleScreen()
{
    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    QVERIFY(bench.reportTerminal(ControllerBench::online()));
    GUIManager& manager = bench.manager();
    // The spy is made before the timed screen so the reset emitted when the timeout ends is
    // caught.
    QSignalSpy resets(&manager, &GUIManager::resetInitialScreen);
    LogCapture log;

    // The second argument gives this page its own short timeout instead of the option-based one.
    manager.setScreen("Invalid", 30);

    // The reset signal marks the timeout's end; 2000 ms leaves ample margin over the short
    // timeout.
    QVERIFY2(resets.wait(2000), "the timed screen did not end in the gate page");
    QVERIFY(log.contains("[GUIManager] Screen timeout : Invalid"));
    QCOMPARE(manager.screen(), QString("EntryGate"));
    // After the timeout, asking for the same page must count as a change; if the manager still
    // took Invalid as shown, no screenChanged would be emitted.
    QSignalSpy changed(&manager, &GUIManager::screenChanged);
    manager.setScreen("Invalid");
    QVERIFY2(changed.count() == 1 && manager.screen() == "Invalid",
             "the page left for the gate page must show when asked for again");
}

void tst_GUIManagerScreens::terminalStatusSelectsTheIdleScreen_data()
{
    QTest::addColumn<QJsonObject>("state");
    QTest::addColumn<bool>("readersOn");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("message"); // null: not checked
    QTest::addColumn<QString>("faultMark");
    QTest::addColumn<QStringList>("commands");
    // How many times resetInitialScreen is expected, that is, how often the gate page is entered
    // for this status.
    QTest::addColumn<int>("gatePages");

    const QStringList enable { "quvo/rfid/enable", "quvo/barcode/enable" };
    const QStringList disable { "quvo/rfid/disable", "quvo/barcode/disable" };
    // Builds an online status with one flag overridden, so each row differs from online in a
    // single field.
    const auto with = [](const char* flag, bool value) { return ControllerBench::online({ { flag, value } }); };

    // Readers reported off on a healthy terminal are switched on: both enable topics, in this
    // order.
    QTest::newRow("online") << ControllerBench::online() << false << "EntryGate" << QString() << "" << enable << 1;
    // Readers already on need no command, so the expected list is empty.
    QTest::newRow("online, readers already on") << ControllerBench::online() << true << "EntryGate" << QString() << ""
                                                << QStringList() << 1;
    // A missing route takes the terminal out of service and switches both readers off, with no
    // gate page.
    QTest::newRow("out of service") << with("hasRoute", false) << true << "OutOfService" << "#0006" << "" << disable << 0;
    // While initialising the Busy screen shows and the readers are left alone.
    QTest::newRow("initialising") << with("init", true) << true << "Busy" << "Please Wait" << "" << QStringList() << 0;
    // A fault passes through "offline" back to "online": the gate page shows
    // with the fault's mark, and readers that are on stay on.
    QTest::newRow("fault, readers off") << with("hasObu", false) << false << "EntryGate" << QString() << "#0005" << enable
                                        << 1;
    QTest::newRow("fault, readers on stay on") << with("hasObu", false) << true << "EntryGate" << QString() << "#0005"
                                               << QStringList() << 1;
    // A clock fault behaves like the other faults: gate page with its own mark, readers switched
    // on if they were off.
    QTest::newRow("clock fault") << with("hasNtp", false) << false << "EntryGate" << QString() << "#0007" << enable << 1;
}

void tst_GUIManagerScreens::terminalStatusSelectsTheIdleScreen()
{
    QFETCH(QJsonObject, state);
    QFETCH(bool, readersOn);
    QFETCH(QString, screen);
    QFETCH(QString, message);
    QFETCH(QString, faultMark);
    QFETCH(QStringList, commands);
    QFETCH(int, gatePages);

    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    QVERIFY(bench.reportIgnition(true));
    // Messages from start and ignition are dropped so only what the terminal report causes is
    // compared.
    bench.services().clear();
    QSignalSpy resets(&bench.manager(), &GUIManager::resetInitialScreen);

    // The second argument tells the manager whether the readers are already on.
    QVERIFY(bench.reportTerminal(state, readersOn));

    QCOMPARE(bench.manager().screen(), screen);
    // A null message in the row means the text is not checked for that status.
    if (!message.isNull())
        QCOMPARE(bench.manager().message(), message);
    QCOMPARE(bench.manager().faultMark(), faultMark);
    QCOMPARE(resets.count(), gatePages);
    // The reader switch goes out once a burst of statuses has settled: wait
    // for it on the broker, then make sure nothing else follows.
    QVERIFY2(waitUntil([&] { return bench.readerCommandsSent().size() >= commands.size(); }),
             qPrintable("reader commands: " + bench.readerCommandsSent().join(", ")));
    // Queued events are run and the bench flushed before the exact comparison, so a late extra
    // command would show up as a mismatch.
    QCoreApplication::processEvents();
    QVERIFY(bench.flush());
    QCOMPARE(bench.readerCommandsSent(), commands);
    if (commands.contains("quvo/rfid/enable"))
        QCOMPARE(bench.publishedOn("quvo/rfid/enable").first(), (QJsonObject { { "autoread", true } }));
}

void tst_GUIManagerScreens::displayIsSwitchedOffOnlyOnFaultScreens_data()
{
    // Display-off delay in minutes; 0 turns the display timer off.
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("faultScreen");

    QTest::newRow("out of order") << 2 << "OutOfOrder";
    QTest::newRow("out of service") << 2 << "OutOfService";
    // Same fault screen with the timer disabled: no switch-off must happen.
    QTest::newRow("display timer off") << 0 << "OutOfOrder";
}

void tst_GUIManagerScreens::displayIsSwitchedOffOnlyOnFaultScreens()
{
    QFETCH(int, minutes);
    QFETCH(QString, faultScreen);

    ControllerBench bench(broker.port());
    bench.config().set("gui/displayOffMin", minutes);
    QVERIFY(bench.start());
    QVERIFY(bench.reportTerminal(ControllerBench::online()));
    GUIManager& manager = bench.manager();
    const QString powerSet = bench.topic("board/power/set");
    // The board reports the display as on, so there is something to switch off.
    QVERIFY(bench.deliver(bench.topic("board/power"), R"({"display": true})"));
    bench.services().clear();

    manager.setScreen(faultScreen);
    // The timer runs on a fault screen exactly when a delay is configured.
    QCOMPARE(manager.displayOffTimer().isActive(), minutes > 0);
    if (minutes > 0) {
        // The interval is minutes times the bench's length of a minute, so 2 minutes give twice
        // displayOffMinuteMs.
        QCOMPARE(manager.displayOffTimer().interval(), minutes * bench.options.displayOffMinuteMs);
        // The expiry must publish exactly one display-off request on the power set topic.
        QVERIFY2(bench.services().waitForMessages(powerSet), "the display was not switched off");
        QCOMPARE(bench.publishedOn(powerSet), (QList<QJsonObject> { QJsonObject { { "display", false } } }));
    }
    // The board now reports the display dark, as it would be after the switch-off.
    QVERIFY(bench.deliver(bench.topic("board/power"), R"({"display": false})"));
    bench.services().clear();

    // Leaving the fault screen: with the timer configured the display is switched back on; with it
    // off nothing is published, since it was never switched off.
    manager.setScreen("ScreenSaver");

    QVERIFY(bench.flush());
    const QList<QJsonObject> switchedOn = minutes > 0 ? QList<QJsonObject> { QJsonObject { { "display", true } } }
                                                      : QList<QJsonObject>();
    QCOMPARE(bench.publishedOn(powerSet), switchedOn);
    // Any screen other than a fault screen stops the display timer.
    QVERIFY(!manager.displayOffTimer().isActive());
}

void tst_GUIManagerScreens::gatePageAfterAFaultKeepsTheDisplayOn()
{
    ControllerBench bench(broker.port());
    bench.config().set("gui/displayOffMin", 2);
    QVERIFY(bench.start());
    // Ignition is reported without an earlier online status, so the fault status below is the
    // first terminal report.
    QVERIFY(bench.reportIgnition(true));
    // Dark after a long fault.
    QVERIFY(bench.deliver(bench.topic("board/power"), R"({"display": false})"));
    bench.services().clear();

    // A fault passes the status through "offline" back to "online": the
    // out-of-order screen, then the gate page.
    QVERIFY(bench.reportTerminal(ControllerBench::online({ { "hasObu", false } })));

    QCOMPARE(bench.manager().screen(), QString("EntryGate"));
    // The out-of-order screen on the way must not leave the display timer running once the gate
    // page is up.
    QVERIFY2(!bench.manager().displayOffTimer().isActive(), "the gate page is up: the display must not go dark");
    QVERIFY(bench.flush());
    // Exactly one display-on request, since the board last reported the display dark.
    QCOMPARE(bench.publishedOn(bench.topic("board/power/set")), (QList<QJsonObject> { QJsonObject { { "display", true } } }));
}

void tst_GUIManagerScreens::ignitionOffShowsTheScreenSaverUntilIgnitionOn_data()
{
    QTest::addColumn<bool>("session");
    QTest::addColumn<QStringList>("events"); // newest first

    // Without a session only the ignition event is logged.
    QTest::newRow("at the gate") << false << QStringList { "Ignition off" };
    // With a session the logout is logged after the ignition event, so it is newest.
    QTest::newRow("during a maintenance session") << true << QStringList { "Maintenance logout", "Ignition off" };
}

void tst_GUIManagerScreens::ignitionOffShowsTheScreenSaverUntilIgnitionOn()
{
    QFETCH(bool, session);
    QFETCH(QStringList, events);

    ControllerBench bench(broker.port());
    // 120 s delay, which sets the expected shutdown window below.
    bench.config().set("gui/shutdownDelaySec", 120);
    QVERIFY(bench.start());
    GUIManager& manager = bench.manager();
    QVERIFY(bench.reportTerminal(ControllerBench::online()));
    QVERIFY(bench.reportIgnition(true));
    if (session) {
        // Logging in with the maintenance code, then pressing the entry, leaves the Settings page
        // on screen.
        manager.settingsLoginRequest("8264");
        manager.setMaintenanceScreen();
        QCOMPARE(manager.screen(), QString("Settings"));
    }

    // The board reports the change twice: in its status and as an event.
    const auto ignitionEvent = [&](int on) {
        // The data field carries the ignition state as a number, 1 for on and 0 for off.
        return bench.deliver(bench.topic("board/event"), QJsonObject { { "name", "IgnitionChanged" }, { "data", on } });
    };
    QVERIFY(bench.reportIgnition(false));
    QVERIFY(ignitionEvent(0));

    QCOMPARE(manager.screen(), QString("ScreenSaver"));
    QVERIFY2(!manager.session().sessionActive(), "ignition off must log the technician out");
    // Milliseconds until the scheduled shutdown: 120 s is 120000 ms, and the window is 120000 ×
    // 0.95 = 114000 to 120000 × 1.05 = 126000.
    const int shutdownIn = manager.inspector().scheduledShutdownIn();
    // A coarse timer may run up to 5 % long.
    QVERIFY2(shutdownIn > 114000 && shutdownIn <= 126000, qPrintable(QString("shutdown in %1 ms").arg(shutdownIn)));
    // Only the newest entries are compared, since earlier ones come from start-up.
    QCOMPARE(eventNames(manager).mid(0, events.size()), events);

    // Counted from here so only the reset caused by ignition coming back is seen.
    QSignalSpy resets(&manager, &GUIManager::resetInitialScreen);
    QVERIFY(bench.reportIgnition(true));

    // -1 means no shutdown is pending: ignition on cancels the one scheduled.
    QCOMPARE(manager.inspector().scheduledShutdownIn(), -1);
    QCOMPARE(resets.count(), 1);
    QVERIFY(ignitionEvent(1));
    // The new ignition event must land in front of the entries checked before.
    QCOMPARE(eventNames(manager).mid(0, events.size() + 1), QStringList { "Ignition on" } + events);
}

void tst_GUIManagerScreens::boardShutdownDelayFollowsTheSetting()
{
    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    bench.services().clear();
    // The board's config topic; the manager answers on this topic plus /set.
    const QString config = bench.topic("board/config");

    // The default delay of 60 s is sent as 60 + 60 = 120, so a board reporting 30 is corrected to
    // 120, while the later report of 120 already matches and gets no answer.
    QVERIFY(bench.deliver(config, R"({"device": {"delayShutdownFor": 30}})"));
    QVERIFY(bench.deliver(config, R"({"device": {"delayShutdownFor": 120}})"));
    // 90 s is sent as 90 + 60 = 150.
    bench.manager().setShutdownDelaySec(90);
    QVERIFY(bench.flush());
    // A delay beyond what the settings allow is refused; the largest allowed
    // one still gets its extra minute.
    bench.manager().setShutdownDelaySec(std::numeric_limits<int>::max());
    bench.manager().setShutdownDelaySec(900);

    QVERIFY(bench.flush());
    const auto delay = [](int sec) { return QJsonObject { { "device", QJsonObject { { "delayShutdownFor", sec } } } }; };
    // Exactly three corrections, in order: 120 for the board's 30, 150 for the 90 s setting and
    // 960 for 900 s; the refused value adds nothing.
    QCOMPARE(bench.publishedOn(config + "/set"), (QList<QJsonObject> { delay(120), delay(150), delay(960) }));
}

void tst_GUIManagerScreens::powerRequestShowsBusyAndAsksTheInspector_data()
{
    QTest::addColumn<bool>("reboot");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("request");

    QTest::newRow("shutdown") << false << "Shutting down" << "inspector/power/shutdown/request/1";
    QTest::newRow("reboot") << true << "Rebooting" << "inspector/power/reboot/request/1";
}

void tst_GUIManagerScreens::powerRequestShowsBusyAndAsksTheInspector()
{
    QFETCH(bool, reboot);
    QFETCH(QString, message);
    QFETCH(QString, request);

    ControllerBench bench(broker.port());
    // A 300 ms power screen lets the test see it end.
    bench.options.powerScreenMs = 300;
    QVERIFY(bench.start());
    QVERIFY(bench.reportTerminal(ControllerBench::online()));
    GUIManager& manager = bench.manager();
    // Asked for from the maintenance area.
    manager.settingsLoginRequest("8264");
    QCOMPARE(manager.screen(), QString("Settings"));
    // A 10 ms delay before the inspector request keeps the wait short.
    manager.inspector().setRequestDelay(10);
    bench.services().clear();

    if (reboot)
        manager.rebootRequest();
    else
        manager.shutdownRequest();

    // The request must cover the Settings page at once, before the inspector is asked.
    QVERIFY2(manager.screen() == "Busy", "the device going down must show over the settings");
    QCOMPARE(manager.message(), message);
    QVERIFY2(bench.services().waitForMessages(bench.topic(request)), "the inspector was not asked");
    QVERIFY(bench.flush());
    // After the flush exactly one request is on the topic: the request is not repeated.
    QCOMPARE(bench.services().messagesOn(bench.topic(request)).size(), 1);
    // Still running after its time: what the states call for comes back.
    QVERIFY2(waitUntil([&] { return manager.screen() == "Settings"; }), qPrintable("shown: " + manager.screen()));
}

void tst_GUIManagerScreens::unsentPowerRequestIsShownAsAFailure_data()
{
    QTest::addColumn<bool>("reboot");
    QTest::addColumn<bool>("lostBeforeTheCall");
    QTest::addColumn<QString>("message");

    QTest::newRow("shutdown, broker lost before") << false << true
                                                  << "The terminal could not be shut down\nNot connected to the broker";
    QTest::newRow("reboot, broker lost before") << true << true
                                                << "The terminal could not be restarted\nNot connected to the broker";
    QTest::newRow("shutdown, broker lost during the delay")
        << false << false << "The terminal could not be shut down\nThe request could not be sent";
}

void tst_GUIManagerScreens::unsentPowerRequestIsShownAsAFailure()
{
    QFETCH(bool, reboot);
    QFETCH(bool, lostBeforeTheCall);
    QFETCH(QString, message);

    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    GUIManager& manager = bench.manager();
    QVERIFY(bench.reportTerminal(ControllerBench::online()));
    manager.settingsLoginRequest("8264");
    manager.setMaintenanceScreen();
    QCOMPARE(manager.screen(), QString("Settings"));
    // The 200 ms delay is the window in which the connection is cut for the last row.
    manager.inspector().setRequestDelay(200);
    QSignalSpy failures(&manager, &GUIManager::powerRequestFailed);
    QStringList screens;
    // Records every screen change, to show whether Busy was ever shown.
    connect(&manager, &GUIManager::screenChanged, &manager, [&] { screens << manager.screen(); });
    LogCapture log;

    if (lostBeforeTheCall) {
        // The connection is cut and confirmed gone before the request is made.
        manager.mqtt().disconnect();
        QVERIFY(waitUntil([&] { return !bench.connected(); }));
    }
    if (reboot)
        manager.rebootRequest();
    else
        manager.shutdownRequest();
    if (!lostBeforeTheCall) {
        QCOMPARE(manager.screen(), QString("Busy"));
        // The Busy page is already up; cutting the connection now makes the delayed send fail.
        manager.mqtt().disconnect();
    }

    QVERIFY(waitUntil([&] { return failures.count() > 0; }));
    QCOMPARE(failures.count(), 1);
    // The signal's first argument is the text shown to the technician.
    QCOMPARE(failures.first().first().toString(), message);
    QCOMPARE(manager.screen(), QString("Settings"));
    // Without a connection Busy is never shown; after a failed send the manager goes from Busy
    // back to Settings.
    QCOMPARE(screens, lostBeforeTheCall ? QStringList() : QStringList({ "Busy", "Settings" }));
    // One error line per failed request, matched by its prefix.
    QCOMPARE(log.texts("[GUIManager] ERROR: System ").size(), 1);
}

void tst_GUIManagerScreens::shutdownDelayIsAtLeastFiveSeconds_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("used");
    // Below 5 s the setting is refused and the default stays.
    QTest::newRow("negative") << -3 << 60;
    QTest::newRow("zero") << 0 << 60;
    QTest::newRow("four") << 4 << 60;
    // Five is the smallest delay accepted.
    QTest::newRow("five") << 5 << 5;
    QTest::newRow("seven") << 7 << 7;
}

void tst_GUIManagerScreens::shutdownDelayIsAtLeastFiveSeconds()
{
    QFETCH(int, setting);
    QFETCH(int, used);

    ControllerBench bench(broker.port());
    bench.config().set("gui/shutdownDelaySec", setting);
    QVERIFY(bench.start());
    QVERIFY(bench.reportTerminal(ControllerBench::online()));
    QVERIFY(bench.reportIgnition(true));
    LogCapture log;

    // Ignition off schedules the shutdown and logs the delay in use.
    QVERIFY(bench.reportIgnition(false));
    QVERIFY2(log.contains(QStringLiteral("[Inspector] Scheduling System shutdown in : %1 sec(s)").arg(used)),
             qPrintable(log.dump()));
    // A board delay of 1 differs from the one in use, so a correction is published.
    QVERIFY(bench.deliver(bench.topic("board/config"), R"({"device": {"delayShutdownFor": 1}})"));
    QVERIFY(bench.flush());
    const QList<QJsonObject> sent = bench.publishedOn(bench.topic("board/config/set"));
    QVERIFY(!sent.isEmpty());
    // The board gets the used delay plus 60, e.g. 60 + 60 = 120 for a refused setting and 7 + 60 =
    // 67 for seven.
    QCOMPARE(sent.last().value("device").toObject().value("delayShutdownFor").toInt(), used + 60);
}

void tst_GUIManagerScreens::maintenanceEntryTogglesTheLogin()
{
    ControllerBench bench(broker.port());
    // A 300 ms login page lets the timeout below be seen.
    bench.options.loginScreenMs = 300;
    QVERIFY(bench.start());
    QVERIFY(bench.reportTerminal(ControllerBench::online()));
    GUIManager& manager = bench.manager();
    QSignalSpy resets(&manager, &GUIManager::resetInitialScreen);

    manager.setMaintenanceScreen();
    // The first press opens the login page.
    QCOMPARE(manager.screen(), QString("Login"));

    manager.setMaintenanceScreen();
    // The second press goes back and emits the first reset.
    QVERIFY2(resets.count() == 1 && manager.screen() == "EntryGate", "a second press leaves the login for the gate page");

    manager.setMaintenanceScreen();
    QVERIFY2(manager.screen() == "Login", "a third press must open the login again");
    // Left alone, the login page ends in the gate page, which is the second reset.
    QVERIFY2(waitUntil([&] { return manager.screen() == "EntryGate"; }), "the login page did not time out");

    manager.setMaintenanceScreen();
    manager.settingsLoginRequest("8264");
    // Logging in from the login page opens Settings.
    QCOMPARE(manager.screen(), QString("Settings"));
    manager.setMaintenanceScreen();
    // Pressing the entry while logged in changes nothing.
    QCOMPARE(manager.screen(), QString("Settings"));
    manager.settingsLogoutRequest();
    // Logging out returns to the gate page, the third reset.
    QCOMPARE(manager.screen(), QString("EntryGate"));
    QCOMPARE(resets.count(), 3);
}

void tst_GUIManagerScreens::faultsInterruptOnlyALoginOnScreen_data()
{
    QTest::addColumn<int>("presses");
    QTest::addColumn<QString>("screen");

    QTest::newRow("login on screen") << 1 << "Login";
    // After two presses the gate page is showing, so the new status can put up its fault screen.
    QTest::newRow("login left for the gate page") << 2 << "OutOfService";
}

void tst_GUIManagerScreens::faultsInterruptOnlyALoginOnScreen()
{
    QFETCH(int, presses);
    QFETCH(QString, screen);

    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    QVERIFY(bench.reportIgnition(true));
    QVERIFY(bench.reportTerminal(ControllerBench::online()));
    for (int press = 0; press < presses; ++press)
        bench.manager().setMaintenanceScreen();

    // The route loss arrives with the login either on screen or already left.
    QVERIFY(bench.reportTerminal(ControllerBench::online({ { "hasRoute", false } })));

    QCOMPARE(bench.manager().screen(), screen);
}

void tst_GUIManagerScreens::identifierIsTheFirstNonEmptyLine_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("announced");

    // Leading empty lines are skipped, the first filled line is trimmed of spaces and tabs, and
    // later lines are ignored.
    QTest::newRow("empty lines first") << QByteArray("\n\n  NOVK-0042 \t\nNOVK-9999\n") << "NOVK-0042" << 1;
    // Carriage returns are stripped along with the line end.
    QTest::newRow("windows line ends") << QByteArray("\r\n\r\nNOVK-0042\r\n") << "NOVK-0042" << 1;
    // A last line without a line end still counts.
    QTest::newRow("no line end") << QByteArray("NOVK-0042") << "NOVK-0042" << 1;
    // A line of spaces is not empty, so it is taken and trims to an empty identifier, which is
    // still a change and announced.
    QTest::newRow("first line blanks only") << QByteArray("   \nNOVK-0042\n") << "" << 1;
    // With no filled line the identifier stays as it was and nothing is announced.
    QTest::newRow("empty lines only") << QByteArray("\n\n\n") << "NOVK-0001" << 0;
    // A null array means no file is written, so the path does not exist.
    QTest::newRow("no file") << QByteArray() << "NOVK-0001" << 0;
}

void tst_GUIManagerScreens::identifierIsTheFirstNonEmptyLine()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, id);
    QFETCH(int, announced);

    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    // Each bench starts with NOVK-0001 as its identifier.
    QCOMPARE(bench.manager().deviceId(), QString("NOVK-0001"));
    QSignalSpy changed(&bench.manager(), &GUIManager::deviceIdChanged);
    const QString path = bench.filePath("other-serialnumber");
    if (!content.isNull())
        QVERIFY(bench.writeFile("other-serialnumber", content));
    LogCapture log;

    // Pointing the setting at a new path makes the manager read it at once.
    bench.config().set("gui/deviceId", path);

    QCOMPARE(bench.manager().deviceId(), id);
    QCOMPARE(changed.count(), announced);
    if (content.isNull()) {
        // The expected error text comes from opening the same path the same way, so it matches
        // what Qt reports on this system.
        const QString line = "[GUIManager] ERROR: Could not load device S/N from file : " + path + " ("
            + openError(path, QIODevice::ReadOnly | QIODevice::Text) + ")";
        QVERIFY2(log.contains(QtCriticalMsg, line), qPrintable(log.dump()));
    }
}

void tst_GUIManagerScreens::emptyIdentifierShowsTheInitPageUntilOneIsSaved()
{
    ControllerBench bench(broker.port());
    // A file holding only empty lines gives an empty identifier at start.
    QVERIFY(bench.writeFile("serialnumber", "\n\n"));
    QVERIFY(bench.start());
    GUIManager& manager = bench.manager();
    QCOMPARE(manager.deviceId(), QString());
    bench.services().clear();

    QVERIFY(bench.reportTerminal(ControllerBench::online()));
    // With no identifier the online terminal shows the init page instead of the gate page.
    QCOMPARE(manager.screen(), QString("InitPage"));

    QSignalSpy resets(&manager, &GUIManager::resetInitialScreen);
    manager.saveDeviceIdRequest("NOVK-0100");

    QCOMPARE(manager.deviceId(), QString("NOVK-0100"));
    QFile saved(bench.filePath("serialnumber"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The saved file holds the identifier alone, with no line end.
    QCOMPARE(saved.readAll(), QByteArray("NOVK-0100"));
    // Saving moves on to the gate page exactly once.
    QCOMPARE(resets.count(), 1);
    QVERIFY(bench.flush());
    // Since the clear, exactly one enable pair went out.
    QCOMPARE(bench.readerCommandsSent(), (QStringList { "quvo/rfid/enable", "quvo/barcode/enable" }));
}

void tst_GUIManagerScreens::unsavedIdentifierIsReportedAndNotShown_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("diskFull");
    // A path inside a missing folder, so the save cannot create the file.
    QTest::newRow("folder missing") << QByteArray() << false;
    // An empty-lines file stands in for a first start; the size limit makes the write fail.
    QTest::newRow("disk full at first start") << QByteArray("\n\n") << true;
    // An existing identifier must survive a failed replacement.
    QTest::newRow("disk full, identifier replaced") << QByteArray("NOVK-0001\n") << true;
}

void tst_GUIManagerScreens::unsavedIdentifierIsReportedAndNotShown()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, diskFull);
    ControllerBench bench(broker.port());
    QString path = bench.filePath("serialnumber");
    if (diskFull)
        QVERIFY(bench.writeFile("serialnumber", before));
    else
        bench.config().set("gui/deviceId", path = bench.filePath("no-such-dir/serialnumber"));
    QVERIFY(bench.start());
    GUIManager& manager = bench.manager();
    const QString shown = manager.deviceId();
    QVERIFY(bench.reportTerminal(ControllerBench::online()));
    const QString screen = manager.screen();
    // The signal is given by its string signature.
    QSignalSpy errors(&manager, SIGNAL(errorOccured(QString)));
    QSignalSpy changes(&manager, &GUIManager::deviceIdChanged);
    LogCapture log;

    {
        // Four bytes is fewer than the nine in the new identifier, so the write cannot complete.
        FileSizeLimit full(4);
        // The disk-full rows need the limit in force; the missing-folder row does not.
        QVERIFY(full.active() || !diskFull);
        manager.saveDeviceIdRequest("K12345678");
    }

    QCOMPARE(errors.count(), 1);
    const QString reason = errors.first().first().toString();
    // A non-empty reason is required, since it appears in the logged line.
    QVERIFY(!reason.isEmpty());
    QVERIFY2(log.contains(QtCriticalMsg, "[GUIManager] ERROR: Could not save device S/N to file : " + path + " (" + reason + ")"),
             qPrintable(log.dump()));
    // What the screen shows is what a restart would read.
    QCOMPARE(manager.deviceId(), shown);
    // A failed save announces no new identifier.
    QCOMPARE(changes.count(), 0);
    // The screen stays as it was before the save.
    QCOMPARE(manager.screen(), screen);
    QFile saved(path);
    if (diskFull) {
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The old content is left untouched, e.g. a file holding only empty lines stays that way
        // rather than being truncated.
        QCOMPARE(saved.readAll(), before);
    } else {
        // Nothing is created in the missing folder.
        QVERIFY(!saved.exists());
    }
    // Among the files whose names contain serialnumber only the file itself remains, so no extra
    // file is left beside it; for a missing folder the list is empty.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden).filter("serialnumber"),
             diskFull ? QStringList { "serialnumber" } : QStringList());
}

void tst_GUIManagerScreens::languageSwitchesTheOneCatalogue()
{
    ControllerBench bench(broker.port());
    LogCapture log;
    QVERIFY(bench.start());
    GUIManager& manager = bench.manager();
    QSignalSpy changed(&manager, &GUIManager::languageChanged);
    // True when a catalogue translates the test phrase, i.e. the Greek one is in force.
    const auto greek = [] { return QCoreApplication::translate("GUIManager", "Please Wait") != "Please Wait"; };
    QCOMPARE(manager.language(), QString("en_US"));
    QVERIFY(!greek());

    // Each step names a language and whether the Greek catalogue must then be in force; en_IE is
    // accepted and uses no catalogue.
    const QList<QPair<QString, bool>> steps { { "el_GR", true }, { "en_IE", false }, { "el_GR", true }, { "en_US", false } };
    for (const auto& step : steps) {
        manager.setLanguage(step.first);
        QCOMPARE(manager.language(), step.first);
        // The process-wide default locale follows the chosen language.
        QCOMPARE(QLocale().name(), step.first);
        // The choice is stored in the config under gui/locale.
        QCOMPARE(bench.config().get("gui/locale").toString(), step.first);
        QVERIFY2(greek() == step.second, qPrintable(step.first + ": wrong catalogue in force"));
    }
    // One languageChanged per step, since each step changes the language.
    QCOMPARE(changed.count(), steps.size());

    // A language the terminal does not offer changes nothing.
    manager.setLanguage("de_DE");
    // The refused language leaves language, config and signal count as they were.
    QCOMPARE(manager.language(), QString("en_US"));
    QCOMPARE(bench.config().get("gui/locale").toString(), QString("en_US"));
    QCOMPARE(changed.count(), steps.size());

    bench.config().set("gui/locale", "el_GR");
    // Changing the config directly switches the language too.
    QCOMPARE(manager.language(), QString("el_GR"));
    manager.setLanguage("el_GR");
    // Setting el_GR again after the config change adds just one emission in all.
    QCOMPARE(changed.count(), steps.size() + 1);
    // Three switches to el_GR log the loading of the Greek catalogue once.
    QCOMPARE(log.count("[GUIManager] Loading translation file : :/qml/translations/NOVKTerminalUI_el_GR.qm"), 1);
    // The default locale and translator are process-wide, so English is restored for the tests
    // that follow.
    manager.setLanguage("en_US");
}

void tst_GUIManagerScreens::lostBrokerShowsOutOfOrderWhileIgnitionIsOn_data()
{
    QTest::addColumn<bool>("ignition");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("message");

    QTest::newRow("ignition on") << true << "OutOfOrder" << "Disconnected";
    // With ignition off the screen saver stays, and no message is checked.
    QTest::newRow("ignition off") << false << "ScreenSaver" << QString();
}

void tst_GUIManagerScreens::lostBrokerShowsOutOfOrderWhileIgnitionIsOn()
{
    QFETCH(bool, ignition);
    QFETCH(QString, screen);
    QFETCH(QString, message);

    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    QVERIFY(bench.reportTerminal(ControllerBench::online()));
    QVERIFY(bench.reportIgnition(true));
    if (!ignition)
        QVERIFY(bench.reportIgnition(false));

    // The shared broker goes down; cleanup brings it back.
    broker.stop();

    QVERIFY(waitUntil([&] { return !bench.connected(); }));
    QCOMPARE(bench.manager().screen(), screen);
    if (!message.isNull())
        QCOMPARE(bench.manager().message(), message);
}

void tst_GUIManagerScreens::loggingInAgainRestartsTheSession()
{
    ControllerBench bench(broker.port());
    // A 2000 ms session lets the test see it restart at its halfway point.
    bench.options.sessionLengthMs = 2000;
    QVERIFY(bench.start());
    QVERIFY(bench.reportTerminal(ControllerBench::online()));
    GUIManager& manager = bench.manager();
    manager.settingsLoginRequest("8264");
    // Waits up to 5000 ms until under half the session remains.
    QVERIFY(waitUntil([&] { return manager.session().remainingTime() < 1000; }, 5000));

    manager.settingsLoginRequest("8264");

    // Over 1000 ms remaining proves the second login restarted the session's full time.
    QVERIFY2(manager.session().remainingTime() > 1000, "logging in again did not give the session its whole time");
    QCOMPARE(manager.screen(), QString("Settings"));
    // The restarted session must still end on its own.
    QVERIFY2(waitUntil([&] { return manager.screen() == "EntryGate"; }, 5000), "the session did not end");
}

// A failed issue before a restart must not greet the next driver.
void tst_GUIManagerScreens::errorPageIsNotCarriedIntoTheNextRun()
{
    ControllerBench bench(broker.port());
    // The error flag is stored as set before start.
    bench.config().set("gui/errorOccured", true);
    QVERIFY(bench.start());
    QVERIFY(bench.reportTerminal(ControllerBench::online()));

    QVERIFY(!bench.manager().errorOccured());
    // The gate flow starts from its first step.
    QCOMPARE(bench.manager().gateStep(), QString("Initial"));
    // The flag must also be cleared in the stored file, read here straight from disk.
    QSettings file(bench.filePath("gui.conf"), QSettings::defaultFormat());
    QCOMPARE(file.value("gui/errorOccured", false).toBool(), false);
}

// How long pages and retries last at the gate, unless a test shortens them.
void tst_GUIManagerScreens::waitsDefaultToTheGatesOwn()
{
    // A default-constructed Options holds the gate's durations in milliseconds; e.g. 600000 ms is
    // a ten-minute session.
    const GUIManager::Options options;
    QCOMPARE(options.invalidScreenMs, 3000);
    QCOMPARE(options.gateIdleDelayMs, 5000);
    QCOMPARE(options.loginScreenMs, 15000);
    QCOMPARE(options.powerScreenMs, 30000);
    QCOMPARE(options.startupScreenMs, 10000);
    QCOMPARE(options.noCardsRetryMs, 30000);
    QCOMPARE(options.nextCardDelayMs, 2000);
    QCOMPARE(options.sessionLengthMs, 600000);
}

// Creates the application object and runs the slots; the moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(tst_GUIManagerScreens)
#include "tst_GUIManagerScreens.moc"
