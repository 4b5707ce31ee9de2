/*
 * Checks the Diagnostics object against a fake host and against real board, network and terminal
 * proxies, whose services a peer plays on a test broker. FakeHost lays out a sysfs-style USB tree
 * and an SD card node in a temporary directory. Bench builds the host, the harness and the three
 * proxies before it creates Diagnostics, so the paths and proxies exist when Diagnostics is
 * constructed. Each test publishes service payloads, runs a check or a save, and compares
 * properties, change notifications, log lines, the decoded QR text or the report file with rows
 * built from the helpers below. The broker is shared by every test, but each test builds its own
 * Bench.
 */
#include "Board.h"
#include "Diagnostics.h"
#include "FileSizeLimit.h"
#include "LogCapture.h"
#include "MqttBroker.h"
#include "NOVKTerminal.h"
#include "Network.h"
#include "NotifyRecorder.h"
#include "ProxyHarness.h"
#include "QrCodeSvg.h"
#include "QrDecode.h"
#include "WaitUntil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <cerrno>
#include <sys/stat.h>

#include <memory>

namespace {

// Base topics the proxies listen under; deliveries append "/status", "/state" or "/info" to them.
const QString BoardBase = QStringLiteral("quvo/board");
const QString NetworkBase = QStringLiteral("quvo/network");
const QString TerminalBase = QStringLiteral("quvo/diz");

// Handed to Diagnostics through Bench::deviceId, and expected as the first QR field and on the
// report's Device UID line.
const QString DeviceId = QStringLiteral("NOVK-0042");
// Set as the application version in initTestCase; it shows up as the App Version line and as the
// seventh QR field.
const QString AppVersion = QStringLiteral("9.8.7");
// Appears as the SAM field and line whenever terminalStatus carries a SAM built by samObject.
const QString SamUid = QStringLiteral("04A1B2C3D4");
// The report's separator line; the report must begin and end with it.
const QString Dashes(53, QLatin1Char('-'));

// USB ports as the kernel lists them, each with the identity the table expects.
const QStringList EveryDevice { "1-1=0451:2077", "1-1.2=1199:9071", "1-1.3=0ab1:0007", "1-1.4=0781:5567",
                                "1-1.5=0403:6015", "1-1.6=05f9:4204", "1-1.7=222a:0001" };

// Same order as EveryDevice, so index i of one names the verdict for port i of the other: index 2
// is 1-1.3 and rfidUsb, and index 6 is 1-1.7 and touch.
const QStringList UsbProperties { "usbHub", "mPCIe1", "rfidUsb", "usbHost", "ftdi", "barcodeUsb", "touch" };
// Verdicts set only through their setters, never by a check, so they stay empty strings until set.
const QStringList ManualProperties { "buzzer", "leds", "speaker", "barcodeScan", "cardScan", "lightSensor",
                                     "rgbTest" };

// Fills %1 to %4 in order through chained arg calls; temperature and voltage use the default
// number formatting, so boardStatus(41.5, 24.2) writes 41.5 and 24.2.
QByteArray boardStatus(double temperature, double voltage, bool ignition = true, bool rtcFailed = false)
{
    return QStringLiteral(R"({"service": true, "device": {"active": true, "ignition": %1, "temperature": %2,
                              "voltage": %3, "hardwareStatus": {"rtcFailed": %4}}})")
        .arg(ignition ? "true" : "false")
        .arg(temperature)
        .arg(voltage)
        .arg(rtcFailed ? "true" : "false")
        .toUtf8();
}

// The state text is passed through unchanged, so rows can test spellings such as "connected"
// against "Connected".
QByteArray ethernetState(const char* state)
{
    return QStringLiteral(R"({"interface": "eth0", "typeStr": "ethernet", "stateStr": "%1"})")
        .arg(QLatin1String(state))
        .toUtf8();
}

// A running terminal service; sam is one SAM's JSON object, or empty for none.
QByteArray terminalStatus(bool rfidActive, const QString& sam, bool barcodeActive = true)
{
    // The three-string arg fills %1, %2 and %3 at once; an empty sam leaves "sams": [], the no-SAM
    // case.
    return QStringLiteral(R"({"service": true,
        "device": {"rfid": {"active": %1, "state": 2, "sams": [%2]}, "barcode": {"active": %3}},
        "state": {"init": false, "hasRfid": true, "hasObu": true, "hasNtp": true, "hasRoute": true}})")
        .arg(rfidActive ? "true" : "false", sam, barcodeActive ? "true" : "false")
        .toUtf8();
}

// A SAM in slot 1 with the fixed SamUid; an empty atr gives "atr": "", which the verdict rows
// expect to be an ERROR.
QString samObject(const QString& atr)
{
    return QStringLiteral(R"({"slot": 1, "uid": "%1", "atr": "%2"})").arg(SamUid, atr);
}

// A SAM with a non-empty ATR, the one that gives an OK sam verdict.
const QString GoodSam = samObject(QStringLiteral("3B8F8001804F0CA000000306"));

// Only the barcode validator's part: the RFID validator is left as it was.
QByteArray barcodeOnlyStatus(bool active)
{
    // With no "rfid" key in device, the proxy's earlier reader state stays in place, so only
    // barcodeService can change.
    return QStringLiteral(R"({"service": true, "device": {"barcode": {"active": %1}},
        "state": {"init": false, "hasRfid": true, "hasObu": true, "hasNtp": true, "hasRoute": true}})")
        .arg(active ? "true" : "false")
        .toUtf8();
}

// Its firmware texts become the Barcode Firmware and RFID Firmware fields of both report forms.
const QByteArray TerminalInfo = R"({"device": {"barcode": {"firmware": "BC-4.2"}, "rfid": {"firmware": "RF-1.9"}},
                                    "service": {"version": "3.0"}})";
// Its firmwareVersion becomes the Board Firmware field.
const QByteArray BoardInfo = R"({"device": {"firmwareVersion": "BRD-2.1"}, "service": {"version": "1.4"}})";

// Reads each name as a Qt property; a name the object does not declare yields an invalid QVariant,
// so the comparison fails instead of passing quietly.
QVariantMap verdictsOf(const QObject& object, const QStringList& names)
{
    QVariantMap map;
    for (const QString& name : names)
        map.insert(name, object.property(name.toLatin1().constData()));
    return map;
}

// With an empty QString this gives the state before any check has run.
QVariantMap sameVerdict(const QStringList& names, const QString& verdict)
{
    QVariantMap map;
    for (const QString& name : names)
        map.insert(name, verdict);
    return map;
}

// Takes map by value, so the caller's map is left as it was; with(allOk, {{"touch", "ERROR"}}) is
// allOk with only touch changed.
QVariantMap with(QVariantMap map, const QVariantMap& changes)
{
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// The host as the diagnostics see it: a USB device tree in sysfs form and
// the SD card's block device, both in a temporary directory.
class FakeHost {
public:
    // Only paths are set here; nothing exists on disk until setUp, and reportDir is left for Bench
    // to choose.
    FakeHost()
    {
        paths.usbDevices = dir.filePath(QStringLiteral("usb"));
        paths.sdCard = dir.filePath(QStringLiteral("mmcblk1p1"));
    }

    // Entries are "port=vendor:product" for an enumerated device, or a port
    // alone for a device directory whose identity files cannot be read.
    bool setUp(const QStringList& ports, bool sdCard)
    {
        // Every step below is chained onto ok with &&, so after the first failure later mkpath and
        // write calls are skipped while the loop runs on.
        bool ok = dir.isValid();
        for (const QString& entry : ports) {
            // "1-1.3=0ab1:0007" gives port "1-1.3" and identity "0ab1:0007"; a bare "1-1.4" gives
            // an empty identity.
            const QString port = entry.section('=', 0, 0);
            const QString identity = entry.section('=', 1);
            const QString device = paths.usbDevices + '/' + port;
            ok = ok && QDir().mkpath(device);
            // With no identity, the directory exists without any files, which is the
            // unreadable-device case the critical-log rows count on.
            if (!identity.isEmpty()) {
                // The kernel ends every attribute with a line break.
                ok = ok && write(device + "/idVendor", identity.section(':', 0, 0) + '\n')
                    && write(device + "/idProduct", identity.section(':', 1) + '\n')
                    && write(device + "/product", "Device on " + port + '\n');
            }
        }
        // On the kiosk the card is a block device, not a regular file.
        if (sdCard)
            ok = ok && (::mkfifo(QFile::encodeName(paths.sdCard).constData(), 0600) == 0 || errno == EEXIST);
        // True only when the directory is valid and every directory, file and node was created.
        return ok;
    }

    // Removes one port's directory, so the next check finds that port empty.
    bool unplug(const QString& port) { return QDir(paths.usbDevices + '/' + port).removeRecursively(); }

    // Removed together with the host, taking the USB tree, the card node and any reports inside
    // it.
    QTemporaryDir dir;
    // Copied by Bench into the Diagnostics it builds, so later changes here do not reach
    // Diagnostics.
    Diagnostics::Paths paths;

private:
    // True only if the file opened and every byte of the UTF-8 text was written.
    static bool write(const QString& path, const QString& text)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
    }
};

// The diagnostics over real board, network and terminal proxies, whose
// services a peer plays on the broker.
class Bench {
public:
    // Members are built in declaration order: host first, then harness, and then the proxies that
    // share the harness client, so all of them exist before diagnostics is created in the body.
    explicit Bench(const MqttBroker& broker, const QString& reportDir = QString())
        : harness(broker.port())
        , board(harness.client(), BoardBase)
        , network(harness.client(), NetworkBase)
        , terminal(harness.client(), TerminalBase)
    {
        // A copy, so reportDir changes only what Diagnostics sees; with no reportDir the saved
        // name is expected to start with "./".
        Diagnostics::Paths paths = host.paths;
        if (!reportDir.isEmpty())
            paths.reportDir = host.dir.filePath(reportDir);
        // Created here rather than in the initialiser list because the paths depend on reportDir.
        diagnostics = std::make_unique<Diagnostics>(deviceId, board, network, terminal, paths);
    }

    // Must succeed before deliver, since the proxies hear only what the connected client receives.
    bool connect() { return harness.connectClient(); }
    bool deliver(const QString& topic, const QByteArray& payload) { return harness.deliver(topic, payload); }

    // The state both forms of the report are checked against. With a SAM,
    // every verdict kind shows up in a pattern that a swapped field breaks.
    bool setUpReportState(bool withSam)
    {
        // Starts from every device, and the changes below give the report every verdict kind.
        QStringList ports = EveryDevice;
        ports[2] = QStringLiteral("1-1.3=0ab1:0008"); // another reader model: ERROR
        // Index 5 is removed before index 3 so that index 3 still names 1-1.4; the other order
        // would shift the entries and remove 1-1.7 instead of 1-1.6.
        ports.removeAt(5);                             // no barcode scanner: MISSING
        ports.removeAt(3);                             // nothing on the USB host port: MISSING
        // The host must exist and the client must be connected before anything is delivered or
        // checked.
        if (!host.setUp(ports, true) || !connect())
            return false;
        // Board at 70 degrees gives temperature ERROR, Disconnected gives ethernet ERROR, and an
        // inactive barcode validator gives barcodeService ERROR; the chain stops at the first
        // failed delivery.
        const bool delivered = deliver(BoardBase + "/info", BoardInfo)
            && deliver(BoardBase + "/status", boardStatus(70, 24))
            && deliver(NetworkBase + "/state", ethernetState("Disconnected"))
            && deliver(TerminalBase + "/info", TerminalInfo)
            && deliver(TerminalBase + "/status", terminalStatus(true, withSam ? GoodSam : QString(), false));
        // Interval 0 runs one check of the USB ports and the SD card and leaves no timer running.
        diagnostics->start(0);
        // barcodeScan is never set, so its report value and QR field stay empty.
        diagnostics->setBuzzer("OK");
        diagnostics->setLeds("ERROR");
        diagnostics->setSpeaker("OK");
        diagnostics->setCardScan("OK");
        diagnostics->setLightSensor("ERROR");
        diagnostics->setRgbTest("OK");
        // Returned last, so the check and the manual verdicts above are applied even when a
        // delivery failed.
        return delivered;
    }

    FakeHost host;
    // Declared before diagnostics, so it is constructed before Diagnostics and destroyed after it.
    const QString deviceId = DeviceId;
    // Owns the connection the three proxies share; it is declared before them so their
    // constructors can take its client.
    ProxyHarness harness;
    manager::Board board;
    manager::Network network;
    manager::NOVKTerminal terminal;
    // Held by pointer so it can be built in the constructor body, after reportDir has been chosen.
    std::unique_ptr<Diagnostics> diagnostics;
};

// Both stamps bracket a call that takes the time once: the stamp it took is one of them.
struct TimeWindow {
    // Taken when the window is declared, right before the call it brackets.
    QDateTime before = QDateTime::currentDateTime();
    QDateTime after;
    void close() { after = QDateTime::currentDateTime(); }
    // Accepts the text if it matches either stamp in the given format; for a call made just before
    // a minute turns, either the old minute or the new one passes.
    bool contains(const QString& text, const QString& format) const
    {
        return text == before.toString(format) || text == after.toString(format);
    }
};

} // namespace

// Each slot builds its own Bench and FakeHost; only the broker is kept for the whole run.
class tst_Diagnostics : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void usbPortsAndSdCardReadAsFound_data();
    void usbPortsAndSdCardReadAsFound();
    void verdictsFollowTheProxies_data();
    void verdictsFollowTheProxies();
    void proxyChangesNotifyTheirVerdictOnce_data();
    void proxyChangesNotifyTheirVerdictOnce();
    void manualVerdictsNotifyOnlyOnChange_data();
    void manualVerdictsNotifyOnlyOnChange();
    void startChecksAtOnceThenEveryIntervalUntilStopped();
    void qrCodeCarriesTheReportFieldsInOrder_data();
    void qrCodeCarriesTheReportFieldsInOrder();
    void reportFileHoldsTheExactLines_data();
    void reportFileHoldsTheExactLines();
    void failedSaveIsReportedWithTheErrorText_data();
    void failedSaveIsReportedWithTheErrorText();
    void deviceTextsCannotBreakTheReport();
    void reportsOfTheSameMinuteAreKeptApart();

private:
    // Started once in initTestCase and shared by every Bench.
    MqttBroker m_broker;
};

// Sets the version before any Diagnostics exists, so every report carries AppVersion; a broker
// that fails to start prints its log.
void tst_Diagnostics::initTestCase()
{
    QCoreApplication::setApplicationVersion(AppVersion);
    QVERIFY2(m_broker.start(), qPrintable(m_broker.log()));
}

void tst_Diagnostics::usbPortsAndSdCardReadAsFound_data()
{
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<bool>("sdCard");
    QTest::addColumn<QVariantMap>("verdicts");
    QTest::addColumn<QStringList>("unreadable"); // files named in critical lines, below the USB directory
    QTest::addColumn<QString>("debugLine");      // one line the check must have written, if any

    // Every USB verdict plus sdCard OK; rows change only the verdicts they are about.
    const QVariantMap allOk = sameVerdict(UsbProperties + QStringList { "sdCard" }, "OK");
    // Replaces one EveryDevice row; because rows match UsbProperties, replaced(2, ...) puts a
    // different device on the rfidUsb port.
    auto replaced = [](int row, const QString& entry) {
        QStringList ports = EveryDevice;
        ports[row] = entry;
        return ports;
    };
    // Leaves out the given rows; without({4, 5}) leaves the FTDI and barcode ports empty.
    auto without = [](std::initializer_list<int> rows) {
        QStringList ports;
        for (int i = 0; i < EveryDevice.size(); ++i) {
            if (std::find(rows.begin(), rows.end(), i) == rows.end())
                ports << EveryDevice[i];
        }
        return ports;
    };

    // The mPCIe port accepts any device, so its debug line shows expected=* and only an empty port
    // makes it MISSING.
    QTest::newRow("every device on its port, SD card in")
        << EveryDevice << true << allOk << QStringList()
        << "[Diagnostics] name=mPCIE #1 deviceId=1199:9071 expected=* product=Device on 1-1.2";
    // The product id differs (0008 against 0007), so the port counts as an ERROR, not as MISSING.
    QTest::newRow("reader port holds another product")
        << replaced(2, "1-1.3=0ab1:0008") << true << with(allOk, { { "rfidUsb", "ERROR" } }) << QStringList()
        << "[Diagnostics] name=RFID deviceId=0ab1:0008 expected=0ab1:0007 product=Device on 1-1.3";
    // Here the vendor id differs while the product id matches, and the verdict is still ERROR.
    QTest::newRow("touch port holds another vendor")
        << replaced(6, "1-1.7=222b:0001") << true << with(allOk, { { "touch", "ERROR" } }) << QStringList()
        << QString();
    QTest::newRow("empty barcode and FTDI ports")
        << without({ 4, 5 }) << true << with(allOk, { { "ftdi", "MISSING" }, { "barcodeUsb", "MISSING" } })
        << QStringList() << QString();
    // The USB host port accepts any device, so unreadable identity files still give OK, yet each
    // file is logged as a critical line.
    QTest::newRow("any-device ports accept whatever is there")
        << replaced(3, "1-1.4") << true << allOk
        << QStringList { "1-1.4/idVendor", "1-1.4/idProduct", "1-1.4/product" } << QString();
    QTest::newRow("empty any-device port")
        << without({ 1 }) << true << with(allOk, { { "mPCIe1", "MISSING" } }) << QStringList() << QString();
    // A port that expects a specific device gives ERROR when its files can't be read; the empty
    // vendor and product leave deviceId as ":".
    QTest::newRow("unreadable identity of a specific device")
        << replaced(4, "1-1.5") << true << with(allOk, { { "ftdi", "ERROR" } })
        << QStringList { "1-1.5/idVendor", "1-1.5/idProduct", "1-1.5/product" }
        << "[Diagnostics] name=FTDI deviceId=: expected=0403:6015 product=";
    QTest::newRow("no SD card") << EveryDevice << false << with(allOk, { { "sdCard", "MISSING" } }) << QStringList()
                                << QString();
    // With no ports the usb directory is never created, and every USB verdict as well as sdCard
    // reads MISSING.
    QTest::newRow("no USB devices at all")
        << QStringList() << false << sameVerdict(UsbProperties + QStringList { "sdCard" }, "MISSING")
        << QStringList() << QString();
}

// Before start every verdict is an empty string; one check then sets them all and announces each
// one once, in this fixed order, and a second check on the same devices announces nothing.
void tst_Diagnostics::usbPortsAndSdCardReadAsFound()
{
    QFETCH(QStringList, ports);
    QFETCH(bool, sdCard);
    QFETCH(QVariantMap, verdicts);
    QFETCH(QStringList, unreadable);
    QFETCH(QString, debugLine);

    Bench bench(m_broker);
    QVERIFY(bench.host.setUp(ports, sdCard));
    Diagnostics& diagnostics = *bench.diagnostics;
    QCOMPARE(verdictsOf(diagnostics, verdicts.keys()), sameVerdict(verdicts.keys(), QString()));

    // Created after the first read, so it records only the changes made by start.
    NotifyRecorder recorder(&diagnostics);
    // Captures from here on, so all of the check's log lines are seen.
    LogCapture log;
    diagnostics.start(0);
    QCOMPARE(verdictsOf(diagnostics, verdicts.keys()), verdicts);
    QCOMPARE(recorder.takeChanged(),
             (QStringList { "usbHub", "mPCIe1", "rfidUsb", "barcodeUsb", "ftdi", "usbHost", "touch", "sdCard" }));

    // Only critical lines are compared, exactly and in order, against one line per unreadable
    // file.
    QStringList critical;
    for (const LogCapture::Line& line : log.lines()) {
        if (line.type == QtCriticalMsg)
            critical << line.text;
    }
    QStringList expected;
    for (const QString& file : unreadable)
        expected << "[Diagnostics] ERROR: Failed to open fle : " + bench.host.paths.usbDevices + '/' + file;
    QCOMPARE(critical, expected);
    // Rows with an empty debugLine skip this check.
    if (!debugLine.isEmpty())
        QVERIFY2(log.contains(QtDebugMsg, debugLine), qPrintable(log.dump()));

    // The same tree again: every verdict already holds its value, so no notification may fire.
    diagnostics.start(0);
    QVERIFY2(recorder.takeChanged().isEmpty(), "a check that finds the same devices announced a change");
}

void tst_Diagnostics::verdictsFollowTheProxies_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QVariantMap>("verdicts");

    // Each row delivers one payload on one of these topics and checks only the verdicts it lists.
    const QString board = BoardBase + "/status";
    const QString ethernet = NetworkBase + "/state";
    const QString terminal = TerminalBase + "/status";
    const QVariantMap boardGood { { "temperature", "OK" }, { "voltage", "OK" }, { "ignition", "OK" },
                                  { "rtc", "OK" },         { "boardService", "OK" } };
    const QVariantMap terminalGood { { "sam", "OK" }, { "rfidService", "OK" }, { "barcodeService", "OK" } };

    // The rows show open ranges: 15 and 9 are ERROR while 15.1 and 9.1 pass, and 70 and 40 are
    // ERROR while 69.9 and 39.9 pass.
    QTest::newRow("board online, values inside their ranges") << board << boardStatus(41.5, 24.2) << boardGood;
    QTest::newRow("temperature 15 and voltage 9 are outside")
        << board << boardStatus(15, 9) << with(boardGood, { { "temperature", "ERROR" }, { "voltage", "ERROR" } });
    QTest::newRow("temperature 70 and voltage 40 are outside")
        << board << boardStatus(70, 40) << with(boardGood, { { "temperature", "ERROR" }, { "voltage", "ERROR" } });
    QTest::newRow("just above the lower limits") << board << boardStatus(15.1, 9.1) << boardGood;
    QTest::newRow("just below the upper limits") << board << boardStatus(69.9, 39.9) << boardGood;
    QTest::newRow("freezing and unpowered")
        << board << boardStatus(-5, 0) << with(boardGood, { { "temperature", "ERROR" }, { "voltage", "ERROR" } });
    QTest::newRow("ignition off") << board << boardStatus(41.5, 24.2, false)
                                  << with(boardGood, { { "ignition", "ERROR" } });
    QTest::newRow("clock failed") << board << boardStatus(41.5, 24.2, true, true)
                                  << with(boardGood, { { "rtc", "ERROR" } });
    // An offline or inactive board gives boardService ERROR; the other board verdicts are not
    // listed here, so they are not checked.
    QTest::newRow("board service offline")
        << board << QByteArray(R"({"service": false})") << QVariantMap { { "boardService", "ERROR" } };
    QTest::newRow("board device in error")
        << board << QByteArray(R"({"service": true, "device": {"active": false}})")
        << QVariantMap { { "boardService", "ERROR" } };
    QTest::newRow("Ethernet connected")
        << ethernet << ethernetState("Connected") << QVariantMap { { "ethernet", "OK" } };
    QTest::newRow("Ethernet still connecting")
        << ethernet << ethernetState("Connecting") << QVariantMap { { "ethernet", "ERROR" } };
    // Lower-case "connected" is accepted, while "Connecting" is not.
    QTest::newRow("Ethernet state in other letters")
        << ethernet << ethernetState("connected") << QVariantMap { { "ethernet", "OK" } };
    QTest::newRow("reader active with a SAM") << terminal << terminalStatus(true, GoodSam) << terminalGood;
    QTest::newRow("SAM without an ATR")
        << terminal << terminalStatus(true, samObject(QString())) << with(terminalGood, { { "sam", "ERROR" } });
    QTest::newRow("no SAM")
        << terminal << terminalStatus(true, QString()) << with(terminalGood, { { "sam", "ERROR" } });
    // An inactive reader makes sam fail too, even with a good SAM.
    QTest::newRow("reader inactive")
        << terminal << terminalStatus(false, GoodSam)
        << with(terminalGood, { { "sam", "ERROR" }, { "rfidService", "ERROR" } });
    QTest::newRow("barcode validator inactive")
        << terminal << terminalStatus(true, GoodSam, false) << with(terminalGood, { { "barcodeService", "ERROR" } });
}

void tst_Diagnostics::verdictsFollowTheProxies()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QVariantMap, verdicts);

    Bench bench(m_broker);
    QVERIFY(bench.connect());
    // Nothing heard yet is nothing to pass.
    QCOMPARE(verdictsOf(*bench.diagnostics, verdicts.keys()),
             with(sameVerdict(verdicts.keys(), "ERROR"), verdicts.contains("rtc") ? QVariantMap { { "rtc", "OK" } }
                                                                                 : QVariantMap()));
    // Before this delivery every listed verdict reads ERROR except rtc, which reads OK; the
    // delivery must then bring the whole listed map.
    QVERIFY(bench.deliver(topic, payload));
    QCOMPARE(verdictsOf(*bench.diagnostics, verdicts.keys()), verdicts);
}

// Each row changes only the listed verdicts away from the good baseline the test delivers first.
void tst_Diagnostics::proxyChangesNotifyTheirVerdictOnce_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("fired");

    const QString board = BoardBase + "/status";
    const QString terminal = TerminalBase + "/status";
    QTest::newRow("temperature") << board << boardStatus(71, 24.2) << QStringList { "temperature" };
    QTest::newRow("voltage") << board << boardStatus(41.5, 8) << QStringList { "voltage" };
    QTest::newRow("ignition") << board << boardStatus(41.5, 24.2, false) << QStringList { "ignition" };
    QTest::newRow("board status") << board << QByteArray(R"({"service": false})") << QStringList { "boardService" };
    QTest::newRow("Ethernet state")
        << NetworkBase + "/state" << ethernetState("Disconnected") << QStringList { "ethernet" };
    QTest::newRow("SAM taken out") << terminal << terminalStatus(true, QString()) << QStringList { "sam" };
    QTest::newRow("reader inactive") << terminal << terminalStatus(false, GoodSam)
                                     << QStringList { "sam", "rfidService" };
    // The barcode-only payload leaves the reader alone, so sam and rfidService do not fire.
    QTest::newRow("barcode validator inactive") << terminal << barcodeOnlyStatus(false)
                                                << QStringList { "barcodeService" };
}

// The baseline is delivered before the recorder exists, so only the row's own delivery is
// recorded.
void tst_Diagnostics::proxyChangesNotifyTheirVerdictOnce()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, fired);

    Bench bench(m_broker);
    QVERIFY(bench.connect());
    QVERIFY(bench.deliver(BoardBase + "/status", boardStatus(41.5, 24.2)));
    QVERIFY(bench.deliver(NetworkBase + "/state", ethernetState("Connected")));
    QVERIFY(bench.deliver(TerminalBase + "/status", terminalStatus(true, GoodSam)));

    NotifyRecorder recorder(bench.diagnostics.get());
    QVERIFY(bench.deliver(topic, payload));
    QCOMPARE(recorder.takeChanged(), fired);
}

// One row per manual verdict, named after its property.
void tst_Diagnostics::manualVerdictsNotifyOnlyOnChange_data()
{
    QTest::addColumn<QString>("name");
    for (const QString& name : ManualProperties)
        QTest::newRow(qPrintable(name)) << name;
}

// setProperty returns true only for a declared property, so a misspelt name fails at the first
// QVERIFY.
void tst_Diagnostics::manualVerdictsNotifyOnlyOnChange()
{
    QFETCH(QString, name);

    Bench bench(m_broker);
    Diagnostics& diagnostics = *bench.diagnostics;
    const QByteArray property = name.toLatin1();
    NotifyRecorder recorder(&diagnostics);

    QVERIFY(diagnostics.setProperty(property, "OK"));
    QCOMPARE(diagnostics.property(property).toString(), QString("OK"));
    QCOMPARE(recorder.takeChanged(), QStringList { name });

    // Storing the same value again must not announce anything.
    QVERIFY(diagnostics.setProperty(property, "OK"));
    QVERIFY2(recorder.takeChanged().isEmpty(), "storing the same verdict again announced a change");

    QVERIFY(diagnostics.setProperty(property, "ERROR"));
    QCOMPARE(diagnostics.property(property).toString(), QString("ERROR"));
    QCOMPARE(recorder.takeChanged(), QStringList { name });

    // The other manual verdicts keep their empty strings, so one setter changes only its own
    // property.
    QStringList others = ManualProperties;
    others.removeOne(name);
    QCOMPARE(verdictsOf(diagnostics, others), sameVerdict(others, QString()));
}

// start(1) checks at once and then each second; unplugging the touch port must be noticed by a
// later tick.
void tst_Diagnostics::startChecksAtOnceThenEveryIntervalUntilStopped()
{
    Bench bench(m_broker);
    QVERIFY(bench.host.setUp(EveryDevice, true));
    Diagnostics& diagnostics = *bench.diagnostics;
    diagnostics.setBuzzer("OK");
    LogCapture log;

    // Only lines that begin "[Diagnostics] S" are compared, so exactly one start line is allowed
    // here.
    diagnostics.start(1);
    QCOMPARE(log.texts("[Diagnostics] S"), QStringList { "[Diagnostics] Starting Diagnostic check (interval=1 sec)" });
    // Read right after start, before the event loop has run, so this OK comes from the immediate
    // check.
    QCOMPARE(diagnostics.touch(), QString("OK"));
    QVERIFY(diagnostics.isRunning());

    NotifyRecorder recorder(&diagnostics);
    QVERIFY(bench.host.unplug("1-1.7"));
    // The timer only fires inside the event loop that wait runs, so a spy created after the unplug
    // still sees the change; 2500 ms leaves room for two ticks.
    QSignalSpy touch(&diagnostics, &Diagnostics::touchChanged);
    QVERIFY2(touch.wait(2500), "the periodic check did not notice the touch controller going away");
    QCOMPARE(diagnostics.touch(), QString("MISSING"));
    QCOMPARE(recorder.takeChanged(), QStringList { "touch" });

    // The stop line is checked by contains, so other log lines around it do not matter.
    diagnostics.stop();
    QVERIFY(!diagnostics.isRunning());
    QVERIFY(log.contains("[Diagnostics] Stopping Diagnostic check"));

    // Reopening the page: the verdicts are still there, and a zero interval checks once only.
    QVERIFY(bench.host.setUp({ "1-1.7=222a:0001" }, true));
    // The manual verdict survives stop, and the check below doesn't reset it either.
    QCOMPARE(diagnostics.buzzer(), QString("OK"));
    // With interval 0 the check runs once and isRunning stays false, yet touch is found again.
    diagnostics.start(0);
    QVERIFY(log.contains("[Diagnostics] Starting Diagnostic check (interval=0 sec)"));
    QCOMPARE(diagnostics.touch(), QString("OK"));
    QVERIFY(!diagnostics.isRunning());
    QCOMPARE(diagnostics.buzzer(), QString("OK"));

    // The page's own entry point checks every second.
    diagnostics.start();
    // Two lines with interval 1: one from start(1) and one from start() with its default interval.
    QCOMPARE(log.count("[Diagnostics] Starting Diagnostic check (interval=1 sec)"), 2);
    QVERIFY(diagnostics.isRunning());
    diagnostics.stop();
}

// Without a SAM, the SAM field holds "SAM not present" and the sam verdict is ERROR.
void tst_Diagnostics::qrCodeCarriesTheReportFieldsInOrder_data()
{
    QTest::addColumn<bool>("withSam");
    QTest::addColumn<QString>("samField");
    QTest::addColumn<QString>("samVerdict");
    QTest::newRow("with a SAM") << true << SamUid << "OK";
    QTest::newRow("without a SAM") << false << "SAM not present" << "ERROR";
}

// Decodes the QR image and compares its 33 fields with the state that setUpReportState builds.
void tst_Diagnostics::qrCodeCarriesTheReportFieldsInOrder()
{
    QFETCH(bool, withSam);
    QFETCH(QString, samField);
    QFETCH(QString, samVerdict);

    Bench bench(m_broker);
    QVERIFY(bench.setUpReportState(withSam));

    // Brackets generateQr, so the date field can be matched against both minutes.
    TimeWindow window;
    const QString qr = bench.diagnostics->generateQr();
    window.close();

    // The image is a data URL whose SVG follows the comma as plain text, starting with an XML
    // declaration.
    const QString prefix = QStringLiteral("data:image/svg,<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    QVERIFY2(qr.startsWith(prefix), qPrintable("the image source starts " + qr.left(80)));
    const QString svg = qr.mid(QStringLiteral("data:image/svg,").size());

    // Skipped only after the prefix has been checked, so hosts without the decoder still check
    // that part.
    if (!qrDecoderAvailable())
        QSKIP("zbarimg is not installed (scripts/setup.sh installs it)");
    QString text;
    QString error;
    QVERIFY2(decodeQrSvg(svg, &text, &error), qPrintable(error));

    // Counting in the expected string: nine identity fields, of which the two empty ones after the
    // app version sit where the report prints Bundle and Image Version as <null>, then ten, nine
    // and five verdicts, giving 33.
    const QStringList fields = text.split(';');
    QCOMPARE(fields.size(), 33);
    // The date is checked here against the window and then copied into the expected string, so the
    // comparison below cannot fail on the minute.
    QVERIFY2(window.contains(fields[1], "yyyy-MM-dd hh:mm"), qPrintable("the date field reads " + fields[1]));
    const QString expected =
        QStringLiteral("NOVK-0042;%1;%2;BC-4.2;RF-1.9;BRD-2.1;9.8.7;;;"
                       // rtc, ethernet, usbHub, mPCIe1, rfidUsb, barcodeUsb, ftdi, usbHost, touch, sdCard
                       "OK;ERROR;OK;OK;ERROR;MISSING;OK;MISSING;OK;OK;"
                       // buzzer, leds, ignition, temperature, voltage, sam, speaker, barcodeScan, cardScan
                       "OK;ERROR;OK;ERROR;OK;%3;OK;;OK;"
                       // rfidService, barcodeService, boardService, lightSensor, rgbTest
                       "OK;ERROR;OK;ERROR;OK")
            .arg(fields[1], samField, samVerdict);
    // Compared as one string, so a swapped pair of fields fails even when both fields hold valid
    // verdicts.
    QCOMPARE(text, expected);

    // Encodes the same text again at medium error correction; the SVG's view box must be two more
    // than the symbol's module count, for example 23 for a 21-module symbol.
    const qrcodegen::QrCode symbol = qrcodegen::QrCode::encodeText(text.toUtf8().constData(),
                                                                   qrcodegen::QrCode::Ecc::MEDIUM);
    QCOMPARE(svgViewBoxSize(svg), symbol.getSize() + 2);
}

void tst_Diagnostics::reportFileHoldsTheExactLines_data()
{
    QTest::addColumn<bool>("withSam");
    QTest::addColumn<QString>("samLine");
    QTest::addColumn<QString>("samVerdictLine");
    // The value after the label goes into both SAM lines: the UID or "SAM not present", and then
    // the verdict.
    QTest::newRow("with a SAM") << true << " SAM              04A1B2C3D4" << " SAM              OK";
    QTest::newRow("without a SAM") << false << " SAM              SAM not present" << " SAM              ERROR";
}

void tst_Diagnostics::reportFileHoldsTheExactLines()
{
    QFETCH(bool, withSam);
    QFETCH(QString, samLine);
    QFETCH(QString, samVerdictLine);

    Bench bench(m_broker);
    QVERIFY(bench.setUpReportState(withSam));
    // saveReport is expected to emit once before it returns, so the count is read right after the
    // call.
    QSignalSpy finished(bench.diagnostics.get(), &Diagnostics::saveReportFinished);
    LogCapture log;

    TimeWindow window;
    bench.diagnostics->saveReport();
    window.close();

    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toBool(), true);
    // Capture 1 is the path relative to the current directory and capture 2 is its stamp, such as
    // yyyyMMdd_hhmm with no seconds.
    const QRegularExpressionMatch saved =
        QRegularExpression(R"(^Test report saved successfully:\n(\./TestReport_(\d{8}_\d{4})\.txt)$)")
            .match(finished.first().at(1).toString());
    QVERIFY2(saved.hasMatch(), qPrintable("the result message reads " + finished.first().at(1).toString()));
    QVERIFY2(window.contains(saved.captured(2), "yyyyMMdd_hhmm"), qPrintable("the file is named " + saved.captured(1)));
    const QString name = saved.captured(1);
    // The file-name stamp is turned into the report's "yyyy-MM-dd hh:mm" form, because both come
    // from the same time.
    const QString date = QDateTime::fromString(saved.captured(2), "yyyyMMdd_hhmm").toString("yyyy-MM-dd hh:mm");

    // Opened relative to the current directory and removed after reading, so repeated runs leave
    // nothing behind.
    QFile file(name);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(name + ": " + file.errorString()));
    const QString report = QString::fromUtf8(file.readAll());
    file.remove();
    // The report ends with the dash line, with no line break after it.
    QVERIFY2(report.endsWith(Dashes), "the report does not end with the dash line");

    // Each line is a space, a label padded to 16 characters, a space and a value; " Display RGB
    // Test " fills the width exactly, and the unset barcodeScan leaves only the padding.
    const QStringList expected {
        Dashes,
        " DEVICE TEST REPORT",
        Dashes,
        " Device UID       NOVK-0042",
        " Date             " + date,
        samLine,
        " Barcode Firmware BC-4.2",
        " RFID Firmware    RF-1.9",
        " Board Firmware   BRD-2.1",
        " App Version      9.8.7",
        " Bundle Version   <null>",
        " Image Version    <null>",
        Dashes,
        " RTC              OK",
        " Ethernet         ERROR",
        " USB Hub          OK",
        " USB Host         MISSING",
        " FTDI             OK",
        " mPCIe #1         OK",
        " Touch            OK",
        " SD Card          OK",
        " Ignition         OK",
        " Temperature      ERROR",
        " Voltage          OK",
        " RFID             ERROR",
        " Barcode          MISSING",
        samVerdictLine,
        " Buzzer           OK",
        " Front LEDs       ERROR",
        " Barcode Scan     ",
        " Card Scan        OK",
        " RFID Manager     OK",
        " Barcode Manager  ERROR",
        " Board Manager    OK",
        " Light Sensor     ERROR",
        " Display RGB Test OK",
        Dashes,
    };
    // With no final line break, the split gives exactly the 37 expected lines.
    const QStringList lines = report.split('\n');
    QCOMPARE(lines.size(), 37);
    // Checked line by line so that a failure names the first differing line and both texts.
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(lines[i] == expected[i], qPrintable(QStringLiteral("line %1 reads \"%2\" instead of \"%3\"")
                                                          .arg(i + 1)
                                                          .arg(lines[i], expected[i])));

    // The whole report is logged once, as a single message beginning with a line break.
    QCOMPARE(log.texts("[Diagnostics] \n"), QStringList { "[Diagnostics] \n" + report });
    QVERIFY(log.contains("[Diagnostics] Saving Diagnostics report to : " + name));
}

// The error column is a regular expression, so \\d+ matches any byte count.
void tst_Diagnostics::failedSaveIsReportedWithTheErrorText_data()
{
    QTest::addColumn<QString>("reportDir");
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<int>("firmwareLength");
    QTest::addColumn<QString>("error");
    QTest::newRow("report directory missing") << "missing" << false << 0 << "No such file or directory";
    // FileSizeLimit(16) is active only during the save, and the write must fail with "File too
    // large".
    QTest::newRow("disk full") << "full" << true << 0 << "File too large";
    // 2400 characters of firmware make the QR text too long; the save must fail and leave no file.
    QTest::newRow("too long for a QR code")
        << "long" << false << 2400 << "Text of \\d+ bytes does not fit into a QR code";
}

void tst_Diagnostics::failedSaveIsReportedWithTheErrorText()
{
    QFETCH(QString, reportDir);
    QFETCH(bool, diskFull);
    QFETCH(int, firmwareLength);
    QFETCH(QString, error);

    Bench bench(m_broker, reportDir);
    QVERIFY(bench.setUpReportState(true));
    // For the missing case the directory is left uncreated, so the file can't be opened.
    const QDir dir(bench.host.dir.filePath(reportDir));
    if (reportDir != "missing")
        QVERIFY(QDir().mkpath(dir.path()));
    // Only the barcode firmware is replaced; the other fields keep setUpReportState's values.
    if (firmwareLength > 0) {
        const QString firmware(firmwareLength, 'f');
        QVERIFY(bench.deliver(TerminalBase + "/info",
                              QStringLiteral(R"({"device": {"barcode": {"firmware": "%1"}}})").arg(firmware).toUtf8()));
    }
    QSignalSpy finished(bench.diagnostics.get(), &Diagnostics::saveReportFinished);
    LogCapture log;

    {
        // Held in an optional so the limit exists only inside this block and is lifted before the
        // results are read.
        std::optional<FileSizeLimit> full;
        if (diskFull)
            QVERIFY(full.emplace(16).active());
        bench.diagnostics->saveReport();
    }

    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toBool(), false);
    const QString message = finished.first().at(1).toString();
    // The message is "Could not save Test Report", a line break, then "ERROR: " and the error
    // text, and nothing after it.
    QVERIFY2(QRegularExpression("^Could not save Test Report\nERROR: " + error + "$").match(message).hasMatch(),
             qPrintable(message));
    // The critical log line carries the same error text as the message, taken after its "ERROR: ".
    QVERIFY2(log.contains(QtCriticalMsg, "[Diagnostics] ERROR: Could not save file : " + message.section("ERROR: ", 1)),
             qPrintable(log.dump()));
    // Hidden files count too, so no partial or temporary file may be left in the directory.
    QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden), QStringList());
}

// A NUL, a ';' and line breaks in firmware texts must each become '_' in both the file and the QR
// text: "a;b" becomes "a_b" and "\r\n" becomes "__".
void tst_Diagnostics::deviceTextsCannotBreakTheReport()
{
    Bench bench(m_broker);
    QVERIFY(bench.setUpReportState(true));
    // What a faulty or hostile service could report as its firmware.
    QVERIFY(bench.deliver(TerminalBase + "/info", QByteArray(R"({"device": {
        "barcode": {"firmware": "2.1\u0000x"}, "rfid": {"firmware": "a;b"}}})")));
    QVERIFY(bench.deliver(BoardBase + "/info",
                          R"({"device": {"firmwareVersion": "1.0\n Device UID       FORGED\r\n"}})"));
    QSignalSpy finished(bench.diagnostics.get(), &Diagnostics::saveReportFinished);

    bench.diagnostics->saveReport();
    QCOMPARE(finished.count(), 1);
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(1).toString()));
    // The saved path is the message's second line.
    const QString name = finished.first().at(1).toString().section('\n', 1);
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    file.remove();
    // Still 37 lines with one Device UID line, so the injected line break added no line to the
    // report.
    QCOMPARE(lines.size(), 37);
    QCOMPARE(lines.filter(QRegularExpression("^ Device UID")).size(), 1);
    QCOMPARE(lines[6], QString(" Barcode Firmware 2.1_x"));
    QCOMPARE(lines[7], QString(" RFID Firmware    a_b"));
    QCOMPARE(lines[8], QString(" Board Firmware   1.0_ Device UID       FORGED__"));

    // Fields 3 to 5 are the three firmware texts; 33 fields show that the ';' in "a;b" did not
    // split a field.
    const QString qr = bench.diagnostics->generateQr();
    if (!qrDecoderAvailable())
        QSKIP("zbarimg is not installed (scripts/setup.sh installs it)");
    QString text;
    QString error;
    QVERIFY2(decodeQrSvg(qr.mid(QStringLiteral("data:image/svg,").size()), &text, &error), qPrintable(error));
    const QStringList fields = text.split(';');
    QCOMPARE(fields.size(), 33);
    QCOMPARE(fields.mid(3, 3), QStringList({ "2.1_x", "a_b", "1.0_ Device UID       FORGED__" }));
}

// Two saves in the same minute must get different names and both files must be kept; the first
// carries the LED ERROR from setUpReportState and the second the OK set in between.
void tst_Diagnostics::reportsOfTheSameMinuteAreKeptApart()
{
    Bench bench(m_broker, "reports");
    QVERIFY(bench.setUpReportState(true));
    const QDir dir(bench.host.dir.filePath("reports"));
    QVERIFY(QDir().mkpath(dir.path()));
    QSignalSpy finished(bench.diagnostics.get(), &Diagnostics::saveReportFinished);

    bench.diagnostics->saveReport();
    bench.diagnostics->setLeds("OK");
    bench.diagnostics->saveReport();

    QCOMPARE(finished.count(), 2);
    QVERIFY(finished.at(0).at(0).toBool() && finished.at(1).at(0).toBool());
    const QString first = finished.at(0).at(1).toString().section('\n', 1);
    const QString second = finished.at(1).at(1).toString().section('\n', 1);
    QVERIFY2(first != second, qPrintable("both reports were saved as " + first));
    // Exactly two files, so the second save did not overwrite the first.
    QCOMPARE(dir.entryList(QDir::Files).size(), 2);
    for (const auto& [name, leds] : { std::pair { first, "ERROR" }, std::pair { second, "OK" } }) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll().contains(QByteArray(" Front LEDs       ") + leds), qPrintable(name));
    }
}

// Creates the application object, runs every private slot in order, and includes the moc output
// that the Q_OBJECT class in this file needs.
QTEST_MAIN(tst_Diagnostics)
#include "tst_Diagnostics.moc"
