/*
 * Measures each benchmark figure twice in one run, once on the terminal program and once on a bare
 * floor, and adds one or more rows of medians or percentiles to the shared BenchTable. The message
 * and start figures run the program and the floors as child processes (BenchProcess) in the
 * temporary directory, and drive them over the broker through the two BenchProbe clients that the
 * constructor connects. The event figures instead build EventManager and GUIManager in this
 * process, against event stores generated in the same directory. prepareProgramDir has to run
 * before the program is started, because the copied executable and its configuration live there.
 */
#include "BenchFigures.h"

#include "BenchProcess.h"
#include "Config.h"
#include "Event.h"
#include "EventManager.h"
#include "GUIManager.h"

#include <QDateTime>
#include <QDir>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

const QString StatusTopic = QStringLiteral("quvo/diz/status");
const QString TicketTopic = QStringLiteral("quvo/diz/rfid/scanned");
const QString SoundTopic = QStringLiteral("quvo/inspector/audio/play");
const QString OwnTopics = QStringLiteral("quvo/ui/#");
const QString OwnStatusRequest = QStringLiteral("quvo/ui/status/get");
const QString OwnStatus = QStringLiteral("quvo/ui/status");
// One wildcard subscription covers the floor's ping, pong and announce topics.
const QString FloorTopics = QStringLiteral("bench/floor/#");
const QString FloorPing = QStringLiteral("bench/floor/ping");
const QString FloorPong = QStringLiteral("bench/floor/pong");
const QString FloorAnnounce = QStringLiteral("bench/floor/announce");
const QString FirstFrame = QStringLiteral("First frame shown");

// Fractional milliseconds, so 1500 µs apart gives 1.5.
double millisBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A status report of a terminal in service, as its validation service sends
// it many times a second: four reader slots with their secure access modules.
QByteArray statusMessage()
{
    // Slots 0 and 1 are enabled and only slot 0 is unlocked; each uid ends in its slot number.
    QJsonArray sams;
    for (int slot = 0; slot < 4; ++slot) {
        sams.append(QJsonObject { { "slot", slot },
                                  { "enabled", slot < 2 },
                                  { "unlocked", slot == 0 },
                                  { "atr", "3B DF 18 FF 81 F1 FE 43 00 3F 03 83" },
                                  { "batch", "B7" },
                                  { "mode", "AV3" },
                                  { "name", "SAM AV3" },
                                  { "production", "2023-05-12" },
                                  { "uid", QStringLiteral("04A1B2C3D4E5F%1").arg(slot) },
                                  { "vendor", "Secure Modules" },
                                  { "version", "3.0" } });
    }
    const QJsonObject rfid { { "active", true }, { "error", "" }, { "state", 2 },
                             { "slots", QJsonArray { true, true, false, false } }, { "sams", sams } };
    const QJsonObject barcode { { "active", true }, { "enabled", true } };
    const QJsonObject state { { "init", false }, { "hasRfid", true }, { "hasObu", true }, { "hasRoute", true },
                              { "hasNtp", true } };
    return QJsonDocument(QJsonObject { { "device", QJsonObject { { "rfid", rfid }, { "barcode", barcode } } },
                                       { "service", true },
                                       { "obu", QJsonObject { { "vehicleUuid", "7d0c4be2-5a51-4bd3-9b8e-2f5f0c1e9a11" } } },
                                       { "route", QJsonObject { { "axisName", "Airport - Harbour" } } },
                                       { "state", state } })
        .toJson(QJsonDocument::Compact);
}

// A successful transaction; the benchmark waits for the program to answer it on SoundTopic, both
// to see that the program is ready and to time it.
QByteArray validTicket()
{
    const QJsonObject barcode { { "fromStopGroupName", "Airport" }, { "toStopGroupName", "Harbour" },
                                { "transferRemainingMin", 40 } };
    const QJsonObject transaction { { "result", true }, { "type", 0 }, { "ticketId", "T-000123" },
                                    { "fareProductName", "Single" }, { "passengerTypeName", "Adult" },
                                    { "barcode", barcode } };
    return QJsonDocument(QJsonObject { { "transaction", transaction } }).toJson(QJsonDocument::Compact);
}

// Blocks the calling thread; no Qt events are handled meanwhile.
void settle(int msec)
{
    QThread::msleep(ulong(msec));
}

} // namespace

// Each chain of && stops at its first failure, and the readiness flags decide whether
// measureMessages and measureStarts run at all. Only m_probe subscribes to SoundTopic, because
// only the message figures wait for the program's sound request.
BenchFigures::BenchFigures(const Options &options, BenchTable &table)
    : m_options(options)
    , m_table(table)
{
    m_probeReady = m_probe.connectTo(options.port) && m_probe.subscribe(OwnTopics) && m_probe.subscribe(SoundTopic)
        && m_probe.subscribe(FloorTopics);
    if (!m_probeReady)
        qWarning().noquote() << "The benchmark's client cannot use the broker on port" << options.port;
    m_startProbeReady = m_startProbe.connectTo(options.startPort) && m_startProbe.subscribe(OwnTopics)
        && m_startProbe.subscribe(FloorTopics);
    if (!m_startProbeReady)
        qWarning().noquote() << "The benchmark's client cannot use the broker on port" << options.startPort;
}

// Both measureMessages and measureStarts call this: the executable is copied only once, while
// serialnumber and gui.conf are rewritten on every call, since opening a QFile WriteOnly truncates
// it.
bool BenchFigures::prepareProgramDir()
{
    const QString dir = m_dir.path();
    // The program keeps its event store beside itself: a copy keeps the run's own.
    const QString copy = dir + QStringLiteral("/NOVKTerminalUI");
    if (!QFile::exists(copy) && !QFile::copy(m_options.program, copy))
        return false;
    QFile serial(dir + QStringLiteral("/serialnumber"));
    QFile config(dir + QStringLiteral("/gui.conf"));
    if (!serial.open(QIODevice::WriteOnly) || !config.open(QIODevice::WriteOnly))
        return false;
    serial.write("NOVK-BENCH-0001\n");
    // deviceId is set to the serialnumber file's path as QFile reports it.
    config.write("[gui]\ndeviceId=" + serial.fileName().toUtf8() + "\nlocale=en_US\n\n[log]\nsyslog=false\n");
    return true;
}

QStringList BenchFigures::programArguments(quint16 port) const
{
    // The program is pointed at the local broker on the given port and at the gui.conf that
    // prepareProgramDir wrote.
    return { QStringLiteral("-H"), QStringLiteral("127.0.0.1"), QStringLiteral("-P"), QString::number(port),
             QStringLiteral("-f"), m_dir.filePath(QStringLiteral("gui.conf")) };
}

// Clearing before each publish keeps an answer to an earlier try from counting. Each try waits 500
// ms, so msec 30000 allows about 60 publishes, and the last try can overrun msec by up to 500 ms.
bool BenchFigures::answers(const QString &topic, const QByteArray &payload, const QString &answerTopic, int msec)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < msec) {
        m_probe.clear();
        m_probe.publish(topic, payload);
        if (m_probe.waitFor(answerTopic, 500))
            return true;
    }
    return false;
}

bool BenchFigures::measureMessages()
{
    if (!m_probeReady || !m_dir.isValid() || !prepareProgramDir()) {
        qWarning().noquote() << "Message figures: no place to run the program";
        return false;
    }
    BenchProcess program(m_dir.filePath(QStringLiteral("NOVKTerminalUI")), programArguments(m_options.port),
                         m_dir.filePath(QStringLiteral("program-messages.log")), m_dir.path());
    // The floor counts messages on StatusTopic and answers each FloorPing on FloorPong, with its
    // count so far as the payload.
    BenchProcess floor(m_options.mqttFloor,
                       { QString::number(m_options.port), QStringLiteral("listen"), StatusTopic, FloorPing, FloorPong },
                       m_dir.filePath(QStringLiteral("floor-messages.log")));
    // The ticket round trip shows that the program is connected and subscribed, and the ping round
    // trip shows the same for the floor. Only then are bursts worth timing.
    if (!program.start() || !floor.start() || !answers(TicketTopic, validTicket(), SoundTopic, 30000)
        || !answers(FloorPing, QByteArray(), FloorPong, 10000)) {
        qWarning().noquote() << "Message figures: the program or its floor does not answer\n" << program.output();
        return false;
    }

    // Status bursts: both listen to the same topic at once; CPU per message.
    const QByteArray status = statusMessage();
    QVector<double> programCost;
    QVector<double> floorCost;
    int floorMissing = 0;
    // The first burst is not counted: it brings the program online.
    for (int burst = 0; burst <= m_options.bursts; ++burst) {
        m_probe.clear();
        // The pong's payload is the floor's message count before this burst.
        m_probe.publish(FloorPing, QByteArray());
        BenchProbe::Arrival before;
        if (!m_probe.waitFor(FloorPong, 10000, &before))
            return false;
        // CPU is read after both sides are idle, so the difference covers only this burst.
        const qint64 programBefore = program.cpuNanos();
        const qint64 floorBefore = floor.cpuNanos();

        const auto start = Clock::now();
        // The rate is taken in whole thousands per second: 10000 gives 10 messages per
        // millisecond, 2500 gives 2, and anything under 2000 gives 1.
        const int perMilli = qMax(1, m_options.rate / 1000);
        for (int sent = 0; sent < m_options.messages;) {
            for (int i = 0; i < perMilli && sent < m_options.messages; ++i, ++sent)
                m_probe.publish(StatusTopic, status);
            // The wake-up times are fixed from start, not from the last wake-up: after 20 of 10
            // per millisecond the thread wakes at start + 2000 µs. A late wake-up is therefore
            // caught up by the following slices, which do not sleep.
            std::this_thread::sleep_until(start + std::chrono::microseconds(1000LL * sent / perMilli));
        }
        // Messages are handled in order: an answer to what follows them means
        // all of them have been handled.
        m_probe.clear();
        // The status request goes to the program and the ping to the floor. They are published
        // after the whole burst, and each side is waited on for up to two minutes.
        m_probe.publish(OwnStatusRequest, QByteArray());
        m_probe.publish(FloorPing, QByteArray());
        BenchProbe::Arrival after;
        if (!m_probe.waitFor(OwnStatus, 120000) || !m_probe.waitFor(FloorPong, 120000, &after)) {
            qWarning().noquote() << "Message figures: a burst was not handled in time";
            return false;
        }
        if (burst == 0)
            continue;
        // Nanoseconds / 1000 gives µs per message: 50,000,000 ns over 10000 messages is 5 µs each.
        programCost.append(double(program.cpuNanos() - programBefore) / 1000.0 / m_options.messages);
        floorCost.append(double(floor.cpuNanos() - floorBefore) / 1000.0 / m_options.messages);
        // The rise in the floor's count is how many status messages it received: 10000 sent and a
        // rise of 9990 adds 10 missing.
        floorMissing += m_options.messages - int(after.payload.toLongLong() - before.payload.toLongLong());
    }
    // One row; its sample count is the number of counted bursts.
    m_table.add({ QStringLiteral("%1 status messages/s (%2 B each): CPU per message")
                      .arg(m_options.rate)
                      .arg(status.size()),
                  QStringLiteral("µs"), BenchTable::median(programCost), BenchTable::median(floorCost),
                  programCost.size(),
                  QStringLiteral("median of bursts of %1; floor missed %2").arg(m_options.messages).arg(floorMissing) });

    // Ticket to sound request, and the floor's relay, taken in turns.
    QVector<double> programLatency;
    // Program and floor round trips alternate, with a 10 ms pause after each. A round trip that
    // times out leaves its sample out instead of failing at once.
    QVector<double> floorLatency;
    const QByteArray ticket = validTicket();
    for (int i = 0; i < m_options.tickets; ++i) {
        BenchProbe::Arrival arrival;
        m_probe.clear();
        // The clock is read just before publishing; arrival.at is when the probe received the
        // answer.
        auto sent = Clock::now();
        m_probe.publish(TicketTopic, ticket);
        if (m_probe.waitFor(SoundTopic, 5000, &arrival))
            programLatency.append(millisBetween(sent, arrival.at));
        settle(10);
        m_probe.clear();
        sent = Clock::now();
        m_probe.publish(FloorPing, QByteArray());
        if (m_probe.waitFor(FloorPong, 5000, &arrival))
            floorLatency.append(millisBetween(sent, arrival.at));
        settle(10);
    }
    m_table.add({ QStringLiteral("validated ticket → sound request, p50"), QStringLiteral("ms"),
                  BenchTable::percentile(programLatency, 50), BenchTable::percentile(floorLatency, 50),
                  programLatency.size(), QStringLiteral("floor relays topic A to topic B") });
    m_table.add({ QStringLiteral("validated ticket → sound request, p99"), QStringLiteral("ms"),
                  BenchTable::percentile(programLatency, 99), BenchTable::percentile(floorLatency, 99),
                  programLatency.size(), QString() });
    // The rows above are added even when some round trips timed out; only the result reports it.
    return programLatency.size() == m_options.tickets && floorLatency.size() == m_options.tickets;
}

bool BenchFigures::measureStarts()
{
    if (!m_startProbeReady || !m_dir.isValid() || !prepareProgramDir())
        return false;
    QVector<double> programFrame, floorFrame, programPublish, floorPublish, programRss, floorRss;
    // Each run starts the program, pauses, starts the Qt Quick floor and then the broker floor,
    // and pauses again, so the sides alternate across runs.
    for (int run = 0; run < m_options.starts; ++run) {
        {
            BenchProcess program(m_dir.filePath(QStringLiteral("NOVKTerminalUI")), programArguments(m_options.startPort),
                                 m_dir.filePath(QStringLiteral("program-start.log")), m_dir.path());
            m_startProbe.clear();
            Clock::time_point frame;
            BenchProbe::Arrival published;
            // The first frame comes from the program's own output, and the first publication is
            // anything the start probe receives under OwnTopics.
            if (!program.start() || !program.waitForOutput(FirstFrame, 30000, &frame)
                || !m_startProbe.waitFor(OwnTopics, 30000, &published)) {
                qWarning().noquote() << "Start figures: the program did not start\n" << program.output();
                return false;
            }
            programFrame.append(millisBetween(program.startedAt(), frame));
            programPublish.append(millisBetween(program.startedAt(), published.at));
            // Resident memory is read rssWaitMs after exec, for example 10 s with 10000.
            // sleep_until returns at once if that moment has already passed.
            std::this_thread::sleep_until(program.startedAt() + std::chrono::milliseconds(m_options.rssWaitMs));
            // KiB / 1024 gives MiB.
            programRss.append(double(program.residentKiB()) / 1024.0);
        }
        settle(200);
        {
            BenchProcess floor(m_options.quickFloor, {}, m_dir.filePath(QStringLiteral("floor-start.log")));
            Clock::time_point frame;
            if (!floor.start() || !floor.waitForOutput(FirstFrame, 30000, &frame)) {
                qWarning().noquote() << "Start figures: the Qt Quick floor did not start\n" << floor.output();
                return false;
            }
            floorFrame.append(millisBetween(floor.startedAt(), frame));
            std::this_thread::sleep_until(floor.startedAt() + std::chrono::milliseconds(m_options.rssWaitMs));
            floorRss.append(double(floor.residentKiB()) / 1024.0);
        }
        {
            // In announce mode the floor publishes once and then ends on its own; waitForExit lets
            // it do so before the destructor's stop.
            BenchProcess floor(m_options.mqttFloor, { QString::number(m_options.startPort), QStringLiteral("announce"),
                                                      FloorAnnounce },
                               m_dir.filePath(QStringLiteral("floor-announce.log")));
            m_startProbe.clear();
            BenchProbe::Arrival published;
            if (!floor.start() || !m_startProbe.waitFor(FloorAnnounce, 10000, &published)) {
                qWarning().noquote() << "Start figures: the broker client floor did not publish";
                return false;
            }
            floorPublish.append(millisBetween(floor.startedAt(), published.at));
            floor.waitForExit(5000);
        }
        settle(200);
    }
    m_table.add({ QStringLiteral("exec → first frame"), QStringLiteral("ms"), BenchTable::median(programFrame),
                  BenchTable::median(floorFrame), programFrame.size(),
                  QStringLiteral("floor: bare Qt Quick program, same modules") });
    m_table.add({ QStringLiteral("exec → first own publication"), QStringLiteral("ms"),
                  BenchTable::median(programPublish), BenchTable::median(floorPublish), programPublish.size(),
                  QStringLiteral("floor: bare broker client") });
    // rssWaitMs 10000 prints as "10".
    m_table.add({ QStringLiteral("RSS %1 s after start").arg(m_options.rssWaitMs / 1000.0), QStringLiteral("MiB"),
                  BenchTable::median(programRss), BenchTable::median(floorRss), programRss.size(),
                  QStringLiteral("floor: bare Qt Quick program") });
    return true;
}

// A store as the terminal leaves it: events of the last days, oldest first.
QString BenchFigures::eventStoreDir(const QString &name, int events) const
{
    // The store is an INI file of the given name under m_dir. clear() drops whatever an earlier
    // call with the same name wrote, so events 0 leaves an empty array.
    const QString dir = m_dir.filePath(name);
    QDir().mkpath(dir);
    QSettings store(dir + QStringLiteral("/events.ini"), QSettings::IniFormat);
    store.clear();
    store.beginWriteArray(QStringLiteral("events"), events);
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < events; ++i) {
        store.setArrayIndex(i);
        // Every third event, i % 3 == 0, is a Session "Login" with "Technician" as its
        // description; the others are Board "Ignition on" with an empty one.
        store.setValue(QStringLiteral("category"), i % 3 ? QStringLiteral("Board") : QStringLiteral("Session"));
        store.setValue(QStringLiteral("name"), i % 3 ? QStringLiteral("Ignition on") : QStringLiteral("Login"));
        store.setValue(QStringLiteral("desc"), i % 3 ? QString() : QStringLiteral("Technician"));
        // Events are 600 s apart and the newest is 600 s old: with 1000 events the oldest is
        // 600000 s, about 6.9 days, back.
        store.setValue(QStringLiteral("timestamp"), now.addSecs(-600LL * (events - i)));
    }
    store.endArray();
    store.sync();
    return dir;
}

bool BenchFigures::measureEventStore()
{
    if (!m_dir.isValid())
        return false;
    // Both managers share one Config built from GUIManager::Defaults in m_dir.
    Config config(m_dir.filePath(QStringLiteral("events.conf")), GUIManager::Defaults);
    EventManager held(config, eventStoreDir(QStringLiteral("store-held"), m_options.heldEvents));
    EventManager empty(config, eventStoreDir(QStringLiteral("store-empty"), 0));

    QVector<double> heldCost, emptyCost;
    for (int i = 0; i < m_options.eventSamples; ++i) {
        QElapsedTimer timer;
        timer.start();
        held.push(new Event("Board", "Ignition off", QString(), QDateTime::currentDateTime()));
        // Nanoseconds / 1e6 gives milliseconds.
        heldCost.append(timer.nsecsElapsed() / 1e6);
        timer.start();
        empty.push(new Event("Board", "Ignition off", QString(), QDateTime::currentDateTime()));
        emptyCost.append(timer.nsecsElapsed() / 1e6);
        // The empty store is cleared after every sample so that its floor keeps 0 held; the held
        // store is never cleared and so keeps what it is given.
        empty.clear();
        // Objects waiting on deleteLater are destroyed here, between samples, so their deletion
        // does not fall into a later timing.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    m_table.add({ QStringLiteral("add one event with %1 held").arg(m_options.heldEvents), QStringLiteral("ms"),
                  BenchTable::median(heldCost), BenchTable::median(emptyCost), heldCost.size(),
                  QStringLiteral("floor: 0 held") });
    return true;
}

bool BenchFigures::measureEventPage()
{
    if (!m_dir.isValid())
        return false;
    // Members are destroyed in reverse order: the component goes before the window, the window
    // before the manager whose engine the component uses, and the manager before the Config it was
    // built with.
    struct Side {
        std::unique_ptr<Config> config;
        std::unique_ptr<GUIManager> manager;
        std::unique_ptr<QQuickWindow> window;
        std::unique_ptr<QQmlComponent> page;
        QVector<double> costs;
    };
    auto makeSide = [this](const QString &name, int events) {
        Side side;
        // Each side gets its own configuration file and event store, named after the side.
        side.config = std::make_unique<Config>(m_dir.filePath(name + QStringLiteral(".conf")), GUIManager::Defaults);
        side.config->addOverrides({ { QStringLiteral("mqtt/port"), m_options.port },
                                    { QStringLiteral("log/stderr"), false },
                                    { QStringLiteral("log/syslog"), false } });
        GUIManager::Options options;
        options.eventStoreDir = eventStoreDir(name, events);
        // The manager is built without a camera, and with the command "true" given as timedatectl.
        options.createCamera = false;
        options.timedatectl = QStringLiteral("true");
        side.manager = std::make_unique<GUIManager>(*side.config, options);
        side.window = std::make_unique<QQuickWindow>();
        // A real window of fixed size is shown, so that opening a page includes layout and
        // drawing.
        side.window->resize(1024, 480);
        side.window->show();
        side.page = std::make_unique<QQmlComponent>(&side.manager->engine(),
                                                    QUrl(QStringLiteral("qrc:/qml/screens/settings/EventLog.qml")));
        return side;
    };
    Side held = makeSide(QStringLiteral("page-held"), m_options.heldEvents);
    Side empty = makeSide(QStringLiteral("page-empty"), 0);
    if (held.page->isError()) {
        qWarning().noquote() << "Event page:" << held.page->errorString();
        return false;
    }

    // Opening the page: created, laid out and drawn once.
    auto open = [](Side &side) -> double {
        // The timing covers creation, parenting, sizing and the first frame swap.
        QElapsedTimer timer;
        timer.start();
        QObject *object = side.page->create(side.manager->engine().rootContext());
        auto *item = qobject_cast<QQuickItem *>(object);
        // -1 marks a page that did not become an item; the result checks for it.
        if (!item)
            return -1;
        item->setParentItem(side.window->contentItem());
        item->setSize(QSizeF(side.window->width(), side.window->height()));
        QEventLoop loop;
        // The loop ends on the first frame swap, or after 10 s if none comes, so a window that
        // never draws gives about 10000 ms instead of hanging.
        QObject::connect(side.window.get(), &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        side.window->update();
        loop.exec();
        const double cost = timer.nsecsElapsed() / 1e6;
        // The page is deleted and deferred deletions are run, so that each opening starts without
        // a page present.
        delete object;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return cost;
    };
    // One opening each first, so that both find the page compiled.
    open(held);
    open(empty);
    // Held and empty openings alternate within each sample.
    for (int i = 0; i < m_options.eventSamples; ++i) {
        held.costs.append(open(held));
        empty.costs.append(open(empty));
    }
    m_table.add({ QStringLiteral("open the event log page with %1 held").arg(m_options.heldEvents),
                  QStringLiteral("ms"), BenchTable::median(held.costs), BenchTable::median(empty.costs),
                  held.costs.size(), QStringLiteral("floor: 0 held") });
    return !held.costs.contains(-1) && !empty.costs.contains(-1);
}
