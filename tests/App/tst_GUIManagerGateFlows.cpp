/*
 * Qt Test cases for how a GUIManager answers validated tickets and issues cards at a gate. The
 * cases share one MqttBroker, started once in initTestCase. Each case builds its own
 * ControllerBench on the broker's port, sets the gate type, brings the terminal online, and then
 * either delivers a scan message or calls issueCard. Results are checked on the manager's screen
 * and gate step, on the gate-page signal order kept by GatePageRecorder, on captured log lines,
 * and on what was published or requested. EntryGate adds a GatePeer that plays the card reader and
 * dispenser, and WrittenAfter checks that chosen log lines come only after the sound request
 * reached the broker.
 */
#include "BenchProbe.h"
#include "CardIssuer.h"
#include "ControllerBench.h"
#include "GatePeer.h"
#include "LogCapture.h"
#include "MqttBroker.h"
#include "NotifyRecorder.h"
#include "Transaction.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

// What the driver meets at the gate: card issuing at the entry gate, and the
// answer to every validated ticket.
class tst_GUIManagerGateFlows : public QObject {
    Q_OBJECT

    MqttBroker broker;

private slots:
    // Runs once before any test: prepares the program and starts the broker every bench in this
    // class connects to by port, printing the broker's log if it fails to start.
    void initTestCase();

    // Each _data slot fills rows for the test slot of the same name, and QFETCH there reads the
    // columns back by name and type, so the two must stay in step.
    void validatedTicketIsAnswered_data();
    void validatedTicketIsAnswered();
    void soundGoesOutBeforeTheTicketIsLogged_data();
    void soundGoesOutBeforeTheTicketIsLogged();
    void repeatedTicketIsLoggedAndShownEveryTime();
    void issuedCardEndsReadyForTheNext_data();
    void issuedCardEndsReadyForTheNext();
    void tapWhileTheNextCardIsPreparedIssuesIt();
    void issueFailureShowsTheErrorPage_data();
    void issueFailureShowsTheErrorPage();
    void issueAtAnExitGateDoesNothing();
    void oversizedTicketIsLoggedAsAnExcerpt();
};

namespace {

// The gate page's signals, in the order they came; "processFinished!" when
// errorOccured held at that moment (the page reads it then).
class GatePageRecorder {
public:
    // Records from construction on, so signals sent before a recorder exists are not in its lists.
    explicit GatePageRecorder(GUIManager& manager)
    {
        // m_context is the receiver for every connection, so destroying the recorder destroys
        // m_context and drops the connections before any lambda that captured this could run on a
        // dead object.
        QObject::connect(&manager, &GUIManager::processStarted, &m_context, [this] { page << "processStarted"; });
        // errorOccured is read while the signal is delivered, not later, so each entry reflects
        // the error state at that emission.
        QObject::connect(&manager, &GUIManager::processFinished, &m_context,
                         [this, &manager] { page << (manager.errorOccured() ? "processFinished!" : "processFinished"); });
        QObject::connect(&manager, &GUIManager::resetInitialScreen, &m_context, [this] { page << "resetInitialScreen"; });
        // Stores the text as it is at each messageChanged, so later changes never rewrite earlier
        // entries.
        QObject::connect(&manager, &GUIManager::messageChanged, &m_context, [this, &manager] { messages << manager.message(); });
    }

    // Names of the gate-page signals in order of arrival, with the "!" suffix marking a failed
    // finish.
    QStringList page;
    QStringList messages;

private:
    // Declared after the lists so it is destroyed first, cutting the connections before the lists
    // go away.
    QObject m_context;
};

// An entry gate online, its reader and dispenser played by a gate peer.
struct EntryGate {
    // devices is built from bench's services and topics, which works only because bench is
    // declared before devices and is therefore constructed first.
    explicit EntryGate(quint16 port)
        : bench(port)
        , devices(bench.services(), bench.topic("rfid"), bench.topic("dispenser"))
    {
    }

    // Returns once both devices have reported and the issuer is ready, or
    // in error with a jammed dispenser.
    bool start(bool jammed = false)
    {
        // Short-circuits at the first failing step: the terminal must be online before the gate
        // peer starts.
        if (!bench.start() || !bench.reportTerminal(ControllerBench::online()) || !devices.start())
            return false;
        // The dispenser first: the issuer sees a jam only when the reader's
        // report makes it look again.
        devices.setJammed(jammed);
        // The jam flag has to be set before this report, since the reader's report is what makes
        // the issuer look at the dispenser again.
        devices.reportStatus();
        const auto state = jammed ? manager::CardIssuer::Error : manager::CardIssuer::Ready;
        // Waits for Ready with a working dispenser, or for Error with a jammed one; false if that
        // state never comes.
        return waitUntil([&] { return bench.manager().cardIssuer().state() == state; });
    }

    ControllerBench bench;
    GatePeer devices;
};

// Builds a compact JSON answer with completed false, for example denied(3, "Stack empty") gives
// {"completed":false,"error":{"code":3,"description":"Stack empty"}}, used as a dispenser fault
// answer.
QByteArray denied(int code, const QString& description)
{
    const QJsonObject error { { "code", code }, { "description", description } };
    return QJsonDocument(QJsonObject { { "completed", false }, { "error", error } }).toJson(QJsonDocument::Compact);
}

// Holds every line that starts with one of the prefixes until the probe has
// seen a message on topic, or gives up on it: a line written before the
// message went out would wait for nothing, the program being busy writing it.
class WrittenAfter {
public:
    // current() is set before the handler is installed, so the handler always finds this object;
    // as current() is a single static pointer, only one WrittenAfter may exist at a time.
    WrittenAfter(BenchProbe& probe, const QString& topic, const QStringList& prefixes)
        : m_probe(probe)
        , m_topic(topic)
        , m_prefixes(prefixes)
    {
        current() = this;
        m_previous = qInstallMessageHandler(&WrittenAfter::handler);
    }
    // Puts back the handler that was in place before, then clears current(), in the reverse order
    // of the constructor.
    ~WrittenAfter()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }

    // Every line that matched a prefix, whether it waited successfully or not.
    QStringList held;
    // Lines whose wait failed, and every matching line after the first failure.
    QStringList early;

private:
    // A function-local static holding the live instance, since a plain function pointer handler
    // cannot carry this.
    static WrittenAfter*& current()
    {
        static WrittenAfter* instance = nullptr;
        return instance;
    }

    // Runs on every Qt log message while installed. A matching line blocks the logging code in
    // waitFor for up to 2000 ms until the probe sees a message on the topic, and every line,
    // matching or not, is then passed on to the previous handler so other captures still see it.
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        WrittenAfter* self = current();
        const auto prefixed = [&text](const QString& prefix) { return text.startsWith(prefix); };
        if (std::any_of(self->m_prefixes.begin(), self->m_prefixes.end(), prefixed)) {
            self->held << text;
            // Once one line has come early the rest are counted early without waiting, so a
            // missing sound costs at most one 2000 ms wait.
            if (!self->early.isEmpty() || !self->m_probe.waitFor(self->m_topic, 2000))
                self->early << text;
        }
        self->m_previous(type, context, text);
    }

    BenchProbe& m_probe;
    QString m_topic;
    QStringList m_prefixes;
    QtMessageHandler m_previous = nullptr;
};

// The requests the peer received on one operation of a service.
QList<QJsonObject> requestsOn(ControllerBench& bench, const QString& operation)
{
    // Keeps messages whose topic starts with operation followed by "/request/", for example
    // "t/rfid/card/write/request/7" for operation "t/rfid/card/write"; a payload that is not a
    // JSON object gives an empty object.
    QList<QJsonObject> requests;
    for (const ServicePeer::Message& message : bench.services().messages()) {
        if (message.topic.startsWith(operation + "/request/"))
            requests << QJsonDocument::fromJson(message.payload).object();
    }
    return requests;
}

} // namespace

void tst_GUIManagerGateFlows::initTestCase()
{
    ControllerBench::prepareProgram();
    QVERIFY2(broker.start(), qPrintable(broker.log()));
}

// Rows differ by gate type, an open settings session, the scan source and validity; empty sound
// means no audio request, and an empty page list means no gate-page signal.
void tst_GUIManagerGateFlows::validatedTicketIsAnswered_data()
{
    QTest::addColumn<bool>("entryGate");
    QTest::addColumn<bool>("session");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("sound"); // empty: none
    QTest::addColumn<QStringList>("page");
    QTest::addColumn<QString>("screen");

    const QString validSound = "/opt/quvo/novkterminalui/Valid.wav";
    const QString invalidSound = "/opt/quvo/novkterminalui/Invalid.wav";
    // An invalid ticket only sends the gate page back to idle and starts no process.
    const QStringList idleAgain { "resetInitialScreen" };

    // A valid ticket at an entry gate starts and ends no process of the gate page.
    QTest::newRow("valid card, entry gate") << true << false << "diz/rfid/scanned" << true << validSound
                                            << QStringList() << "EntryGate";
    // At an exit gate a valid ticket runs a whole gate-page process and leaves the screen on
    // EntryGate.
    QTest::newRow("valid barcode, exit gate") << false << false << "diz/barcode/scanned" << true << validSound
                                              << QStringList { "processStarted", "processFinished", "resetInitialScreen" }
                                              << "EntryGate";
    QTest::newRow("invalid card, entry gate") << true << false << "diz/rfid/scanned" << false << invalidSound << idleAgain
                                              << "Invalid";
    QTest::newRow("invalid barcode, exit gate") << false << false << "diz/barcode/scanned" << false << invalidSound
                                                << idleAgain << "Invalid";
    // With a settings session open, tickets play no sound, touch no gate page and keep the
    // Settings screen, valid or not.
    QTest::newRow("valid card, session") << false << true << "diz/rfid/scanned" << true << "" << QStringList()
                                         << "Settings";
    QTest::newRow("invalid card, session") << true << true << "diz/rfid/scanned" << false << "" << QStringList()
                                           << "Settings";
}

void tst_GUIManagerGateFlows::validatedTicketIsAnswered()
{
    QFETCH(bool, entryGate);
    QFETCH(bool, session);
    QFETCH(QString, source);
    QFETCH(bool, valid);
    QFETCH(QString, sound);
    QFETCH(QStringList, page);
    QFETCH(QString, screen);

    // A fresh bench per row, so no row sees state left by another.
    ControllerBench bench(broker.port());
    bench.config().set("gui/isEntryGate", entryGate);
    QVERIFY(bench.start());
    GUIManager& manager = bench.manager();
    QVERIFY(bench.reportTerminal(ControllerBench::online()));
    if (session)
        manager.settingsLoginRequest("8264");
    // Drops what the service peer recorded during start-up and login before the ticket arrives.
    bench.services().clear();
    // Attached after setup, so signals from start-up and login are not recorded.
    GatePageRecorder recorder(manager);
    // denyReason id is 0 for a valid ticket and 3 for an invalid one.
    const QJsonObject transaction { { "result", valid }, { "type", 1 }, { "uid", "04A1B2C3" }, { "denyReason", QJsonObject { { "id", valid ? 0 : 3 } } } };

    QVERIFY(bench.deliver(bench.topic(source), QJsonObject { { "transaction", transaction } }));

    // The manager exposes the ticket exactly as Transaction turns the delivered object into a map.
    QCOMPARE(bench.transaction(), Transaction(transaction).toMap());
    QCOMPARE(manager.screen(), screen);
    if (screen == "Invalid")
        QCOMPARE(manager.screenTimer().interval(), bench.options.invalidScreenMs);
    if (page.endsWith("resetInitialScreen"))
        QVERIFY2(waitUntil([&] { return recorder.page.endsWith("resetInitialScreen"); }), "the gate page did not come back");
    QCOMPARE(recorder.page, page);
    QCOMPARE(manager.gateStep(), QString("Initial"));
    // Flushes so that every request sent is recorded before the published lists are read.
    QVERIFY(bench.flush());
    QStringList played;
    for (const QJsonObject& request : bench.publishedOn(bench.topic("inspector/audio/play")))
        played << request.value("filepath").toString();
    // At most one audio request per ticket, carrying the expected file path.
    QCOMPARE(played, sound.isEmpty() ? QStringList() : QStringList { sound });
    QVERIFY2(bench.publishedOn(bench.topic("board/led/play/request/1")).isEmpty(), "tickets drive no LEDs");
}

void tst_GUIManagerGateFlows::soundGoesOutBeforeTheTicketIsLogged_data()
{
    QTest::addColumn<bool>("entryGate");
    QTest::addColumn<bool>("valid");

    QTest::newRow("valid ticket, entry gate") << true << true;
    QTest::newRow("invalid ticket, exit gate") << false << false;
}

// The driver waits for the sound; the lines about the ticket can wait for it.
void tst_GUIManagerGateFlows::soundGoesOutBeforeTheTicketIsLogged()
{
    QFETCH(bool, entryGate);
    QFETCH(bool, valid);

    ControllerBench bench(broker.port());
    bench.config().set("gui/isEntryGate", entryGate);
    QVERIFY(bench.start());
    QVERIFY(bench.reportTerminal(ControllerBench::online()));
    // A separate broker client subscribed to the sound topic, so it sees the play request as it
    // goes through the broker.
    BenchProbe probe;
    const QString sound = bench.topic("inspector/audio/play");
    QVERIFY(probe.connectTo(broker.port()) && probe.subscribe(sound));
    const QStringList lines { "[Inspector] Playing audio file", "[GUIManager] NOKVTerminal ticket validated",
                              "[GUIManager] ExitGate", "[GUIManager] Contents" };
    // Installed before delivery, so any of the four lines written while the ticket is handled is
    // held until the probe has the sound request.
    WrittenAfter written(probe, sound, lines);

    QVERIFY(bench.deliver(bench.topic("diz/rfid/scanned"),
                          QJsonObject { { "transaction", QJsonObject { { "result", valid }, { "type", 1 } } } }));

    // Four matching lines were written in all while the ticket was handled.
    QCOMPARE(written.held.size(), lines.size());
    // An empty early list means each held line was written only after the sound request reached
    // the probe.
    QVERIFY2(written.early.isEmpty(), qPrintable("written before the sound request went out: " + written.early.join(" | ")));
}

// A card shown again gives the same result again: it is logged and shown
// each time, and a different result (or the same in another language)
// replaces it.
void tst_GUIManagerGateFlows::repeatedTicketIsLoggedAndShownEveryTime()
{
    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    QVERIFY(bench.reportTerminal(ControllerBench::online()));
    GUIManager& manager = bench.manager();
    // Single is refused with deny reason id 100, Day is valid.
    const QJsonObject single { { "result", false }, { "type", 1 }, { "fareProductName", "Single" },
                               { "denyReason", QJsonObject { { "id", 100 } } } };
    const QJsonObject day { { "result", true }, { "type", 1 }, { "fareProductName", "Day" } };
    // Five deliveries: Single twice, then Day, then Single again, then Single in el_GR, so both
    // repeats and a language change after a repeat are covered.
    const QList<QPair<QString, QJsonObject>> tickets { { "en_US", single }, { "en_US", single }, { "en_US", day },
                                                       { "en_US", single }, { "el_GR", single } };
    LogCapture log;

    QStringList shown;
    for (const auto& ticket : tickets) {
        manager.setLanguage(ticket.first);
        QVERIFY(bench.deliver(bench.topic("diz/rfid/scanned"), QJsonObject { { "transaction", ticket.second } }));
        QCOMPARE(bench.transaction(), Transaction(ticket.second).toMap());
        // The deny reason text as shown for each ticket, in the language set for it.
        shown << bench.transaction().value("denyReason").toString();
    }

    const QStringList contents = log.texts("[GUIManager] Contents : ");
    // One Contents line per delivery, the repeated ones included.
    QCOMPARE(contents.size(), tickets.size());
    QCOMPARE(contents.at(1), contents.at(0));
    QVERIFY2(contents.at(0).contains("Single") && contents.at(2).contains("Day"), qPrintable(contents.join('\n')));
    QCOMPARE(contents.at(3), contents.at(0));
    QVERIFY2(contents.at(4) != contents.at(0), "the same ticket in another language is logged in that language");
    // The fifth ticket's deny reason is shown in the el_GR text.
    QCOMPARE(shown.at(4), QString::fromUtf8("Το εισιτήριο δεν είναι έγκυρο"));
    // Sets the language back to en_US at the end of the test.
    manager.setLanguage("en_US");
}

void tst_GUIManagerGateFlows::issuedCardEndsReadyForTheNext_data()
{
    QTest::addColumn<int>("taps");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("page");

    // One tap walks through issuing, collection, preparing the next card and ready.
    QTest::newRow("one tap") << 1
                             << QStringList { "Issuing card", "Card collected", "Preparing next card", "Ready to issue card" }
                             << QStringList { "processStarted", "processFinished", "resetInitialScreen" };
    // The second tap is ignored; the running issue and its pages go on.
    QTest::newRow("tapped twice") << 2
                                  << QStringList { "Issuing card", "Card collected", "Preparing next card", "Ready to issue card" }
                                  << QStringList { "processStarted", "processFinished", "resetInitialScreen" };
}

// Runs the issue with 1 or 2 taps and checks the same messages and pages either way.
void tst_GUIManagerGateFlows::issuedCardEndsReadyForTheNext()
{
    QFETCH(int, taps);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, page);

    EntryGate gate(broker.port());
    QVERIFY(gate.start());
    GUIManager& manager = gate.bench.manager();
    GatePageRecorder recorder(manager);
    // Captures only the lines from the taps on, not those from gate start-up.
    LogCapture log;

    for (int tap = 0; tap < taps; ++tap)
        manager.issueCard();

    QVERIFY2(waitUntil([&] { return manager.message() == "Ready to issue card"; }), qPrintable(recorder.messages.join(" | ")));
    QCOMPARE(recorder.messages, messages);
    QCOMPARE(recorder.page, page);
    QVERIFY(!manager.errorOccured());
    // One ignored-tap warning per extra tap: 1 tap gives 0, 2 taps give 1.
    QCOMPARE(log.count("[GUIManager] WARN: Card issue running. Tap ignored."), taps - 1);
    // The driver has a minute to take the card.
    QVERIFY(log.contains("[CardIssuer] Waiting for card to be collected (timeout=60 sec)"));
    // The issuer's result holds no card once the driver has taken it.
    QVERIFY(log.contains("[GUIManager] Card issued successfully : <null>"));
    // Two dispenser issue steps: the card handed out and the next one prepared.
    QCOMPARE(gate.devices.steps.count("issue"), 2);

    // Exactly one card written, its data checked field by field below.
    const QList<QJsonObject> written = requestsOn(gate.bench, gate.bench.topic("rfid/card/write"));
    QCOMPARE(written.size(), 1);
    const QJsonObject record = written.first().value("data").toObject();
    // The first entry of the usage log, which must be an entry record for this device and
    // location.
    const QJsonObject usage = record.value("usageLog").toArray().first().toObject();
    QCOMPARE(record.value("info").toObject().value("customsId").toInt(), 1);
    QCOMPARE(record.value("info").toObject().value("status").toString(), QString("active"));
    QCOMPARE(record.value("usageCounter").toInt(), 1);
    QCOMPARE(usage.value("type").toString(), QString("entry"));
    QCOMPARE(usage.value("deviceId").toString(), QString("NOVK-0001"));
    QCOMPARE(usage.value("locationId").toString(), QString("quvo-rnd"));
}

void tst_GUIManagerGateFlows::tapWhileTheNextCardIsPreparedIssuesIt()
{
    EntryGate gate(broker.port());
    QVERIFY(gate.start());
    GUIManager& manager = gate.bench.manager();
    // First issue runs until the next card is being prepared, where the second tap is meant to
    // land.
    manager.issueCard();
    QVERIFY(waitUntil([&] { return manager.message() == "Preparing next card"; }));
    // Attached after the first issue, so only the second issue's signals are recorded.
    GatePageRecorder recorder(manager);
    LogCapture log;

    manager.issueCard();

    QVERIFY2(waitUntil([&] { return manager.message() == "Ready to issue card"; }), qPrintable(recorder.messages.join(" | ")));
    // Checks that the second tap really came during preparation; if not, the rest would prove
    // nothing.
    QVERIFY2(log.contains("[CardIssuer] Preparation running. Issuing when it is done."), "the tap came too late to test anything");
    QCOMPARE(recorder.messages,
             (QStringList { "Issuing card", "Card collected", "Preparing next card", "Ready to issue card" }));
    QCOMPARE(recorder.page, (QStringList { "processStarted", "processFinished", "resetInitialScreen" }));
    QVERIFY(!manager.errorOccured());
    QVERIFY(!log.contains(QtCriticalMsg, "ERROR"));
    // The first card, the one prepared during the tap, and the next one.
    QCOMPARE(gate.devices.steps.count("issue"), 3);
    QCOMPARE(gate.devices.cardsWithDriver.size(), 2);
    // The last card handed to the driver was written once, with usageCounter 1.
    QCOMPARE(gate.devices.chip(gate.devices.cardsWithDriver.last()).value("usageCounter").toInt(), 1);
}

void tst_GUIManagerGateFlows::issueFailureShowsTheErrorPage_data()
{
    // held says whether the error page must stay until a card becomes ready again.
    QTest::addColumn<QString>("operation"); // the dispenser operation that fails
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("errorScreen");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<bool>("held"); // the page stays until a card is ready

    // An empty stack gives the no-cards error screen and holds the page.
    QTest::newRow("no cards left") << "issue" << denied(3, "Stack empty") << "Issue failed : Stack empty"
                                   << int(GUIManager::ErrorAvailableCards)
                                   << "There are no cards available \n Please wait for assistance" << true;
    // A stuck card on eject asks the driver to try again and lets the page return to idle.
    QTest::newRow("card stuck") << "eject" << denied(5, "Card stuck") << "Failed to eject card : Card stuck"
                                << int(GUIManager::ErrorRepeatAction) << "Please try again" << false;
}

void tst_GUIManagerGateFlows::issueFailureShowsTheErrorPage()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, answer);
    QFETCH(QString, error);
    QFETCH(int, errorScreen);
    QFETCH(QString, errorText);
    QFETCH(bool, held);

    EntryGate gate(broker.port());
    // Set before start, so every call of the operation is answered with this fault from the first
    // one.
    gate.devices.faultAlways(operation, answer);
    // Short no-cards retry so that background preparations come quickly.
    gate.bench.options.noCardsRetryMs = 50;
    QVERIFY(gate.start());
    GUIManager& manager = gate.bench.manager();
    GatePageRecorder recorder(manager);
    LogCapture log;

    manager.issueCard();

    // Waits for a finish seen while errorOccured is true.
    QVERIFY2(waitUntil([&] { return recorder.page.contains("processFinished!"); }),
             qPrintable("the issue did not end in the error page: " + recorder.page.join(", ")));
    QCOMPARE(manager.gateStep(), QString("Error"));
    // The message shown is "FAILED: " followed by the failure text.
    QCOMPARE(manager.message(), "FAILED: " + error);
    QVERIFY(log.contains(QtCriticalMsg, "[GUIManager] ERROR: Failed to issue card : " + error));
    QCOMPARE(manager.currentErrorScreen(), errorScreen);
    QCOMPARE(manager.errorMessageScreen(), errorText);
    // A failed issue does not go on to prepare a next card.
    QVERIFY2(!recorder.messages.contains("Preparing next card"), "no next card after a failure");

    if (held) {
        // Background preparations meet the same empty stack: the page stays.
        const int before = gate.devices.steps.count("issue");
        QVERIFY(waitUntil([&] { return gate.devices.steps.count("issue") >= before + 2; }));
        QCOMPARE(manager.gateStep(), QString("Error"));
        QVERIFY(manager.errorOccured());
        // With the fault cleared the next preparation succeeds, and only then is the page expected
        // back at idle.
        gate.devices.clearFaults(operation);
    }
    QVERIFY2(waitUntil([&] { return recorder.page.endsWith("resetInitialScreen"); }),
             qPrintable("the gate page did not return to idle: " + recorder.page.join(", ")));
    // One process, finished in error, then back to idle.
    QCOMPARE(recorder.page, (QStringList { "processStarted", "processFinished!", "resetInitialScreen" }));
    // Once the page is back at idle, errorOccured is false again.
    QVERIFY2(!manager.errorOccured(), "the error belongs to the failed issue only");
    QCOMPARE(manager.gateStep(), QString("Initial"));
}

void tst_GUIManagerGateFlows::issueAtAnExitGateDoesNothing()
{
    ControllerBench bench(broker.port());
    bench.config().set("gui/isEntryGate", false);
    QVERIFY(bench.start());
    // Drops start-up traffic so only what issueCard causes is checked.
    bench.services().clear();
    // Records every signal of the manager, so any change at all would show up.
    NotifyRecorder emitted(&bench.manager(), NotifyRecorder::AllSignals);
    LogCapture log;

    bench.manager().issueCard();

    // No signal at all is emitted for an issue request at an exit gate.
    QCOMPARE(emitted.takeChanged(), QStringList());
    QVERIFY(log.contains(QtWarningMsg, "[GUIManager] WARN: Card issuing requested at an exit gate. Ignoring."));
    QVERIFY(bench.flush());
    // No message of any kind was sent to a dispenser topic.
    for (const ServicePeer::Message& message : bench.services().messages())
        QVERIFY2(!message.topic.startsWith(bench.topic("dispenser")), qPrintable("sent to the dispenser: " + message.topic));
}

void tst_GUIManagerGateFlows::oversizedTicketIsLoggedAsAnExcerpt()
{
    ControllerBench bench(broker.port());
    QVERIFY(bench.start());
    QVERIFY(bench.reportTerminal(ControllerBench::online()));
    // A 300000-character product name, to make the logged ticket large.
    const QString product(300000, 'A');
    LogCapture log;

    QVERIFY(bench.deliver(bench.topic("diz/rfid/scanned"),
                          QJsonObject { { "transaction", QJsonObject { { "result", true }, { "type", 1 }, { "fareProductName", product } } } }));

    const QStringList contents = log.texts("[GUIManager] Contents : ");
    QCOMPARE(contents.size(), 1);
    // The Contents line stays under 1000 characters and ends with " bytes)".
    QVERIFY2(contents.first().size() < 1000 && contents.first().endsWith(" bytes)"),
             qPrintable("the ticket's line must show an excerpt: " + contents.first().right(60)));
    // Only the log is shortened; the transaction keeps the whole name under fareProduct.
    QCOMPARE(bench.transaction().value("fareProduct").toString(), product);
}

// QTEST_MAIN creates the application and runs every private slot; the moc include is needed
// because a Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(tst_GUIManagerGateFlows)
#include "tst_GUIManagerGateFlows.moc"
