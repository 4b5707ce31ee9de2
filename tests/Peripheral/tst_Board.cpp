/*
 * Tests a Board object that mirrors a service's state from JSON messages on MQTT topics below a
 * base path, and publishes commands to set and request topics below the same path. Almost every
 * test builds a ProxyBench on the shared broker, constructs a Board on the bench's client, waits
 * for sync, and then delivers payloads to topic suffixes. It checks the board's properties, change
 * signals, log lines and published messages. The board must exist before sync so its subscriptions
 * are in place when the first message arrives. The QML test keeps one bench and board in members
 * across all of its data rows.
 */
#include "Board.h"
#include "ProxyBench.h"

#include <QtTest>

#include <functional>
#include <memory>

using manager::Board;

using BoardCommand = std::function<void(Board&)>;
// Registers the std::function type so a data column can hold a lambda, letting each command row
// carry the call it makes on the board.
Q_DECLARE_METATYPE(BoardCommand)

namespace {

// Every suffix used below is appended to this, so "/status" is delivered on "quvo/board/status".
const QString Base = QStringLiteral("quvo/board");

// The baseline status document; onlineValues() must list exactly its device values. The "one field
// changed" row edits the text "41.5" by string replace, so that literal must stay in this
// document.
const QByteArray OnlineStatus = R"({"service": true, "device": {"active": true, "ignition": true, "poleId": "P-07",
    "temperature": 41.5, "voltage": 24.2, "uptime": 3600, "hardwareStatus": {"rtcFailed": false}}})";

// Collects the six device properties under the same keys as onlineValues(), so one QCOMPARE checks
// all of them and shows every difference.
QVariantMap deviceValues(const Board& board)
{
    return { { "ignition", board.ignition() }, { "poleId", board.poleId() },
             { "temperature", board.temperature() }, { "voltage", board.voltage() },
             { "uptime", board.uptime() }, { "rtcFailed", board.rtcFailed() } };
}

// Device values the board must hold after OnlineStatus is delivered.
QVariantMap onlineValues()
{
    return { { "ignition", true }, { "poleId", "P-07" }, { "temperature", 41.5 }, { "voltage", 24.2 },
             { "uptime", 3600 }, { "rtcFailed", false } };
}

// Takes the map by value, so the caller's map is untouched and a changed copy comes back, e.g.
// with(onlineValues(), "temperature", 43.25) differs only in temperature.
QVariantMap with(QVariantMap map, const QString& key, const QVariant& value)
{
    map.insert(key, value);
    return map;
}

// The board's own log lines, without the ones every message of a topic writes.
QStringList boardLines(const LogCapture& log)
{
    QStringList lines;
    for (const QString& line : log.texts("[Board] ")) {
        // Dropping these lines leaves only change and error lines, so expected lists do not depend
        // on how many messages were processed.
        if (!line.startsWith("[Board] Processing "))
            lines << line;
    }
    return lines;
}

} // namespace

// Each test slot has a matching _data slot whose rows QFETCH reads by column name; the private
// members outlive single rows.
class tst_Board : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void statusSetsServiceStateAndMergesDeviceFields_data();
    void statusSetsServiceStateAndMergesDeviceFields();
    void stateTopicsSignalOnlyRealChanges_data();
    void stateTopicsSignalOnlyRealChanges();
    void powerChangesOnlyTheReportedPeripherals_data();
    void powerChangesOnlyTheReportedPeripherals();
    void peripheralsCarryTheirDisplayNames();
    void firstStatusTellsTheIgnitionEvenWhenOff_data();
    void firstStatusTellsTheIgnitionEvenWhenOff();
    void ignitionEventSetsIgnitionFromItsData_data();
    void ignitionEventSetsIgnitionFromItsData();
    void shutdownDelayIsSentUntilTheServiceConfirmsIt();
    void commandsPublishTheirBodiesAndLeaveStateAlone_data();
    void commandsPublishTheirBodiesAndLeaveStateAlone();
    void refreshAsksForStateOnEveryConnection();
    void malformedJsonIsLoggedOnceAndChangesNothing_data();
    void malformedJsonIsLoggedOnceAndChangesNothing();
    void screensReachStateAndCommandsFromQml_data();
    void screensReachStateAndCommandsFromQml();

private:
    // Started once in initTestCase; every bench connects to it, so no test can run if it failed to
    // start.
    MqttBroker m_broker;
    // Created by the first row of the QML test and reused by the rest of its rows.
    std::unique_ptr<ProxyBench> m_qmlBench;
    // Declared after m_qmlBench, so it is destroyed first and never outlives the client it was
    // built on.
    std::unique_ptr<Board> m_qmlBoard;
};

void tst_Board::initTestCase()
{
    // The broker's own log becomes the failure text, so a failed start shows its cause.
    QVERIFY2(m_broker.start(), qPrintable(m_broker.log()));
}

void tst_Board::statusSetsServiceStateAndMergesDeviceFields_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("fired");
    QTest::addColumn<QVariantMap>("device");
    QTest::addColumn<QStringList>("lines");

    // Every row starts from OnlineStatus.
    QTest::newRow("empty payload: offline") << QByteArray() << "offline" << QStringList { "statusChanged" }
                                            << onlineValues() << QStringList { "[Board] Status changed : offline" };
    // A false service makes the board offline and its device block is ignored, so even "ignition":
    // false leaves the baseline values in place.
    QTest::newRow("service down: offline, device values kept")
        << QByteArray(R"({"service": false, "device": {"active": true, "ignition": false}})") << "offline"
        << QStringList { "statusChanged" } << onlineValues() << QStringList { "[Board] Status changed : offline" };
    // An inactive device with a running service reads as "error", and its temperature of 10 is not
    // merged.
    QTest::newRow("device inactive: error, device values kept")
        << QByteArray(R"({"service": true, "device": {"active": false, "ignition": false, "temperature": 10}})")
        << "error" << QStringList { "statusChanged" } << onlineValues()
        << QStringList { "[Board] Status changed : error" };
    // Delivering the baseline a second time must emit nothing and log nothing, since every value
    // already matches.
    QTest::newRow("same document again: no signal") << OnlineStatus << "online" << QStringList() << onlineValues()
                                                    << QStringList();
    // Only the temperature differs from the baseline (41.5 becomes 43.25), so exactly one signal
    // and one log line are expected.
    QTest::newRow("one field changed")
        << QByteArray(OnlineStatus).replace("41.5", "43.25") << "online" << QStringList { "temperatureChanged" }
        << with(onlineValues(), "temperature", 43.25) << QStringList { "[Board] Temperature changed : 43.25" };
    // The nested hardwareStatus flag is logged as "FAIL" rather than as true.
    QTest::newRow("clock failure")
        << QByteArray(OnlineStatus).replace(R"("rtcFailed": false)", R"("rtcFailed": true)") << "online"
        << QStringList { "rtcFailedChanged" } << with(onlineValues(), "rtcFailed", true)
        << QStringList { "[Board] RTC Status changed : FAIL" };
    // With service and device both active, absent members are reset to false, "", 0 and 0.0.
    // rtcFailed was already false, so it fires no signal, and the status stays online, so no
    // statusChanged either.
    QTest::newRow("missing members read as defaults")
        << QByteArray(R"({"service": true, "device": {"active": true}})") << "online"
        << QStringList { "ignitionChanged", "poleIdChanged", "temperatureChanged", "voltageChanged", "uptimeChanged" }
        << QVariantMap { { "ignition", false }, { "poleId", "" }, { "temperature", 0.0 }, { "voltage", 0.0 },
                         { "uptime", 0 }, { "rtcFailed", false } }
        << QStringList { "[Board] Ignition changed : false", "[Board] Pole Id changed : ",
                         "[Board] Temperature changed : 0", "[Board] Voltage changed : 0",
                         "[Board] Uptime changed : 0" };
}

void tst_Board::statusSetsServiceStateAndMergesDeviceFields()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, status);
    QFETCH(QStringList, fired);
    QFETCH(QVariantMap, device);
    QFETCH(QStringList, lines);

    // start comes before the board is built, and sync after, matching the order every other test
    // uses.
    ProxyBench bench(m_broker, Base);
    QVERIFY(bench.start());
    Board board(bench.mqtt, Base);
    QVERIFY(bench.sync());
    // Establishes the baseline each row changes from; the checks after it guard that precondition.
    QVERIFY(bench.deliver("/status", OnlineStatus));
    QCOMPARE(board.status(), QString("online"));
    QCOMPARE(deviceValues(board), onlineValues());

    // The recorder and log capture begin after the baseline, so they see only this row's delivery.
    NotifyRecorder recorder(&board, NotifyRecorder::AllSignals);
    LogCapture log;
    QVERIFY(bench.deliver("/status", payload));

    QCOMPARE(board.status(), status);
    QCOMPARE(recorder.takeChanged(), fired);
    QCOMPARE(deviceValues(board), device);
    QCOMPARE(boardLines(log), lines);
}

void tst_Board::stateTopicsSignalOnlyRealChanges_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("fired");
    QTest::addColumn<QVariantMap>("properties");

    // The expected signal order is brightness, mode, then sensor, which is not the order of the
    // JSON members.
    QTest::newRow("display values")
        << "/display" << QByteArray(R"({"brightness": 70, "sensor": 30, "mode": "auto"})")
        << QStringList { "displayBrightnessChanged", "displayBrightnessModeChanged", "ambientLightSensorChanged" }
        << QVariantMap { { "displayBrightness", 70 }, { "ambientLightSensor", 30 }, { "displayBrightnessMode", "auto" } };
    // Values equal to the start state emit no signal; the mode "" matching the default is shown by
    // the empty signal list.
    QTest::newRow("display values equal to the defaults") << "/display"
                                                          << QByteArray(R"({"brightness": 0, "mode": ""})")
                                                          << QStringList() << QVariantMap { { "displayBrightness", 0 } };
    // The payload's mute flag is inverted into audioEnabled, so mute true reads as false.
    QTest::newRow("audio muted") << "/audio" << QByteArray(R"({"mute": true})")
                                 << QStringList { "audioEnabledChanged" } << QVariantMap { { "audioEnabled", false } };
    // The board starts with audio enabled, so an unmute report changes nothing.
    QTest::newRow("audio unmuted is the start state") << "/audio" << QByteArray(R"({"mute": false})") << QStringList()
                                                      << QVariantMap { { "audioEnabled", true } };
    QTest::newRow("shutdown delay") << "/config" << QByteArray(R"({"device": {"delayShutdownFor": 90}})")
                                    << QStringList { "delayShutdownForChanged" }
                                    << QVariantMap { { "delayShutdownFor", 90 } };
    // A config without the nested delay reads as 0, equal to the start value, so nothing fires.
    QTest::newRow("config without a delay reads 0") << "/config" << QByteArray("{}") << QStringList()
                                                    << QVariantMap { { "delayShutdownFor", 0 } };
    // Fields come from two blocks and are renamed: device firmwareVersion becomes firmware,
    // hardwareVersion becomes hardware, and service version becomes version.
    QTest::newRow("info")
        << "/info"
        << QByteArray(R"({"device": {"firmwareVersion": "2.1", "hardwareId": "HW-9", "hardwareVersion": "rev C"},
                          "service": {"version": "1.4.2"}})")
        << QStringList { "infoChanged" }
        << QVariantMap { { "info", QVariantMap { { "firmware", "2.1" }, { "hardwareId", "HW-9" },
                                                 { "hardware", "rev C" }, { "version", "1.4.2" } } } };
    // Unlike the other topics, info emits its signal even when every field equals the empty start
    // value.
    QTest::newRow("empty info still signals")
        << "/info" << QByteArray("{}") << QStringList { "infoChanged" }
        << QVariantMap { { "info", QVariantMap { { "firmware", "" }, { "hardwareId", "" }, { "hardware", "" },
                                                 { "version", "" } } } };
    // The null touch member is skipped, so the list holds only display and both list and per-item
    // signals fire.
    QTest::newRow("power") << "/power" << QByteArray(R"({"display": true, "touch": null})")
                           << QStringList { "peripheralsChanged", "peripheralPowerChanged" }
                           << QVariantMap { { "peripherals", QVariantList { QVariantMap {
                                  { "item", "display" }, { "descr", "Display" }, { "value", true } } } } };
    // An event other than IgnitionChanged changes no state; ignition stays at its false start
    // value.
    QTest::newRow("other events are only logged") << "/event" << QByteArray(R"({"name": "DoorOpened", "data": 1})")
                                                  << QStringList() << QVariantMap { { "ignition", false } };
    // A deeper topic under status must not be taken for status; the status check in the test
    // confirms it stays empty.
    QTest::newRow("unknown topic below the base") << "/status/extra" << QByteArray(R"({"service": true})")
                                                  << QStringList() << QVariantMap();
}

void tst_Board::stateTopicsSignalOnlyRealChanges()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, fired);
    QFETCH(QVariantMap, properties);

    ProxyBench bench(m_broker, Base);
    QVERIFY(bench.start());
    Board board(bench.mqtt, Base);
    // A topic the board does not subscribe reaches it only when someone else
    // on the same client does.
    bench.mqtt.subscribe(Base + suffix);
    QVERIFY(bench.sync());
    // Created after sync, so only the row's delivery is recorded.
    NotifyRecorder recorder(&board, NotifyRecorder::AllSignals);

    QVERIFY(bench.deliver(suffix, payload));

    QCOMPARE(recorder.takeChanged(), fired);
    // Reads each property by its name through the meta-object, so each key must be a property name
    // of Board.
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        QCOMPARE(board.property(qPrintable(it.key())), it.value());
    // No row delivers a real status, so a non-empty status would mean one of these topics was
    // handled as status.
    QCOMPARE(board.status(), QString());
}

void tst_Board::powerChangesOnlyTheReportedPeripherals_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("payload");
    // Each entry is one peripheralPowerChanged emission written as "item=value", in emission
    // order.
    QTest::addColumn<QStringList>("changes");
    // How many times peripheralsChanged fired.
    QTest::addColumn<int>("listChanges");
    // The final peripherals list, in list order, written the same way.
    QTest::addColumn<QStringList>("listed");

    // An empty before skips the first delivery, so this row starts with no peripherals.
    QTest::newRow("null member skipped") << QByteArray() << QByteArray(R"({"display": true, "touch": null})")
                                         << QStringList { "display=true" } << 1 << QStringList { "display=true" };
    QTest::newRow("same value again") << QByteArray(R"({"display": true})") << QByteArray(R"({"display": true})")
                                      << QStringList() << 0 << QStringList { "display=true" };
    // An empty power report removes nothing: known peripherals stay listed with their last value.
    QTest::newRow("keys never disappear") << QByteArray(R"({"display": true})") << QByteArray("{}") << QStringList()
                                          << 0 << QStringList { "display=true" };
    // Three changes arrive in one message and emit one list signal; per-item signals come out in
    // the order display, ftdi, usbHub, not the payload's order.
    QTest::newRow("several keys, one list signal")
        << QByteArray(R"({"display": true})") << QByteArray(R"({"usbHub": false, "display": false, "ftdi": true})")
        << QStringList { "display=false", "ftdi=true", "usbHub=false" } << 1
        << QStringList { "display=false", "ftdi=true", "usbHub=false" };
}

void tst_Board::powerChangesOnlyTheReportedPeripherals()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, changes);
    QFETCH(int, listChanges);
    QFETCH(QStringList, listed);

    ProxyBench bench(m_broker, Base);
    QVERIFY(bench.start());
    Board board(bench.mqtt, Base);
    QVERIFY(bench.sync());
    // A row with an empty before starts from the board's fresh state.
    if (!before.isEmpty())
        QVERIFY(bench.deliver("/power", before));

    // The spies and log capture start after the before delivery, so only the second message is
    // counted.
    QSignalSpy powerChanged(&board, &Board::peripheralPowerChanged);
    QSignalSpy listChanged(&board, &Board::peripheralsChanged);
    LogCapture log;
    QVERIFY(bench.deliver("/power", payload));

    QStringList reported;
    // Signal arguments are item name and power, turned into "display=true" style text to compare
    // with the row.
    for (const QList<QVariant>& args : qAsConst(powerChanged))
        reported << args.at(0).toString() + (args.at(1).toBool() ? "=true" : "=false");
    QCOMPARE(reported, changes);
    QCOMPARE(listChanged.count(), listChanges);
    QStringList lines;
    // Rebuilds each expected log line from a change, e.g. "display=true" becomes "[Board]
    // Peripheral power changed 'display' : true".
    for (const QString& change : changes)
        lines << "[Board] Peripheral power changed '" + QString(change).replace('=', "' : ");
    QCOMPARE(log.texts("[Board] Peripheral"), lines);

    QStringList items;
    for (const QVariant& entry : board.peripherals()) {
        const QVariantMap map = entry.toMap();
        items << map.value("item").toString() + (map.value("value").toBool() ? "=true" : "=false");
        // Each listed value must also be what peripheralPower() returns for that item.
        QCOMPARE(board.peripheralPower(map.value("item").toString()), map.value("value").toBool());
    }
    QCOMPARE(items, listed);
    QVERIFY2(!board.peripheralPower("touch"), "a peripheral never reported reads as unpowered");
}

void tst_Board::peripheralsCarryTheirDisplayNames()
{
    ProxyBench bench(m_broker, Base);
    QVERIFY(bench.start());
    Board board(bench.mqtt, Base);
    QVERIFY(bench.sync());
    // Reports ten peripherals, one of which, heater, has no entry in the expected name table
    // below.
    QVERIFY(bench.deliver("/power", R"({"display": true, "ftdi": true, "mPCIe1": false, "mPCIe2": true,
        "qrReader": true, "rfidReader": false, "touch": true, "usbHost1": true, "usbHub": true, "heater": false})"));

    // A peripheral without a known display name gets an empty descr rather than being dropped.
    const QMap<QString, QString> expected { { "display", "Display" },   { "ftdi", "FTDI" },
                                            { "heater", "" },           { "mPCIe1", "mPCIe #1" },
                                            { "mPCIe2", "mPCIe #2" },   { "qrReader", "QR Reader" },
                                            { "rfidReader", "RFID Reader" }, { "touch", "Touch" },
                                            { "usbHost1", "USB Host" }, { "usbHub", "USB Hub" } };
    QMap<QString, QString> names;
    QStringList order;
    for (const QVariant& entry : board.peripherals()) {
        names.insert(entry.toMap().value("item").toString(), entry.toMap().value("descr").toString());
        order << entry.toMap().value("item").toString();
    }
    QCOMPARE(names, expected);
    // QMap keys come out sorted, so this requires the peripherals list itself to be sorted by item
    // name.
    QCOMPARE(order, expected.keys());

    QSignalSpy listChanged(&board, &Board::peripheralsChanged);
    // Writing the list through the property system must log this warning; ignoreMessage also fails
    // the test if the warning is not logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[Board\\] --- SET PERIPHERALS : "));
    board.setProperty("peripherals", QVariantList());
    // The rejected write leaves the ten entries in place and emits no list signal.
    QCOMPARE(board.peripherals().size(), expected.size());
    QCOMPARE(listChanged.count(), 0);
}

void tst_Board::firstStatusTellsTheIgnitionEvenWhenOff_data()
{
    QTest::addColumn<bool>("ignition");
    QTest::newRow("off") << false;
    QTest::newRow("on") << true;
}

// A terminal started in a parked vehicle must learn that the ignition is off.
void tst_Board::firstStatusTellsTheIgnitionEvenWhenOff()
{
    QFETCH(bool, ignition);

    ProxyBench bench(m_broker, Base);
    QVERIFY(bench.start());
    Board board(bench.mqtt, Base);
    QVERIFY(bench.sync());
    QSignalSpy changed(&board, &Board::ignitionChanged);
    // Builds a minimal active status whose only device member is the ignition under test.
    const QByteArray status = QByteArray(R"({"service": true, "device": {"active": true, "ignition": )")
        + (ignition ? "true" : "false") + "}}";

    QVERIFY(bench.deliver("/status", status));
    QCOMPARE(board.ignition(), ignition);
    // The first status must signal once even when it reports false, the same value the board
    // starts with.
    QCOMPARE(changed.count(), 1);

    // A second identical status must not signal again.
    QVERIFY(bench.deliver("/status", status));
    QVERIFY2(changed.count() == 1, "the same ignition reported again is no change");
}

void tst_Board::ignitionEventSetsIgnitionFromItsData_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("ignition");
    QTest::addColumn<QString>("line");

    QTest::newRow("number 0") << QByteArray("0") << false << "[Board] Event received : IgnitionChanged [0]";
    QTest::newRow("number 1") << QByteArray("1") << true << "[Board] Event received : IgnitionChanged [1]";
    // A quoted "1" is accepted like the number 1, and the log line shows it without quotes.
    QTest::newRow("text 1") << QByteArray(R"("1")") << true << "[Board] Event received : IgnitionChanged [1]";
    QTest::newRow("text 0") << QByteArray(R"("0")") << false << "[Board] Event received : IgnitionChanged [0]";
    QTest::newRow("true") << QByteArray("true") << true << "[Board] Event received : IgnitionChanged [true]";
    QTest::newRow("false") << QByteArray("false") << false << "[Board] Event received : IgnitionChanged [false]";
}

void tst_Board::ignitionEventSetsIgnitionFromItsData()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, ignition);
    QFETCH(QString, line);

    ProxyBench bench(m_broker, Base);
    QVERIFY(bench.start());
    Board board(bench.mqtt, Base);
    QVERIFY(bench.sync());
    QSignalSpy changed(&board, &Board::ignitionChanged);
    LogCapture log;

    // The data member is pasted in unquoted, so each row's bytes decide whether it is a number,
    // string or boolean.
    QVERIFY(bench.deliver("/event", R"({"name": "IgnitionChanged", "data": )" + data + "}"));

    QCOMPARE(board.ignition(), ignition);
    QVERIFY2(changed.count() == 1, "the ignition event is announced even when the value stays the same");
    // The event line must appear exactly once, not once per handler.
    QCOMPARE(log.count(line), 1);
}

void tst_Board::shutdownDelayIsSentUntilTheServiceConfirmsIt()
{
    ProxyBench bench(m_broker, Base);
    QVERIFY(bench.start());
    Board board(bench.mqtt, Base);
    QVERIFY(bench.sync());
    QSignalSpy changed(&board, &Board::delayShutdownForChanged);
    const QJsonObject body { { "device", QJsonObject { { "delayShutdownFor", 30 } } } };

    // Both calls publish, since the board's delay is still 0 and only a confirmation from the
    // service updates it.
    board.setDelayShutdownFor(30);
    board.setDelayShutdownFor(30);
    QVERIFY(bench.sync());
    QCOMPARE(bench.sent("/config/set").size(), 2);
    for (const ServicePeer::Message& message : bench.sent("/config/set"))
        QCOMPARE(jsonBody(message.payload), body);
    QVERIFY2(board.delayShutdownFor() == 0, "the delay changes only when the service confirms it");
    QCOMPARE(changed.count(), 0);

    // The service's config report is what changes the mirrored delay and emits the signal.
    QVERIFY(bench.deliver("/config", R"({"device": {"delayShutdownFor": 30}})"));
    QCOMPARE(board.delayShutdownFor(), 30);
    QCOMPARE(changed.count(), 1);

    // Now the requested 30 equals the confirmed value, so the count of sent messages must stay at
    // 2.
    board.setDelayShutdownFor(30);
    QVERIFY(bench.sync());
    QVERIFY2(bench.sent("/config/set").size() == 2, "a delay the service already has must not be sent again");
}

void tst_Board::commandsPublishTheirBodiesAndLeaveStateAlone_data()
{
    QTest::addColumn<BoardCommand>("command");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("body"); // empty: a zero-length payload
    QTest::addColumn<QString>("line");    // empty: no log line

    // Only the named peripheral is sent, with its requested power.
    QTest::newRow("peripheral power") << BoardCommand([](Board& b) { b.setPeripheralPower("touch", false); })
                                      << "/power/set" << QByteArray(R"({"touch": false})")
                                      << "[Board] Setting peripheral power: touch (false)";
    QTest::newRow("valid LEDs")
        << BoardCommand([](Board& b) { b.setLedValid(); }) << "/led/play/request/1"
        << QByteArray(R"({"repeat": 3, "steps": [{"color": {"r": 0, "g": 255, "b": 0}, "duration": 100},
                                                {"color": {"r": 0, "g": 0, "b": 0}, "duration": 50}]})")
        << "[Board] Setting LEDs to : VALID";
    QTest::newRow("invalid LEDs")
        << BoardCommand([](Board& b) { b.setLedInvalid(); }) << "/led/play/request/1"
        << QByteArray(R"({"repeat": 3, "steps": [{"color": {"r": 255, "g": 0, "b": 0}, "duration": 100},
                                                {"color": {"r": 0, "g": 0, "b": 0}, "duration": 50}]})")
        << "[Board] Setting LEDs to : INVALID";
    QTest::newRow("test LEDs")
        << BoardCommand([](Board& b) { b.setLedTestPattern(); }) << "/led/play/request/1"
        << QByteArray(R"({"repeat": 30, "steps": [{"color": {"r": 255, "g": 0, "b": 0}, "duration": 1000},
                                                 {"color": {"r": 0, "g": 0, "b": 0}, "duration": 200},
                                                 {"color": {"r": 0, "g": 255, "b": 0}, "duration": 1000},
                                                 {"color": {"r": 0, "g": 0, "b": 0}, "duration": 200}]})")
        << "[Board] Setting LEDs to : TEST";
    // Turning LEDs off publishes an empty payload on its own topic and writes no log line.
    QTest::newRow("LEDs off") << BoardCommand([](Board& b) { b.setLedOff(); }) << "/led/off/request/1" << QByteArray()
                              << "";
    QTest::newRow("brightness") << BoardCommand([](Board& b) { b.setDisplayBrightness(40); }) << "/display/set"
                                << QByteArray(R"({"brightness": 40})") << "[Board] Setting display brightness : 40";
    QTest::newRow("brightness mode") << BoardCommand([](Board& b) { b.setDisplayBrightnessMode("manual"); })
                                     << "/display/set" << QByteArray(R"({"mode": "manual"})")
                                     << "[Board] Setting display brightness mode : manual";
    QTest::newRow("audio off mutes") << BoardCommand([](Board& b) { b.setAudioEnabled(false); }) << "/audio/set"
                                     << QByteArray(R"({"mute": true})") << "[Board] Setting audio enabled : false";
    // Audio commands are published even when the mirrored state already matches the request.
    QTest::newRow("audio on, same as mirrored, still sent")
        << BoardCommand([](Board& b) { b.setAudioEnabled(true); }) << "/audio/set" << QByteArray(R"({"mute": false})")
        << "[Board] Setting audio enabled : true";
    // Leaving out the repeat argument sends 0.
    QTest::newRow("buzzer without repeat sends 0")
        << BoardCommand([](Board& b) { b.playBuzzer(100, 200); }) << "/buzzer/play/request/1"
        << QByteArray(R"({"onMsec": 100, "offMsec": 200, "repeat": 0})")
        << "[Board] Playing buzzer : on=100 msec, off=200 msec, repeat=0";
    QTest::newRow("buzzer with repeat")
        << BoardCommand([](Board& b) { b.playBuzzer(100, 200, 3); }) << "/buzzer/play/request/1"
        << QByteArray(R"({"onMsec": 100, "offMsec": 200, "repeat": 3})")
        << "[Board] Playing buzzer : on=100 msec, off=200 msec, repeat=3";
}

void tst_Board::commandsPublishTheirBodiesAndLeaveStateAlone()
{
    QFETCH(BoardCommand, command);
    QFETCH(QString, suffix);
    QFETCH(QByteArray, body);
    QFETCH(QString, line);

    ProxyBench bench(m_broker, Base);
    QVERIFY(bench.start());
    Board board(bench.mqtt, Base);
    QVERIFY(bench.sync());
    NotifyRecorder recorder(&board, NotifyRecorder::AllSignals);
    LogCapture log;

    // Runs the row's lambda; the board is fresh, so every check below sees only this command.
    command(board);

    // The returned text is empty when the check passes and otherwise describes what was sent.
    const QString failure = bench.checkOnlySent(suffix, body);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // A dot in the first payload would mean a number such as 40 was serialised as a floating
    // value.
    QVERIFY2(!bench.sent(suffix).first().payload.contains('.'), "numbers are sent as integers");
    QCOMPARE(log.texts("[Board] "), line.isEmpty() ? QStringList() : QStringList { line });
    // Commands must not change mirrored properties; only a later report from the service does.
    QVERIFY2(recorder.takeChanged().isEmpty(), "a command must wait for the service to report the new state");
}

void tst_Board::refreshAsksForStateOnEveryConnection()
{
    ProxyBench bench(m_broker, Base);
    // Unlike the other tests, the board is built before start, so its refresh on the very first
    // connection can be observed.
    Board board(bench.mqtt, Base);
    QVERIFY(bench.start());

    // Two rounds require the same four get topics to be requested again each time the client
    // connects.
    for (int connection = 1; connection <= 2; ++connection) {
        const QString failure = bench.checkConnectionRound({ "/status/get", "/display/get", "/power/get", "/audio/get" });
        QVERIFY2(failure.isEmpty(), qPrintable(QString("connection %1: %2").arg(connection).arg(failure)));
    }
}

void tst_Board::malformedJsonIsLoggedOnceAndChangesNothing_data()
{
    QTest::addColumn<QString>("suffix");
    // Each row is named by its suffix and covers one topic the board handles, events included.
    for (const char* suffix : { "/info", "/status", "/config", "/display", "/power", "/audio", "/event" })
        QTest::newRow(suffix) << suffix;
}

void tst_Board::malformedJsonIsLoggedOnceAndChangesNothing()
{
    QFETCH(QString, suffix);

    ProxyBench bench(m_broker, Base);
    QVERIFY(bench.start());
    Board board(bench.mqtt, Base);
    QVERIFY(bench.sync());
    // The baseline is set first so a partly applied broken message would show up as a changed
    // value.
    QVERIFY(bench.deliver("/status", OnlineStatus));
    NotifyRecorder recorder(&board, NotifyRecorder::AllSignals);
    LogCapture log;

    // The JSON is cut off mid-literal; it is sent to every topic, so each handler must reject it
    // before reading members.
    QVERIFY(bench.deliver(suffix, R"({"service": true, "device": {"active": tru)"));

    // The returned text is empty when the board's log shows the expected parse failure and
    // otherwise explains the mismatch.
    const QString failure = checkOneParseFailure(log, "[Board] ");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // A broken message must emit no signal and leave status and device values at the baseline.
    QCOMPARE(recorder.takeChanged(), QStringList());
    QCOMPARE(board.status(), QString("online"));
    QCOMPARE(deviceValues(board), onlineValues());
}

void tst_Board::screensReachStateAndCommandsFromQml_data()
{
    QTest::addColumn<QString>("expression");
    // An invalid value means the expression is only run, not compared.
    QTest::addColumn<QVariant>("value"); // not compared when invalid
    // An empty topic means the row expects nothing to be published.
    QTest::addColumn<QString>("sent");   // the first topic published, if any

    const QVariant none;
    QTest::newRow("ignition") << "board.ignition" << QVariant(true) << "";
    QTest::newRow("poleId") << "board.poleId" << QVariant("P-07") << "";
    QTest::newRow("temperature") << "board.temperature" << QVariant(41.5) << "";
    QTest::newRow("voltage") << "board.voltage" << QVariant(24.2) << "";
    QTest::newRow("rtcFailed") << "board.rtcFailed" << QVariant(false) << "";
    QTest::newRow("displayBrightness") << "board.displayBrightness" << QVariant(70) << "";
    QTest::newRow("displayBrightnessMode") << "board.displayBrightnessMode" << QVariant("manual") << "";
    QTest::newRow("ambientLightSensor") << "board.ambientLightSensor" << QVariant(30) << "";
    QTest::newRow("info") << "board.info.firmware" << QVariant("2.1") << "";
    // False because the setup delivers mute true.
    QTest::newRow("audioEnabled") << "board.audioEnabled" << QVariant(false) << "";
    // Index 0 is display, the only peripheral the setup reports.
    QTest::newRow("peripherals") << "board.peripherals[0].descr + '=' + board.peripherals[0].value"
                                 << QVariant("Display=true") << "";
    QTest::newRow("peripheralPower") << "board.peripheralPower('display')" << QVariant(true) << "";
    QTest::newRow("delayShutdownFor") << "board.delayShutdownFor" << QVariant(90) << "";
    QTest::newRow("refresh()") << "board.refresh()" << none << "/status/get";
    // Called with 0; the row checks only that it runs from QML without publishing.
    QTest::newRow("monitor()") << "board.monitor(0)" << none << "";
    QTest::newRow("setPeripheralPower()") << "board.setPeripheralPower('touch', true)" << none << "/power/set";
    QTest::newRow("setLedValid()") << "board.setLedValid()" << none << "/led/play/request/1";
    QTest::newRow("setLedInvalid()") << "board.setLedInvalid()" << none << "/led/play/request/1";
    QTest::newRow("setLedTestPattern()") << "board.setLedTestPattern()" << none << "/led/play/request/1";
    QTest::newRow("setLedOff()") << "board.setLedOff()" << none << "/led/off/request/1";
    QTest::newRow("setDisplayBrightness()") << "board.setDisplayBrightness(10)" << none << "/display/set";
    QTest::newRow("setDisplayBrightnessMode()") << "board.setDisplayBrightnessMode('auto')" << none << "/display/set";
    QTest::newRow("setAudioEnabled()") << "board.setAudioEnabled(true)" << none << "/audio/set";
    QTest::newRow("playBuzzer(on, off)") << "board.playBuzzer(100, 200)" << none << "/buzzer/play/request/1";
    QTest::newRow("playBuzzer(on, off, repeat)") << "board.playBuzzer(100, 200, 3)" << none
                                                 << "/buzzer/play/request/1";
}

void tst_Board::screensReachStateAndCommandsFromQml()
{
    QFETCH(QString, expression);
    QFETCH(QVariant, value);
    QFETCH(QString, sent);

    // One board for all rows: reading changes nothing, and commands leave
    // the mirrored state alone.
    if (!m_qmlBench) {
        // The first row builds the bench and board and feeds them the reports whose values the
        // reading rows expect; later rows skip this block.
        m_qmlBench = std::make_unique<ProxyBench>(m_broker, Base);
        QVERIFY(m_qmlBench->start());
        m_qmlBoard = std::make_unique<Board>(m_qmlBench->mqtt, Base);
        QVERIFY(m_qmlBench->sync());
        // Each delivery sets what one group of reading rows checks: status values, display 70, 30
        // and "manual", display power, muted audio, firmware "2.1" and a delay of 90.
        QVERIFY(m_qmlBench->deliver("/status", OnlineStatus));
        QVERIFY(m_qmlBench->deliver("/display", R"({"brightness": 70, "sensor": 30, "mode": "manual"})"));
        QVERIFY(m_qmlBench->deliver("/power", R"({"display": true})"));
        QVERIFY(m_qmlBench->deliver("/audio", R"({"mute": true})"));
        QVERIFY(m_qmlBench->deliver("/info", R"({"device": {"firmwareVersion": "2.1"}})"));
        QVERIFY(m_qmlBench->deliver("/config", R"({"device": {"delayShutdownFor": 90}})"));
    }
    // The board is exposed to QML under the name "board", which every expression row uses.
    const QString failure = m_qmlBench->checkQml(m_qmlBoard.get(), "board", expression, value, sent);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// Runs the tests with a non-GUI application object, so the event loop needed for MQTT traffic is
// available without a display.
QTEST_GUILESS_MAIN(tst_Board)
#include "tst_Board.moc"
