/*
 * Runs the controller in this process against a broker and a separately started device simulator,
 * drives its QML window with synthetic taps, and drives the devices through simulator commands.
 * initTestCase starts the simulated devices and writes a serial-number file into a temporary
 * directory. It then builds the Config and GUIManager with shortened timings, and stores the
 * window, simulator and broker observer that every later slot uses. The slots run in declaration
 * order against that one running gate, so each depends on the state the previous one left behind.
 * Helpers find QML items by objectName, read the current page and gate sub-page, and read the last
 * status the UI published on the broker.
 */
#include "Config.h"
#include "GUIManager.h"
#include "SimulatedDevices.h"
#include "WaitUntil.h"

#include <QFontDatabase>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Written into the serial-number file that gui/deviceId points at; the card-issue case expects
// this text on the written chip.
const QString DeviceId = QStringLiteral("NOVK-E2E-0001");

// Depth-first, pre-order search by objectName; it returns the first match, or nullptr for a null
// root or when nothing matches.
QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const auto children = root->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// A payload that is not a JSON object gives an empty object, so later value() lookups fall back to
// their defaults.
QJsonObject json(const ServicePeer::Message& message)
{
    return QJsonDocument::fromJson(message.payload).object();
}

} // namespace

// A whole entry gate on one machine: a broker, the device simulator as a
// program of its own, and the controller with its real window in this
// program. The window is driven with taps, the devices through the
// simulator's control topic, and everything is watched on the broker. The
// cases run in order against the one running gate.
class tst_EndToEnd : public QObject {
    Q_OBJECT

    SimulatedDevices m_devices { DEVSIM_PROGRAM };
    // Holds the serial-number file, gui.conf, the event store, the diagnostics paths and reports;
    // the directory is removed when the test object goes.
    QTemporaryDir m_dir;
    // Borrowed from m_devices in initTestCase; still null if start-up failed first, which
    // cleanupTestCase checks.
    SimulatorProcess* m_sim = nullptr;
    ServicePeer* m_observer = nullptr;
    std::unique_ptr<Config> m_config;
    // Declared after m_config, so member destruction removes the manager before the Config it was
    // given; cleanupTestCase also resets it explicitly.
    std::unique_ptr<GUIManager> m_manager;
    // The engine's first root object; it is not owned or deleted here.
    QQuickWindow* m_window = nullptr;

    // The page the window shows (the gate page comes without a screen change).
    QString page() const { return m_window->property("currentScreen").toString(); }
    // Searches the whole item tree on every call, so the result reflects whatever page is loaded
    // right now.
    QQuickItem* item(const QString& name) const { return findItem(m_window->contentItem(), name); }
    // Initial 0, busy 1, error 2, collect the card or nice trip 3.
    int gateStep() const
    {
        // The loader's "item" property is the loaded page; -1 means the loader or its page is
        // absent, which never equals a real step.
        QQuickItem* loader = item("screenEntryGate");
        QObject* gate = loader ? loader->property("item").value<QObject*>() : nullptr;
        return gate ? gate->property("subPage").toInt() : -1;
    }
    QPoint centreOf(QQuickItem* target) const
    {
        // Scene coordinates are window coordinates for QTest; an item 200x80 at scene (100,50) is
        // tapped at (200,90).
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    void tap(QQuickItem* target) { QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centreOf(target)); }
    // The technician's way in: a long press on the header's clock.
    bool holdClockUntil(const QString& wantedPage)
    {
        QQuickItem* clock = item("headerClock");
        if (!clock)
            return false;
        // The press is held while the page is polled, so the long-press gesture sees an unbroken
        // hold of up to 3 s.
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, centreOf(clock));
        const bool shown = waitUntil([&] { return page() == wantedPage; }, 3000);
        // The release happens even when the page never came, so the window is not left with a
        // button down for later taps.
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, centreOf(clock));
        return shown;
    }
    // Returns everything recorded since the observer's last clear(), oldest first.
    QList<ServicePeer::Message> uiStatuses() const { return m_observer->messagesOn("quvo/ui/status"); }
    // The UI's last status tells whether a technician is logged in.
    bool technicianReported(bool loggedIn) const
    {
        const auto statuses = uiStatuses();
        // The default passed to toBool is the opposite of the wanted value, so a status without
        // "technician" never matches: for loggedIn true and no key, toBool(false) gives false.
        return !statuses.isEmpty() && json(statuses.last()).value("technician").toBool(!loggedIn) == loggedIn;
    }

private slots:
    // QtTest runs these in declaration order, after initTestCase and before cleanupTestCase.
    void initTestCase();
    void terminalComesOnline();
    void cardIsIssuedFromATapOnTheGatePageThroughCollection();
    void emptyStackKeepsTheNoCardsPageUntilACardIsReady();
    void faultFlashSettlesWithTheValidatorReadersOn();
    void invalidTicketAtAnExitGatePlaysInvalidAndShowsInvalid();
    void pinLoginStartsAMaintenanceSession();
    void ignitionOffEndsTheSessionAndShowsTheScreenSaver();
    void cleanupTestCase();
};

void tst_EndToEnd::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The simulator's log is shown if it fails to start.
    QVERIFY2(m_devices.start({ "--take-delay", "0.3", "--motion", "0.05", "--detect", "0.05" }),
             qPrintable(m_devices.log()));
    m_sim = m_devices.sim.get();
    m_observer = m_devices.observer.get();
    // The config gets the path of this file, not the id itself.
    QVERIFY(SimulatedDevices::writeFile(m_dir.filePath("serialnumber"), DeviceId.toUtf8() + "\n"));

    // Set before the engine loads any QML, so the Quick Controls configuration is picked up.
    qputenv("QT_QUICK_CONTROLS_CONF", ":/qml/qtquickcontrols2.conf");
    QFontDatabase::addApplicationFont(":/qml/fonts/DejaVuSans.ttf");
    m_config = std::make_unique<Config>(m_dir.filePath("gui.conf"), GUIManager::Defaults);
    m_config->set("gui/deviceId", m_dir.filePath("serialnumber"));
    m_config->set("gui/locale", "en_US");
    m_config->set("log/syslog", false);
    m_config->addOverrides({ { "mqtt/host", m_devices.broker.host() }, { "mqtt/port", m_devices.broker.port() } });

    GUIManager::Options options;
    options.eventStoreDir = m_dir.path();
    // These delays are in milliseconds; noCardsRetryMs of 300 lets the empty-stack case see two
    // further issue requests well inside its 10 s wait.
    options.nextCardDelayMs = 100;
    options.gateIdleDelayMs = 300;
    options.invalidScreenMs = 500;
    options.noCardsRetryMs = 300;
    options.diagnosticsPaths.usbDevices = m_dir.filePath("usb");
    options.diagnosticsPaths.sdCard = m_dir.filePath("sd");
    options.diagnosticsPaths.reportDir = m_dir.path();
    // /bin/true exits with success and does nothing, so time setting has no effect on the machine.
    options.timedatectl = QStringLiteral("/bin/true");
    options.createCamera = false;
    m_manager = std::make_unique<GUIManager>(*m_config, options);
    // Root objects only exist after load(); an empty list means main.qml failed.
    m_manager->load();
    const auto roots = m_manager->engine().rootObjects();
    QVERIFY2(!roots.isEmpty(), "main.qml did not load");
    m_window = qobject_cast<QQuickWindow*>(roots.first());
    QVERIFY(m_window);
    // Taps are only delivered to a window that has been exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void tst_EndToEnd::terminalComesOnline()
{
    // The first page may take up to 10 s while the terminal connects.
    QVERIFY2(waitUntil([&] { return page() == "EntryGate"; }, 10000),
             qPrintable("the gate page never came; the window shows " + page()));
    QCOMPARE(gateStep(), 0);
    QCOMPARE(m_manager->terminal().status(), QString("online"));
    QVERIFY(waitUntil([&] { return !uiStatuses().isEmpty(); }));
    QCOMPARE(json(uiStatuses().last()).value("service").toBool(), true);
    QVERIFY2(!m_observer->messagesOn("quvo/ui/info").isEmpty(), "the UI did not publish its info");
}

void tst_EndToEnd::cardIsIssuedFromATapOnTheGatePageThroughCollection()
{
    // A tap before the issuer is Ready would not go through the busy and collect steps this case
    // expects.
    QVERIFY(waitUntil([&] { return m_manager->cardIssuer().state() == manager::CardIssuer::Ready; }));
    // Cleared so that only write requests from this issue are scanned below.
    m_observer->clear();
    QQuickItem* gateInitial = item("gateInitial");
    QVERIFY(gateInitial);

    // Busy, then "Please collect your card", then the initial page again.
    QList<int> steps { gateStep() };
    tap(gateInitial);
    // Each poll appends the step when it differs from the last one recorded, so the list holds the
    // sequence of distinct steps seen; polling stops once 3 has appeared and the page is back at
    // 0.
    const bool done = waitUntil(
        [&] {
            if (gateStep() != steps.last())
                steps << gateStep();
            return steps.contains(3) && gateStep() == 0;
        },
        15000);
    QStringList seen;
    for (int step : steps)
        seen << QString::number(step);
    QVERIFY2(done && steps == (QList<int> { 0, 1, 3, 0 }),
             qPrintable("the gate page went through " + seen.join(' ') + " instead of 0 1 3 0, message '"
                        + m_manager->message() + "'"));

    const auto writes = m_observer->messages();
    QString written;
    for (const auto& message : writes) {
        // The uid of the last write request wins when several are seen.
        if (message.topic.startsWith("quvo/rfid/card/write/request/"))
            written = json(message).value("uid").toString();
    }
    QVERIFY2(!written.isEmpty(), "no card record was written");
    // The simulator's "card chip" command returns the chip contents for that uid, and the gate's
    // device id must appear in it.
    const QString chip = m_sim->command("card chip " + written).value("output").toString();
    QVERIFY2(chip.contains(DeviceId), qPrintable("the chip does not hold the gate's entry: " + chip));
}

// The dispenser reports no stack level: the empty stack shows when a card
// cannot be brought out, and the gate waits for one instead of inviting the
// next driver into the same failure.
void tst_EndToEnd::emptyStackKeepsTheNoCardsPageUntilACardIsReady()
{
    // Waiting for this message ensures a card is prepared, which the next tap sends out.
    QVERIFY(waitUntil([&] { return gateStep() == 0 && m_manager->message() == "Ready to issue card"; }, 10000));
    QVERIFY(m_sim->run("dispenser empty"));

    // The card prepared after the last issue goes out; the next one cannot come.
    tap(item("gateInitial"));
    // Step 2 is the error sub-page.
    QVERIFY2(waitUntil([&] { return gateStep() == 2; }, 10000),
             qPrintable("no page for the empty stack; message '" + m_manager->message() + "'"));
    QQuickItem* text = item("gateError");
    QVERIFY(text);
    QCOMPARE(findItem(text, "messageText")->property("text").toString(),
             QString("There are no cards available\nPlease wait for assistance"));
    // Background tries meet the same empty stack; the page stays.
    const auto issueRequests = [&] {
        // Counts every issue request since the last clear(), including ones from earlier in this
        // case; the baseline taken below makes only new ones count.
        int count = 0;
        for (const auto& message : m_observer->messages())
            count += message.topic.startsWith("quvo/dispenser/issue/request/") ? 1 : 0;
        return count;
    };
    const int before = issueRequests();
    // Two further requests show the background retries keep going while the page stays on the
    // error.
    QVERIFY2(waitUntil([&] { return issueRequests() >= before + 2; }, 10000), "no card was tried for again");
    QVERIFY2(gateStep() == 2, "the gate invited the next driver with no card");

    QVERIFY(m_sim->run("dispenser refill"));
    // After the refill, a successful background try brings the initial step back without a tap.
    QVERIFY2(waitUntil([&] { return gateStep() == 0; }, 10000), "the gate page did not come back with a card ready");
    QCOMPARE(page(), QString("EntryGate"));
}

void tst_EndToEnd::faultFlashSettlesWithTheValidatorReadersOn()
{
    // Cleared so the diz/status counts below begin at zero.
    m_observer->clear();
    QVERIFY(m_sim->run("terminal obu off"));
    // Waits until the terminal reports reason code #0005 after the OBU switch.
    QVERIFY(waitUntil([&] { return m_manager->terminal().reasonCode() == "#0005"; }));

    // Round trips through the simulator give an echo time to show: the UI
    // and the service answering each other's messages without end. The
    // fault's report and the reports of the reader switches the UI sends back
    // may come; after that nothing more may.
    const auto readersOn = [&] {
        const QString state = m_sim->command("state").value("output").toString();
        return state.contains("barcode reader enabled") && state.contains("reader: service up, state Searching");
    };
    QVERIFY2(waitUntil(readersOn, 10000), qPrintable(m_sim->command("state").value("output").toString()));
    // Each state command is a round trip through the simulator, giving any echo time to appear.
    // Example: 3 statuses after the first two trips and 3 after two more passes; 3 then 5 fails.
    QVERIFY(m_sim->run("state"));
    QVERIFY(m_sim->run("state"));
    const int settled = m_observer->messagesOn("quvo/diz/status").size();
    QVERIFY(m_sim->run("state"));
    QVERIFY(m_sim->run("state"));
    const QString state = m_sim->command("state").value("output").toString();
    const int statuses = m_observer->messagesOn("quvo/diz/status").size();
    // The two counts must be equal and no more than 4.
    QVERIFY2(statuses == settled && statuses <= 4,
             qPrintable(QString("the UI and the validation service keep answering each other: "
                                "%1 status messages, then %2")
                            .arg(settled)
                            .arg(statuses)));
    QCOMPARE(page(), QString("EntryGate"));
    QVERIFY2(state.contains("barcode reader enabled"), qPrintable(state));
    QVERIFY2(state.contains("reader: service up, state Searching"), qPrintable(state));

    QVERIFY(m_sim->run("terminal obu on"));
    // An empty reason code means the fault has cleared, restoring the state later cases assume.
    QVERIFY(waitUntil([&] { return m_manager->terminal().reasonCode().isEmpty(); }));
}

void tst_EndToEnd::invalidTicketAtAnExitGatePlaysInvalidAndShowsInvalid()
{
    // Exit-gate mode is set only for this case and is put back at its end, so later cases find the
    // entry gate.
    m_manager->setIsEntryGate(false);
    m_observer->clear();

    QVERIFY(m_sim->run("ticket invalid 205"));

    QVERIFY(m_observer->waitForMessages("quvo/inspector/audio/play"));
    // Only the first play request since the clear is checked.
    QCOMPARE(json(m_observer->messagesOn("quvo/inspector/audio/play").first()).value("filepath").toString(),
             QString("/opt/quvo/novkterminalui/Invalid.wav"));
    QVERIFY2(waitUntil([&] { return page() == "Invalid"; }), qPrintable("the window shows " + page()));
    QQuickItem* reason = item("denyReason");
    QVERIFY(reason);
    QCOMPARE(reason->property("text").toString(), QString("The card does not have sufficient balance"));
    // The invalid page stays for invalidScreenMs, set to 500 in initTestCase, then gives way to
    // the gate page.
    QVERIFY2(waitUntil([&] { return page() == "EntryGate"; }), "the gate page did not come back");
    m_manager->setIsEntryGate(true);
}

void tst_EndToEnd::pinLoginStartsAMaintenanceSession()
{
    // Long-pressing the clock opens the Login page.
    QVERIFY2(holdClockUntil("Login"), qPrintable("a long press on the clock showed " + page()));
    // The keys are tapped in this order, ending with keyRight.
    for (const char* key : { "key8", "key2", "key6", "key4", "keyRight" }) {
        QQuickItem* button = item(key);
        QVERIFY2(button, key);
        tap(button);
    }
    QVERIFY2(waitUntil([&] { return m_manager->session().sessionActive(); }), "the PIN did not start a session");
    // The broker status must catch up with the session that has already started.
    QVERIFY2(waitUntil([&] { return technicianReported(true); }), "the UI did not report the technician");

    // The login page may lead on by itself; otherwise the same gesture does.
    if (page() != "Settings")
        QVERIFY(holdClockUntil("Settings"));
}

void tst_EndToEnd::ignitionOffEndsTheSessionAndShowsTheScreenSaver()
{
    QVERIFY(m_sim->run("ignition off"));
    QVERIFY2(waitUntil([&] { return page() == "ScreenSaver"; }), qPrintable("the window shows " + page()));
    // The session is already over by the time the screen saver shows.
    QVERIFY(!m_manager->session().sessionActive());
    QVERIFY2(waitUntil([&] { return technicianReported(false); }), "the UI still reports a technician");

    // Ignition on brings the gate page back.
    QVERIFY(m_sim->run("ignition on"));
    QVERIFY2(waitUntil([&] { return page() == "EntryGate"; }), qPrintable("the window shows " + page()));
}

void tst_EndToEnd::cleanupTestCase()
{
    // The manager and its window go first, while the broker and simulator are still there.
    m_manager.reset();
    // m_sim is null when initTestCase failed before taking it, and then nothing is stopped.
    if (m_sim)
        QVERIFY2(m_sim->stop(), qPrintable(m_devices.log()));
}

QTEST_MAIN(tst_EndToEnd)
#include "tst_EndToEnd.moc"
