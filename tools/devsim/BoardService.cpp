/*
 * Simulates the board service over a ServiceLink. It keeps the board's state in members: ignition,
 * temperature, voltage, display brightness and light sensor, peripheral power switches, mute,
 * shutdown delay, LED and buzzer. Each part is published as JSON under the base topic through
 * publishJson. subscribe() listens for "/get" and "/set" topics and for LED and buzzer request
 * topics. handleMessage dispatches these, applies valid settings and republishes the part it
 * changed. commands() offers console commands that change state and publish it, and summary()
 * renders the state as text.
 */
#include "BoardService.h"

#include "CommandConsole.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {
// These are the only keys applyPower accepts.
const QStringList Peripherals = {"display", "ftdi", "mPCIe1", "mPCIe2", "qrReader",
                                 "rfidReader", "touch", "usbHost1", "usbHub"};

// An LED colour channel must be a number from 0 to 255.
bool isByte(const QJsonValue& v)
{
    return v.isDouble() && v.toDouble() >= 0 && v.toDouble() <= 255;
}
}

BoardService::BoardService(ServiceLink& link, const QString& base, QObject* parent)
    : SimulatedService(link, "Board", base, parent)
{
    // Every peripheral starts switched on.
    for (const QString& key : Peripherals)
        m_power.insert(key, true);
    // Uptime runs from construction and is reported in whole seconds, so 12 345 ms reads as 12.
    m_uptime.start();
}

void BoardService::subscribe()
{
    // The topics are given relative to the base, matching the suffix that handleMessage compares.
    for (const char* state : {"/info", "/status", "/config", "/display", "/power", "/audio"})
        listen(QString(state) + "/get");
    for (const char* settable : {"/config", "/display", "/power", "/audio"})
        listen(QString(settable) + "/set");
    listen("/led/play/request/+");
    listen("/led/off/request/+");
    listen("/buzzer/play/request/+");
}

void BoardService::publishState()
{
    publishInfo();
    publishStatus();
    publishConfig();
    publishDisplay();
    publishPower();
    publishAudio();
}

void BoardService::publishInfo()
{
    publishJson("/info",
                QJsonObject{{"device", QJsonObject{{"firmwareVersion", "3.1.0"},
                                                   {"hardwareId", "SIM-BOARD-0001"},
                                                   {"hardwareVersion", "rev C"}}},
                            {"service", QJsonObject{{"version", "1.2.0"}}}},
                true);
}

void BoardService::publishStatus()
{
    const QJsonObject device{{"active", m_active},
                             {"ignition", m_ignition},
                             {"poleId", m_poleId},
                             {"temperature", m_temperature},
                             {"voltage", m_voltage},
                             {"uptime", int(m_uptime.elapsed() / 1000)},
                             {"hardwareStatus", QJsonObject{{"rtcFailed", m_rtcFailed}}}};
    publishJson("/status", QJsonObject{{"service", true}, {"device", device}}, true);
}

void BoardService::publishConfig()
{
    publishJson("/config", QJsonObject{{"device", QJsonObject{{"delayShutdownFor", m_delayShutdownFor}}}},
                true);
}

void BoardService::publishDisplay()
{
    publishJson("/display",
                QJsonObject{{"brightness", m_brightness}, {"sensor", m_sensor}, {"mode", m_mode}}, true);
}

void BoardService::publishPower()
{
    publishJson("/power", m_power, true);
}

void BoardService::publishAudio()
{
    publishJson("/audio", QJsonObject{{"mute", m_mute}}, true);
}

int BoardService::autoBrightness() const
{
    // Maps the sensor reading to brightness with integer division. For example, 455 gives 10 + 45
    // = 55, 0 gives 10, and 1000 gives 110, which is clamped to 100.
    return std::clamp(10 + m_sensor / 10, 10, 100);
}

bool BoardService::handleMessage(const QString& topic, const QByteArray& payload)
{
    // Topics outside this service's base are left unhandled.
    if (!topic.startsWith(base() + "/"))
        return false;

    // The suffix keeps its leading slash, for example "/display/set".
    const QString suffix = topic.mid(base().size());
    if (suffix == "/info/get" || suffix == "/status/get" || suffix == "/config/get"
        || suffix == "/display/get" || suffix == "/power/get" || suffix == "/audio/get") {
        if (suffix == "/info/get")
            publishInfo();
        else if (suffix == "/status/get")
            publishStatus();
        else if (suffix == "/config/get")
            publishConfig();
        else if (suffix == "/display/get")
            publishDisplay();
        else if (suffix == "/power/get")
            publishPower();
        else
            publishAudio();
        return true;
    }

    QString id;
    // The checks exclude each other so that isRequest fills id at most once.
    const bool ledPlay = isRequest(topic, "/led/play", &id);
    const bool ledOff = !ledPlay && isRequest(topic, "/led/off", &id);
    const bool buzzer = !ledPlay && !ledOff && isRequest(topic, "/buzzer/play", &id);
    const bool setter = suffix == "/config/set" || suffix == "/display/set"
                        || suffix == "/power/set" || suffix == "/audio/set";
    if (!ledPlay && !ledOff && !buzzer && !setter)
        return false;

    QJsonObject doc;
    // An unparsable setter payload republishes the whole state. An unparsable request gets no
    // answer but still counts as handled.
    if (!parseObject(topic, payload, &doc)) {
        if (setter)
            publishState();  // the sender learns what is in force
        return true;
    }
    if (suffix == "/config/set") {
        const QJsonValue delay = doc.value("device").toObject().value("delayShutdownFor");
        // Accepts 0 to 86400 seconds; anything else keeps the old delay and republishes it.
        if (delay.isDouble() && delay.toDouble() >= 0 && delay.toDouble() <= 86400)
            m_delayShutdownFor = delay.toInt();
        else
            qWarning().noquote().nospace() << tag() << "WARN: Invalid shutdown delay, keeping "
                                           << m_delayShutdownFor << " s";
        publishConfig();
    } else if (suffix == "/display/set") {
        applyDisplay(doc);
    } else if (suffix == "/power/set") {
        applyPower(doc);
    } else if (suffix == "/audio/set") {
        // A non-boolean mute is ignored, but the current state is still published.
        if (doc.value("mute").isBool())
            m_mute = doc.value("mute").toBool();
        qInfo().noquote().nospace() << tag() << "Audio " << (m_mute ? "muted" : "on");
        publishAudio();
    } else if (ledPlay) {
        onLedPlay(doc);
    } else if (ledOff) {
        m_led = "off";
        qInfo().noquote().nospace() << tag() << "LEDs off";
    } else {
        onBuzzer(doc);
    }
    if (ledPlay || ledOff || buzzer)
        respond(suffix.left(suffix.indexOf("/request/")), id, QJsonObject{{"completed", true}});
    return true;
}

void BoardService::applyDisplay(const QJsonObject& doc)
{
    // Mode is applied first. In auto mode, a brightness in the same message is then overwritten by
    // the sensor value.
    if (doc.contains("mode")) {
        const QString mode = doc.value("mode").toString();
        if (mode == "auto" || mode == "manual")
            m_mode = mode;
        else
            qWarning().noquote().nospace() << tag() << "WARN: Unknown brightness mode '" << mode << "'";
    }
    if (doc.contains("brightness")) {
        if (doc.value("brightness").isDouble())
            m_brightness = std::clamp(doc.value("brightness").toInt(), 0, 100);
        else
            qWarning().noquote().nospace() << tag() << "WARN: Brightness is not a number";
    }
    if (m_mode == "auto")
        m_brightness = autoBrightness();
    qInfo().noquote().nospace() << tag() << "Display : brightness " << m_brightness << ", mode "
                                << m_mode;
    publishDisplay();
}

void BoardService::applyPower(const QJsonObject& doc)
{
    // Keys are handled one by one: unknown or non-boolean ones are skipped with a warning, the
    // rest are applied, and the result is published once.
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (!m_power.contains(it.key()) || !it.value().isBool()) {
            qWarning().noquote().nospace() << tag() << "WARN: Ignoring power switch '" << it.key() << "'";
            continue;
        }
        m_power.insert(it.key(), it.value().toBool());
        qInfo().noquote().nospace() << tag() << "Power " << it.key() << " "
                                    << (it.value().toBool() ? "on" : "off");
    }
    publishPower();
}

void BoardService::onLedPlay(const QJsonObject& doc)
{
    // The first malformed step rejects the whole pattern and leaves m_led unchanged. A missing
    // "steps" gives a pattern with no colours.
    const QJsonArray steps = doc.value("steps").toArray();
    QStringList colours;
    for (const QJsonValue& step : steps) {
        const QJsonObject colour = step.toObject().value("color").toObject();
        if (!isByte(colour.value("r")) || !isByte(colour.value("g")) || !isByte(colour.value("b"))
            || !step.toObject().value("duration").isDouble()) {
            qWarning().noquote().nospace() << tag() << "WARN: Ignoring malformed LED pattern";
            return;
        }
        colours.append(QStringLiteral("%1,%2,%3/%4ms")
                           .arg(colour.value("r").toInt())
                           .arg(colour.value("g").toInt())
                           .arg(colour.value("b").toInt())
                           .arg(step.toObject().value("duration").toInt()));
    }
    // For example, repeat 2 with one red step of 500 ms reads "pattern x2 [255,0,0/500ms]".
    m_led = QStringLiteral("pattern x%1 [%2]").arg(doc.value("repeat").toInt()).arg(colours.join(' '));
    qInfo().noquote().nospace() << tag() << "LEDs : " << m_led;
}

void BoardService::onBuzzer(const QJsonObject& doc)
{
    // Missing fields read as 0.
    m_buzzer = QStringLiteral("on %1 ms, off %2 ms, repeat %3")
                   .arg(doc.value("onMsec").toInt())
                   .arg(doc.value("offMsec").toInt())
                   .arg(doc.value("repeat").toInt());
    qInfo().noquote().nospace() << tag() << "Buzzer : " << m_buzzer;
}

void BoardService::setIgnition(bool on)
{
    m_ignition = on;
    qInfo().noquote().nospace() << tag() << "Ignition " << (on ? "on" : "off");
    publishStatus();
    // The status goes out first, then the event with data 1 or 0.
    publishJson("/event", QJsonObject{{"name", "IgnitionChanged"}, {"data", on ? 1 : 0}}, false);
}

void BoardService::setLightSensor(int value)
{
    // There is no range check here; the console command limits the reading to 0 to 1000.
    m_sensor = value;
    if (m_mode == "auto")
        m_brightness = autoBrightness();
    publishDisplay();
}

QList<ConsoleCommand> BoardService::commands()
{
    // Builds a console command for one numeric setting. It needs exactly one number within the
    // limits, so "board voltage 70" fails because it is above 60. It then applies the value and
    // publishes the status.
    auto number = [this](const QString& name, const QString& help, double minimum, double maximum,
                         std::function<void(double)> apply) {
        return ConsoleCommand{
            name, "<value>", help,
            [this, name, minimum, maximum, apply](const QStringList& args, const QString&) {
                bool ok = false;
                const double value = args.value(0).toDouble(&ok);
                if (args.size() != 1 || !ok || value < minimum || value > maximum)
                    return ConsoleCommand::fail(QStringLiteral("usage: %1 <%2 to %3>")
                                                    .arg(name).arg(minimum).arg(maximum));
                apply(value);
                publishStatus();
                return ConsoleCommand::done(name + " " + args.first());
            }};
    };
    return {
        switchCommand("ignition", "vehicle ignition on or off", [this](bool on) { setIgnition(on); }),
        number("board temperature", "board temperature in degrees Celsius", -40, 125,
               [this](double v) { m_temperature = v; }),
        number("board voltage", "supply voltage in volts", 0, 60, [this](double v) { m_voltage = v; }),
        {"board light", "<value>", "ambient light sensor reading (0 to 1000)",
         [this](const QStringList& args, const QString&) {
             int value = 0;
             if (args.size() != 1 || !CommandConsole::parseInt(args.first(), 0, 1000, &value))
                 return ConsoleCommand::fail("usage: board light <0 to 1000>");
             setLightSensor(value);
             return ConsoleCommand::done("light sensor " + args.first() + ", brightness "
                                         + QString::number(m_brightness));
         }},
        switchCommand("board rtc", "real-time clock healthy (off: failed)",
                      [this](bool on) {
                          // On means healthy, so the failure flag is the inverse.
                          m_rtcFailed = !on;
                          publishStatus();
                      }),
        switchCommand("board active", "board hardware working (off: the service reports an error)",
                      [this](bool on) {
                          m_active = on;
                          publishStatus();
                      }),
        serviceCommand("board", "board"),
    };
}

QString BoardService::summary() const
{
    QStringList off;
    // Collects the power switches that are currently off.
    for (auto it = m_power.begin(); it != m_power.end(); ++it)
        if (!it.value().toBool())
            off.append(it.key());
    // Passing two strings to arg fills %1 and %2 in one pass, and the last call fills %11 to %13
    // together.
    return QStringLiteral("board: service %1, ignition %2, %3 C, %4 V, rtc %5, display %6 (%7, "
                          "sensor %8), audio %9, shutdown delay %10 s\n"
                          "  power off: %11, LEDs: %12, buzzer: %13")
        .arg(isServiceUp() ? "up" : "down", m_ignition ? "on" : "off")
        .arg(m_temperature)
        .arg(m_voltage)
        .arg(m_rtcFailed ? "FAIL" : "OK")
        .arg(m_brightness)
        .arg(m_mode)
        .arg(m_sensor)
        .arg(m_mute ? "muted" : "on")
        .arg(m_delayShutdownFor)
        .arg(off.isEmpty() ? QStringLiteral("none") : off.join(", "), m_led, m_buzzer);
}
