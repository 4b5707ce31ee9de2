/*
 * Gathers a device self-test for a diagnostics page. Some verdicts are computed on each read from
 * the board, network and terminal objects. Others are set by the page after manual tests, and the
 * USB and SD card verdicts are refreshed by check() at start and on a timer. Every stored verdict
 * goes through storeVerdict, which emits its change signal only on a real change. Results leave as
 * a semicolon-separated text drawn as an SVG QR code, and as a plain-text report file written
 * atomically.
 */
#include "Diagnostics.h"

#include "AtomicFileWriter.h"
#include "Board.h"
#include "Ethernet.h"
#include "NOVKTerminal.h"
#include "Network.h"
#include "QrCodeSvg.h"
#include "SAM.h"
#include "ValidatorBarcode.h"
#include "ValidatorRfid.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Each log line gets the same prefix, with quoting and spacing turned off.
QDebug logDebug() { return qDebug().noquote().nospace() << "[Diagnostics] "; }
QDebug logInfo() { return qInfo().noquote().nospace() << "[Diagnostics] "; }
QDebug logCritical() { return qCritical().noquote().nospace() << "[Diagnostics] "; }

// The one spelling of pass and fail, shared by the computed verdicts and the report.
QString verdict(bool ok) { return ok ? QStringLiteral("OK") : QStringLiteral("ERROR"); }

} // namespace

const QVector<Diagnostics::UsbDevice>& Diagnostics::usbDevices()
{
    // Each entry pairs a name, the expected vendor:product pair ("*" for any device) and a port
    // path under m_paths.usbDevices. check() matches these entries by position.
    static const QVector<UsbDevice> devices {
        { "USB Hub #1", "0451:2077", "1-1" }, { "mPCIE #1", "*", "1-1.2" },     { "RFID", "0ab1:0007", "1-1.3" },
        { "USB Host", "*", "1-1.4" },         { "FTDI", "0403:6015", "1-1.5" }, { "Barcode", "05f9:4204", "1-1.6" },
        { "Touch", "222a:0001", "1-1.7" },
    };
    return devices;
}

// Uses the default Paths for the USB device folder, the SD card and the report folder.
Diagnostics::Diagnostics(const QString& deviceId, manager::Board& board, manager::Network& network,
                         manager::NOVKTerminal& novkTerminal, QObject* parent)
    : Diagnostics(deviceId, board, network, novkTerminal, Paths(), parent)
{
}

Diagnostics::Diagnostics(const QString& deviceId, manager::Board& board, manager::Network& network,
                         manager::NOVKTerminal& novkTerminal, const Paths& paths, QObject* parent)
    : QObject(parent)
    , m_deviceId(deviceId)
    , m_board(board)
    , m_network(network)
    , m_novkTerminal(novkTerminal)
    , m_paths(paths)
{
    // The timer is only connected here; start() decides whether it runs.
    connect(&m_timer, &QTimer::timeout, this, &Diagnostics::check);

    // The network proxy passes the Ethernet link's state changes on through
    // this signal, so a cable plugged in or pulled reaches the page once.
    connect(&m_network, &manager::Network::ethernetChanged, this, &Diagnostics::ethernetChanged);
    connect(&m_board, &manager::Board::ignitionChanged, this, &Diagnostics::ignitionChanged);
    connect(&m_board, &manager::Board::temperatureChanged, this, &Diagnostics::temperatureChanged);
    connect(&m_board, &manager::Board::voltageChanged, this, &Diagnostics::voltageChanged);
    connect(&m_board, &manager::Board::statusChanged, this, &Diagnostics::boardServiceChanged);
    connect(m_novkTerminal.rfid(), &ValidatorRfid::samChanged, this, &Diagnostics::samChanged);
    // The SAM's verdict needs an active reader too.
    connect(m_novkTerminal.rfid(), &ValidatorRfid::activeChanged, this, &Diagnostics::samChanged);
    connect(m_novkTerminal.rfid(), &ValidatorRfid::activeChanged, this, &Diagnostics::rfidServiceChanged);
    connect(m_novkTerminal.barcode(), &ValidatorBarcode::activeChanged, this, &Diagnostics::barcodeServiceChanged);
}

// --- computed verdicts ----------------------------------------------------------------------

QString Diagnostics::rtc() const { return m_board.rtcFailed() ? QStringLiteral("ERROR") : QStringLiteral("OK"); }
// The service's word, whatever its letters: "connected" is no fault.
QString Diagnostics::ethernet() const
{
    // Only the exact word counts, in any case: "Connected" or "CONNECTED" pass, while "Connecting"
    // fails.
    return verdict(m_network.ethernet()->state().compare(QLatin1String("Connected"), Qt::CaseInsensitive) == 0);
}
QString Diagnostics::ignition() const { return verdict(m_board.ignition()); }
// Both bounds are exclusive: exactly 15 or 70 gives ERROR.
QString Diagnostics::temperature() const { return verdict(m_board.temperature() > 15 && m_board.temperature() < 70); }
// Likewise exclusive: exactly 9 or 40 gives ERROR.
QString Diagnostics::voltage() const { return verdict(m_board.voltage() > 9 && m_board.voltage() < 40); }
QString Diagnostics::rfidService() const { return verdict(m_novkTerminal.rfid()->active()); }
QString Diagnostics::barcodeService() const { return verdict(m_novkTerminal.barcode()->active()); }
QString Diagnostics::boardService() const { return verdict(m_board.status() == "online"); }

QString Diagnostics::sam() const
{
    const ValidatorRfid* rfid = m_novkTerminal.rfid();
    // A SAM counts only with an active reader and a non-empty ATR.
    return verdict(rfid->active() && rfid->sam() && !rfid->sam()->atr().isEmpty());
}

QString Diagnostics::samUid() const
{
    const SAM* sam = m_novkTerminal.rfid()->sam();
    // The fallback text goes into the report and the QR code where the UID would be.
    return sam ? sam->uid() : QStringLiteral("SAM not present");
}

// --- manual verdicts ----------------------------------------------------------------------

void Diagnostics::storeVerdict(QString& member, const QString& value, void (Diagnostics::*signal)())
{
    // An equal value changes nothing and emits nothing, so check() on a timer does not wake the
    // page on every tick.
    if (member == value)
        return;
    member = value;
    emit(this->*signal)();
}

void Diagnostics::setBuzzer(const QString& value) { storeVerdict(m_buzzer, value, &Diagnostics::buzzerChanged); }
void Diagnostics::setLeds(const QString& value) { storeVerdict(m_leds, value, &Diagnostics::ledsChanged); }
void Diagnostics::setSpeaker(const QString& value) { storeVerdict(m_speaker, value, &Diagnostics::speakerChanged); }
void Diagnostics::setBarcodeScan(const QString& value)
{
    storeVerdict(m_barcodeScan, value, &Diagnostics::barcodeScanChanged);
}
void Diagnostics::setCardScan(const QString& value) { storeVerdict(m_cardScan, value, &Diagnostics::cardScanChanged); }
void Diagnostics::setLightSensor(const QString& value)
{
    storeVerdict(m_lightSensor, value, &Diagnostics::lightSensorChanged);
}
void Diagnostics::setRgbTest(const QString& value) { storeVerdict(m_rgbTest, value, &Diagnostics::rgbTestChanged); }

// --- periodic check -----------------------------------------------------------------------

void Diagnostics::start(int intervalSec)
{
    logInfo() << QStringLiteral("Starting Diagnostic check (interval=%1 sec)").arg(intervalSec);
    // The first check runs at once, so the page has USB and SD card verdicts before the first
    // tick.
    check();
    // 0 means a single check only; 30, for example, repeats it every 30000 ms.
    if (intervalSec != 0) {
        m_timer.setSingleShot(false);
        m_timer.start(intervalSec * 1000);
    }
}

void Diagnostics::stop()
{
    logInfo() << "Stopping Diagnostic check";
    m_timer.stop();
}

void Diagnostics::check()
{
    // Rows are matched to usbDevices() by index, so both lists must keep the same order and
    // length.
    struct Row {
        QString* member;
        void (Diagnostics::*signal)();
    };
    const Row rows[] = {
        { &m_usbHub, &Diagnostics::usbHubChanged },   { &m_mPCIe1, &Diagnostics::mPCIe1Changed },
        { &m_rfidUsb, &Diagnostics::rfidUsbChanged }, { &m_usbHost, &Diagnostics::usbHostChanged },
        { &m_ftdi, &Diagnostics::ftdiChanged },       { &m_barcodeUsb, &Diagnostics::barcodeUsbChanged },
        { &m_touch, &Diagnostics::touchChanged },
    };
    const auto& devices = usbDevices();
    for (int i = 0; i < devices.size(); ++i)
        storeVerdict(*rows[i].member, usbTest(devices[i]), rows[i].signal);
    storeVerdict(m_sdCard, sdCardTest(), &Diagnostics::sdCardChanged);
}

QString Diagnostics::usbTest(const UsbDevice& device) const
{
    const QString dir = QStringLiteral("%1/%2").arg(m_paths.usbDevices, device.path);
    // MISSING means nothing sits at the port path; ERROR means something is there but its
    // identifiers differ.
    if (!QFileInfo(dir).isDir())
        return QStringLiteral("MISSING");
    const QString vendor = readFile(dir + "/idVendor");
    const QString productId = readFile(dir + "/idProduct");
    const QString product = readFile(dir + "/product");
    // Each file that cannot be read gives an empty part, so a device with neither file gives ":",
    // which matches no expected pair.
    const QString identifier = QStringLiteral("%1:%2").arg(vendor, productId);
    logDebug() << "name=" << device.name << " deviceId=" << identifier << " expected=" << device.id
               << " product=" << product;
    // "any" or "*" accept whatever is plugged in, once the port folder exists.
    if (device.id == "any" || device.id == "*")
        return QStringLiteral("OK");
    return verdict(identifier.contains(device.id));
}

QString Diagnostics::sdCardTest() const
{
    return QFileInfo::exists(m_paths.sdCard) ? QStringLiteral("OK") : QStringLiteral("MISSING");
}

QString Diagnostics::readFile(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        logCritical() << "ERROR: Failed to open fle : " << path;
        return QString();
    }
    QByteArray content = file.readAll();
    // The content is cut at the first NUL byte and trimmed, so a trailing line feed never reaches
    // the identifier.
    const int nul = content.indexOf('\0');
    if (nul >= 0)
        content.truncate(nul);
    return QString::fromUtf8(content).trimmed();
}

// --- report -----------------------------------------------------------------------------------

QString Diagnostics::reportValue(const QString& value)
{
    // A value must not end the text of a QR field, start a new field or line,
    // or reorder what a reader sees; every such character becomes "_", in the
    // file and in the QR code alike.
    QString safe = value;
    // E.g. "A;B" becomes "A_B", and a tab or line feed becomes "_", so each value keeps to its own
    // field.
    for (QChar& c : safe) {
        const QChar::Category category = c.category();
        if (c == QLatin1Char(';') || category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            c = QLatin1Char('_');
    }
    return safe;
}

QStringList Diagnostics::reportValues(const QDateTime& now) const
{
    // The order is fixed: saveReport reads these by index, 0 to 6.
    QStringList values {
        m_deviceId,
        now.toString("yyyy-MM-dd hh:mm"),
        samUid(),
        m_novkTerminal.barcode()->firmware(),
        m_novkTerminal.rfid()->firmware(),
        m_board.info().value("firmware").toString(),
        QCoreApplication::applicationVersion(),
    };
    for (QString& value : values)
        value = reportValue(value);
    return values;
}

QString Diagnostics::qrText(const QDateTime& now) const
{
    const QStringList values = reportValues(now);
    const QStringList verdicts {
        rtc(), ethernet(), usbHub(), mPCIe1(), rfidUsb(), barcodeUsb(), ftdi(), usbHost(), touch(), sdCard(),
        buzzer(), leds(), ignition(), temperature(), voltage(), sam(), speaker(), barcodeScan(), cardScan(),
        rfidService(), barcodeService(), boardService(), lightSensor(), rgbTest(),
    };
    // The 7 values are followed by two empty fields and then the 24 verdicts, giving 33 fields
    // joined by 32 semicolons.
    QStringList fields = values;
    fields << QString() << QString();
    for (const QString& verdict : verdicts)
        fields << reportValue(verdict);
    return fields.join(';');
}

QString Diagnostics::generateQr()
{
    // When the text does not fit the largest QR symbol at medium correction, the SVG is empty and
    // only the data URL prefix is returned.
    return QStringLiteral("data:image/svg,")
        + QrCodeSvg::encodeSvg(qrText(QDateTime::currentDateTime()), 1, qrcodegen::QrCode::Ecc::MEDIUM);
}

void Diagnostics::saveReport()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList values = reportValues(now);
    const QString dashes(53, '-');
    const QStringList lines {
        dashes,
        " DEVICE TEST REPORT",
        dashes,
        " Device UID       " + values.at(0),
        " Date             " + values.at(1),
        " SAM              " + values.at(2),
        " Barcode Firmware " + values.at(3),
        " RFID Firmware    " + values.at(4),
        " Board Firmware   " + values.at(5),
        " App Version      " + values.at(6),
        " Bundle Version   <null>",
        " Image Version    <null>",
        dashes,
        " RTC              " + reportValue(rtc()),
        " Ethernet         " + reportValue(ethernet()),
        " USB Hub          " + reportValue(usbHub()),
        " USB Host         " + reportValue(usbHost()),
        " FTDI             " + reportValue(ftdi()),
        " mPCIe #1         " + reportValue(mPCIe1()),
        " Touch            " + reportValue(touch()),
        " SD Card          " + reportValue(sdCard()),
        " Ignition         " + reportValue(ignition()),
        " Temperature      " + reportValue(temperature()),
        " Voltage          " + reportValue(voltage()),
        " RFID             " + reportValue(rfidUsb()),
        " Barcode          " + reportValue(barcodeUsb()),
        " SAM              " + reportValue(sam()),
        " Buzzer           " + reportValue(buzzer()),
        " Front LEDs       " + reportValue(leds()),
        " Barcode Scan     " + reportValue(barcodeScan()),
        " Card Scan        " + reportValue(cardScan()),
        " RFID Manager     " + reportValue(rfidService()),
        " Barcode Manager  " + reportValue(barcodeService()),
        " Board Manager    " + reportValue(boardService()),
        " Light Sensor     " + reportValue(lightSensor()),
        " Display RGB Test " + reportValue(rgbTest()),
        dashes,
    };
    // The lines are joined with "\n", with no line feed after the last dashes.
    const QString report = lines.join('\n');
    // A second report within the same minute gets a name of its own.
    const QString name = AtomicFileWriter::unusedName(m_paths.reportDir, "TestReport_" + now.toString("yyyyMMdd_hhmm"),
                                                      ".txt");

    // The report goes to the log even when the save below fails.
    logInfo() << "\n" << report;
    logInfo() << "Saving Diagnostics report to : " << name;

    // The code on the screen is half of the report: one that cannot be made is a failed save.
    QString error;
    // The QR text is encoded again from the same now, so the code and the file share one date; the
    // SVG itself is dropped and only a failure matters.
    if (QrCodeSvg::encodeSvg(qrText(now), 1, qrcodegen::QrCode::Ecc::MEDIUM, &error).isEmpty()
        || !AtomicFileWriter::write(name, report.toUtf8(), &error)) {
        logCritical() << "ERROR: Could not save file : " << error;
        // error holds the reason from whichever step failed, since the write is skipped once
        // encoding fails.
        emit saveReportFinished(false, "Could not save Test Report\nERROR: " + error);
        return;
    }
    // The message names the file that unusedName chose.
    emit saveReportFinished(true, "Test report saved successfully:\n" + name);
}
