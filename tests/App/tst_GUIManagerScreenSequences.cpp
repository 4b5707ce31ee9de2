#include "../qml/WindowDriver.h"
#include "CardIssuer.h"
#include "ControllerBench.h"
#include "GatePeer.h"
#include "MqttBroker.h"
#include "RFID.h"

#include <QtTest>

// What the lane shows after sequences of events, as a driver or a technician
// meets them: the terminal's status, the ignition, maintenance sessions, the
// broker, tickets and card issues, one after another and overlapping. Each
// sequence runs through the broker against the program's real window, and
// every check reads the page the window shows (the gate page with its
// sub-page), which the controller's screen must name too.
class tst_GUIManagerScreenSequences : public QObject {
    Q_OBJECT

    MqttBroker broker;

public:
    static void initMain() { WindowDriver::prepareProcess(); }

private slots:
    void initTestCase();
    void cleanup();

    void windowShowsWhatTheStatesCallFor_data();
    void windowShowsWhatTheStatesCallFor();
};

namespace {

QByteArray denied(int code, const QString& description)
{
    const QJsonObject error { { "code", code }, { "description", description } };
    return QJsonDocument(QJsonObject { { "completed", false }, { "error", error } }).toJson(QJsonDocument::Compact);
}

// One lane: the controller with its real window, the terminal and board
// services played by the bench, the reader and the dispenser by a gate peer.
class Lane {
public:
    Lane(quint16 port, MqttBroker& broker)
        : bench(port)
        , devices(bench.services(), bench.topic("rfid"), bench.topic("dispenser"))
        , m_broker(broker)
    {
        bench.options.qmlUrl = QStringLiteral("qrc:/qml/main.qml");
    }

    bool start()
    {
        if (!bench.start() || !devices.start())
            return false;
        devices.reportStatus();
        if (!waitUntil([this] { return bench.manager().cardIssuer().state() == manager::CardIssuer::Ready; }))
            return false;
        const auto roots = bench.manager().engine().rootObjects();
        window.window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
        return window.window && QTest::qWaitForWindowExposed(window.window);
    }

    // The page the window shows: its name, and for the gate page its sub-page.
    QString shown() const
    {
        static const QStringList pages { "InitPage", "Busy", "EntryGate", "ExitGate", "ScreenSaver",
                                         "Settings", "Login", "OutOfOrder", "OutOfService", "Invalid" };
        static const QStringList steps { "Initial", "Busy", "Error", "Final", "RoadBusy" };
        QStringList visible;
        for (const QString& name : pages) {
            QQuickItem* loader = window.screen(name);
            if (loader && loader->isVisible())
                visible << name;
        }
        QString page = visible.join('+');
        if (page == "EntryGate")
            page += "/" + steps.value(window.page("EntryGate")->property("subPage").toInt(), "?");
        return page;
    }

    // The text that says why, on the pages that show one.
    QString shownText() const
    {
        const QString page = shown();
        QQuickItem* text = nullptr;
        if (page == "OutOfOrder")
            text = window.findIn("OutOfOrder", "outOfOrderMessage");
        else if (page == "EntryGate/Error")
            text = window.find("messageText", window.findIn("EntryGate", "gateError"));
        else if (page == "EntryGate/Final")
            text = window.find("messageText", window.findIn("EntryGate", "gateFinal"));
        else if (page == "EntryGate/Initial")
            text = window.find("messageText", window.findIn("EntryGate", "gateInitial"));
        return text ? text->property("text").toString() : QString();
    }

    // Waits for the page (and text) wanted; the controller must name the same page.
    bool expect(const QString& wanted, QString* failure)
    {
        const QString page = wanted.section(':', 0, 0);
        const QString text = wanted.section(':', 1);
        const bool ok = waitUntil([&] {
            return shown() == page && (text.isEmpty() || shownText() == text)
                && bench.manager().screen() == page.section('/', 0, 0);
        });
        if (!ok)
            *failure = QStringLiteral("expected %1, the window shows %2 \"%3\", the controller names %4")
                           .arg(wanted, shown(), shownText(), bench.manager().screen());
        return ok;
    }

    bool act(const QString& step, QString* failure)
    {
        GUIManager& m = bench.manager();
        const auto state = [this](const char* flag, bool value) {
            return bench.reportTerminal(ControllerBench::online({ { flag, value } }));
        };
        const auto ticket = [this](bool valid) {
            const QJsonObject transaction { { "result", valid }, { "type", 0 } };
            return bench.deliver(bench.topic("diz/rfid/scanned"), QJsonObject { { "transaction", transaction } });
        };
        const auto settled = [&m] {
            return m.message() == "Card collected" || m.message() == "Ready to issue card"
                || m.message().startsWith("FAILED");
        };
        if (step == "terminal online")
            return bench.reportTerminal(ControllerBench::online());
        if (step == "route off")
            return state("hasRoute", false);
        if (step == "obu off")
            return state("hasObu", false);
        if (step == "ignition on" || step == "ignition off")
            return bench.reportIgnition(step == "ignition on");
        if (step == "valid ticket" || step == "invalid ticket")
            return ticket(step == "valid ticket");
        if (step == "maintenance entry")
            m.setMaintenanceScreen();
        else if (step == "pin")
            m.settingsLoginRequest("8264");
        else if (step == "logout")
            m.settingsLogoutRequest();
        else if (step == "exit gate")
            bench.config().set("gui/isEntryGate", false);
        else if (step == "tap")
            QTest::mouseClick(window.window, Qt::LeftButton, Qt::NoModifier, QPoint(512, 360));
        else if (step == "page ends")
            return waitUntil([&m] { return !m.screenTimer().isActive(); });
        else if (step == "gate idle")
            return waitUntil([&m] { return m.gateStep() == "Initial"; });
        else if (step == "issue settles")
            return waitUntil(settled);
        else if (step == "broker lost") {
            m_broker.stop();
            return waitUntil([this] { return !bench.connected(); });
        } else if (step == "jam" || step == "unjam") {
            devices.setJammed(step == "jam");
        } else if (step == "reader fails" || step == "reader recovers") {
            const int state = step == "reader fails" ? manager::RFID::Error : manager::RFID::Idle;
            const QJsonObject status { { "service", true }, { "device", QJsonObject { { "state", state } } } };
            return bench.deliver(bench.topic("rfid/status"), status);
        } else if (step == "stack empty")
            devices.faultAlways("issue", denied(3, "Stack empty"));
        else if (step == "card stuck")
            devices.faultAlways("eject", denied(5, "Card stuck"));
        else if (step == "stack refilled")
            devices.clearFaults("issue");
        else if (step == "retry") {
            // The background preparation asks the dispenser for a card once more.
            const int before = devices.steps.count("issue");
            return waitUntil([&] { return devices.steps.count("issue") > before; });
        } else if (step == "card in mouth") {
            const QJsonObject device { { "active", true }, { "isJammed", false }, { "cardInMouth", true },
                                       { "cardInRfid", false } };
            return bench.deliver(bench.topic("dispenser/status"), QJsonObject { { "service", true }, { "device", device } });
        } else if (step == "no card moved") {
            if (!devices.steps.isEmpty()) {
                *failure = "the devices were asked: " + devices.steps.join(", ");
                return false;
            }
        } else if (step == "clear") {
            // What was sent before is in, and goes with the rest.
            if (!bench.flush())
                return false;
            bench.services().clear();
        }
        else if (step == "readers stay off") {
            QCoreApplication::processEvents();
            if (!bench.flush())
                return false;
            if (bench.readerCommandsSent().contains("quvo/rfid/enable")) {
                *failure = "the readers were switched on: " + bench.readerCommandsSent().join(", ");
                return false;
            }
        } else {
            *failure = "no such step: " + step;
            return false;
        }
        return true;
    }

    ControllerBench bench;
    GatePeer devices;
    WindowDriver window;

private:
    MqttBroker& m_broker;
};

} // namespace

void tst_GUIManagerScreenSequences::initTestCase()
{
    WindowDriver::prepareApplication();
    ControllerBench::prepareProgram();
    QVERIFY2(broker.start(), qPrintable(broker.log()));
}

void tst_GUIManagerScreenSequences::cleanup()
{
    if (!broker.isRunning())
        QVERIFY2(broker.restart(), qPrintable(broker.log()));
}

void tst_GUIManagerScreenSequences::windowShowsWhatTheStatesCallFor_data()
{
    QTest::addColumn<int>("retryMs"); // of the background preparation after the stack ran empty
    QTest::addColumn<QString>("sequence"); // steps; "=Page[/Step][:text]" waits for what the window shows

    const QString noCards = "=EntryGate/Error:There are no cards available\nPlease wait for assistance";

    // Every transition takes effect every time.
    QTest::newRow("route off, on, off") << 200
        << "terminal online, =EntryGate/Initial, route off, =OutOfService, terminal online, =EntryGate/Initial, "
           "route off, =OutOfService";
    QTest::newRow("ignition off twice") << 200
        << "ignition on, terminal online, =EntryGate/Initial, ignition off, =ScreenSaver, ignition on, "
           "=EntryGate/Initial, ignition off, =ScreenSaver";
    QTest::newRow("broker lost after a brief fault") << 200
        << "ignition on, terminal online, obu off, =EntryGate/Initial, terminal online, =EntryGate/Initial, "
           "broker lost, =OutOfOrder:Disconnected";

    // The screen saver: only ignition on or the maintenance entry leave it.
    QTest::newRow("ignition off, status changes") << 200
        << "terminal online, ignition off, =ScreenSaver, clear, route off, =ScreenSaver, terminal online, "
           "=ScreenSaver, readers stay off";
    QTest::newRow("ignition off during the invalid page") << 200
        << "terminal online, invalid ticket, =Invalid, ignition off, =ScreenSaver, page ends, =ScreenSaver";
    QTest::newRow("ignition off during a card issue") << 200
        << "ignition on, terminal online, tap, ignition off, =ScreenSaver, issue settles, =ScreenSaver, "
           "ignition on, =EntryGate/Initial";
    QTest::newRow("failed card issue under the screen saver") << 200
        << "terminal online, card stuck, tap, ignition off, issue settles, =ScreenSaver, gate idle, =ScreenSaver";
    QTest::newRow("valid ticket at an exit gate under the screen saver") << 200
        << "exit gate, terminal online, ignition off, valid ticket, =ScreenSaver, gate idle, =ScreenSaver";
    QTest::newRow("ignition on while out of service") << 200
        << "route off, ignition off, =ScreenSaver, ignition on, =OutOfService";
    QTest::newRow("maintenance entry leaves the screen saver") << 200
        << "terminal online, ignition off, maintenance entry, =Login, pin, =Settings, logout, =ScreenSaver";
    QTest::newRow("ignition off ends the session") << 200
        << "terminal online, pin, =Settings, ignition off, =ScreenSaver, ignition on, =EntryGate/Initial";

    // A maintenance session and its entry.
    QTest::newRow("settings stay during a session") << 200
        << "terminal online, pin, =Settings, route off, =Settings, terminal online, invalid ticket, ignition on, "
           "=Settings, logout, =EntryGate/Initial";
    QTest::newRow("broker lost during a session") << 200
        << "terminal online, pin, =Settings, broker lost, =Settings, logout, =OutOfOrder:Disconnected";
    QTest::newRow("invalid ticket during the login page") << 200
        << "terminal online, maintenance entry, =Login, invalid ticket, =Login, page ends, maintenance entry, "
           "=EntryGate/Initial";

    // Card issuing and tickets.
    QTest::newRow("card issued") << 200 << "terminal online, tap, issue settles, =EntryGate/Initial";
    QTest::newRow("tap on the out-of-order page") << 200
        << "terminal online, reader fails, =OutOfOrder:RFID error, tap, reader recovers, =EntryGate/Initial, "
           "no card moved";
    QTest::newRow("card in the mouth without an issue") << 200 << "terminal online, card in mouth, =EntryGate/Initial";
    QTest::newRow("empty stack keeps the no-cards page") << 200
        << "terminal online, stack empty, tap, " + noCards + ", retry, " + noCards + ", stack refilled, retry, "
           "=EntryGate/Initial";
    QTest::newRow("the end of a session looks for a card") << 600000
        << "terminal online, stack empty, tap, " + noCards + ", pin, =Settings, stack refilled, logout, "
           "=EntryGate/Initial";
    QTest::newRow("valid ticket at an exit gate after a failed issue") << 600000
        << "terminal online, stack empty, tap, " + noCards + ", exit gate, valid ticket, "
           "=EntryGate/Final:Have a nice trip, gate idle, =EntryGate/Initial";
    QTest::newRow("card issuer in error") << 200
        << "terminal online, =EntryGate/Initial, reader fails, =OutOfOrder:RFID error, reader recovers, "
           "=EntryGate/Initial";
    QTest::newRow("entry gate turned into an exit gate") << 600000
        << "terminal online, stack empty, tap, " + noCards + ", exit gate, =EntryGate/Initial:Please insert your card";
    QTest::newRow("dispenser jammed") << 200
        << "terminal online, =EntryGate/Initial, jam, =OutOfOrder:Dispenser jammed, unjam, =EntryGate/Initial";
    QTest::newRow("card issuer in error at an exit gate") << 200
        << "exit gate, terminal online, reader fails, =EntryGate/Initial";
    QTest::newRow("card issuer in error under the screen saver") << 200
        << "terminal online, ignition off, reader fails, =ScreenSaver, ignition on, =OutOfOrder:RFID error";
}

void tst_GUIManagerScreenSequences::windowShowsWhatTheStatesCallFor()
{
    QFETCH(int, retryMs);
    QFETCH(QString, sequence);

    Lane lane(broker.port(), broker);
    lane.bench.options.noCardsRetryMs = retryMs;
    QVERIFY(lane.start());

    QString done;
    for (const QString& step : sequence.split(", ")) {
        QString failure;
        const bool ok = step.startsWith('=') ? lane.expect(step.mid(1), &failure) : lane.act(step, &failure);
        QVERIFY2(ok, qPrintable(QStringLiteral("after \"%1\" at \"%2\": %3").arg(done, step, failure)));
        done += (done.isEmpty() ? "" : ", ") + step;
    }
}

QTEST_MAIN(tst_GUIManagerScreenSequences)
#include "tst_GUIManagerScreenSequences.moc"
