/*
 * Mirrors the board service's MQTT topics into JSON objects for device, display, power and audio,
 * plus info, status and shutdown delay, and emits one signal per field that actually changes. Each
 * suffix is routed to its handler and subscribed in the constructor; refresh() asks for current
 * status, display, power and audio by publishing empty requests to their "/get" topics. Setters
 * only publish, to "/set" or request topics, and the mirrors change when the service reports back,
 * so a getter reads the old value until then. mergeField() with read<T>() does the change
 * detection, treating absent members as their zero value.
 */
#include "Board.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <initializer_list>

namespace manager {

namespace {

// Must equal the context given to QT_TRANSLATE_NOOP below, or translate() finds no entry and
// returns the source text.
const char* const TranslationContext = "manager::Board";

struct PeripheralName {
    const char* key;
    const char* name;
};

// The names are only marked for extraction here; peripheralName() translates them at lookup.
const PeripheralName PeripheralNames[] = {
    { "display", QT_TRANSLATE_NOOP("manager::Board", "Display") },
    { "ftdi", QT_TRANSLATE_NOOP("manager::Board", "FTDI") },
    { "mPCIe1", QT_TRANSLATE_NOOP("manager::Board", "mPCIe #1") },
    { "mPCIe2", QT_TRANSLATE_NOOP("manager::Board", "mPCIe #2") },
    { "qrReader", QT_TRANSLATE_NOOP("manager::Board", "QR Reader") },
    { "rfidReader", QT_TRANSLATE_NOOP("manager::Board", "RFID Reader") },
    { "touch", QT_TRANSLATE_NOOP("manager::Board", "Touch") },
    { "usbHost1", QT_TRANSLATE_NOOP("manager::Board", "USB Host") },
    { "usbHub", QT_TRANSLATE_NOOP("manager::Board", "USB Hub") },
};

// Translated when asked for, so that the list follows a change of language.
QString peripheralName(const QString& key)
{
    for (const PeripheralName& entry : PeripheralNames) {
        if (key == QLatin1String(entry.key))
            return QCoreApplication::translate(TranslationContext, entry.name);
    }
    // A key the table does not list gives an empty description.
    return QString();
}

struct LedStep {
    int r;
    int g;
    int b;
    int duration;
};

// Builds {"repeat", "steps": [{"color": {r, g, b}, "duration"}]}, with the steps in the order
// given.
QJsonObject ledPattern(int repeat, std::initializer_list<LedStep> steps)
{
    QJsonArray list;
    for (const LedStep& step : steps) {
        const QJsonObject color { { "r", step.r }, { "g", step.g }, { "b", step.b } };
        list.append(QJsonObject { { "color", color }, { "duration", step.duration } });
    }
    return QJsonObject { { "repeat", repeat }, { "steps", list } };
}

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// A value as the service's documents read: absent members as false, 0, 0.0 or "".
template <typename T>
T read(const QJsonValue& value);
template <>
bool read<bool>(const QJsonValue& value) { return value.toBool(); }
template <>
int read<int>(const QJsonValue& value) { return value.toInt(); }
template <>
double read<double>(const QJsonValue& value) { return value.toDouble(); }
template <>
QString read<QString>(const QJsonValue& value) { return value.toString(); }

// Stores the incoming value under key when it reads differently from the
// mirrored one, and tells whether it did.
template <typename T>
bool mergeField(QJsonObject& mirror, const QString& key, const QJsonValue& incoming)
{
    // Both sides are normalised the same way, so an absent incoming member equals a stored zero
    // and counts as no change. With a stored temperature of 21.5 and a report lacking it, read
    // gives 0.0, the values differ, and 0.0 is stored and reported.
    const T value = read<T>(incoming);
    if (read<T>(mirror.value(key)) == value)
        return false;
    // The normalised value is stored, so later reads and comparisons see the same JSON type.
    mirror.insert(key, value);
    return true;
}

// The event's data as one line of text: scalars as they read, objects and arrays as compact JSON.
QString dataText(const QJsonValue& data)
{
    if (data.isObject())
        return QString::fromUtf8(QJsonDocument(data.toObject()).toJson(QJsonDocument::Compact));
    if (data.isArray())
        return QString::fromUtf8(QJsonDocument(data.toArray()).toJson(QJsonDocument::Compact));
    // Booleans and numbers come out in their text form, e.g. 1 as "1".
    return data.toVariant().toString();
}

// The ignition state an "IgnitionChanged" event reports. A JSON false reads
// as "false" in text form, so it is taken as a boolean before the "0" rule.
bool ignitionFromEventData(const QJsonValue& data)
{
    if (data.isBool())
        return data.toBool();
    // A number or string 0 reads as off; other numbers and strings read as on.
    return data.toVariant().toString() != QLatin1String("0");
}

} // namespace

Board::Board(MqttClient& mqtt, const QString& base, QObject* parent)
    : ServiceProxy(mqtt, base, parent)
{
    setLogTag(QStringLiteral("[Board] "));
    setRefreshOnConnect(true);

    using namespace std::placeholders;
    routeSuffix(QStringLiteral("/info"), std::bind(&Board::onInfoReceived, this, _1, _2));
    routeSuffix(QStringLiteral("/status"), std::bind(&Board::onStatusReceived, this, _1, _2));
    routeSuffix(QStringLiteral("/config"), std::bind(&Board::onConfigReceived, this, _1, _2));
    routeSuffix(QStringLiteral("/display"), std::bind(&Board::onDisplayReceived, this, _1, _2));
    routeSuffix(QStringLiteral("/power"), std::bind(&Board::onPowerReceived, this, _1, _2));
    routeSuffix(QStringLiteral("/event"), std::bind(&Board::onEventReceived, this, _1, _2));
    routeSuffix(QStringLiteral("/audio"), std::bind(&Board::onAudioReceived, this, _1, _2));

    subscribe();
}

void Board::subscribe()
{
    QStringList topics;
    // The same seven suffixes the constructor routes; LED and buzzer topics are only published to.
    for (const char* suffix : { "/info", "/status", "/config", "/display", "/power", "/audio", "/event" })
        topics << base() + QLatin1String(suffix);
    subscribeTopics(topics);
}

bool Board::ignition() const { return m_device.value(QStringLiteral("ignition")).toBool(); }
QString Board::poleId() const { return m_device.value(QStringLiteral("poleId")).toString(); }
double Board::temperature() const { return m_device.value(QStringLiteral("temperature")).toDouble(); }
double Board::voltage() const { return m_device.value(QStringLiteral("voltage")).toDouble(); }
int Board::uptime() const { return m_device.value(QStringLiteral("uptime")).toInt(); }
bool Board::rtcFailed() const { return m_device.value(QStringLiteral("rtcFailed")).toBool(); }

int Board::displayBrightness() const { return m_display.value(QStringLiteral("brightness")).toInt(); }
QString Board::displayBrightnessMode() const { return m_display.value(QStringLiteral("mode")).toString(); }
int Board::ambientLightSensor() const { return m_display.value(QStringLiteral("sensor")).toInt(); }

bool Board::audioEnabled() const
{
    // Audio counts as enabled unless the service reported mute; an absent mute counts as enabled.
    return !m_audio.value(QStringLiteral("mute")).toBool();
}

bool Board::peripheralPower(const QString& peripheral) const
{
    // A peripheral never reported reads as powered off.
    return m_power.value(peripheral).toBool();
}

QVariantList Board::peripherals() const
{
    QVariantList list;
    // Entries follow QJsonObject's sorted key order, not the table's order; a key missing from the
    // table still appears, with an empty description.
    for (auto it = m_power.constBegin(); it != m_power.constEnd(); ++it) {
        list << QVariantMap { { QStringLiteral("item"), it.key() },
                              { QStringLiteral("descr"), peripheralName(it.key()) },
                              { QStringLiteral("value"), it.value().toBool() } };
    }
    return list;
}

void Board::setPeripherals(const QVariantList& list)
{
    logWarning() << "--- SET PERIPHERALS : " << list;
}

void Board::setStatus(const QString& status)
{
    // An equal status neither logs nor emits.
    if (status == m_status)
        return;
    logInfo() << "Status changed : " << status;
    m_status = status;
    emit statusChanged();
}

void Board::onInfoReceived(const QJsonObject& message, const QString& topic)
{
    logInfo() << "Processing info topic " << topic;
    const QJsonObject device = message.value(QStringLiteral("device")).toObject();
    const QJsonObject service = message.value(QStringLiteral("service")).toObject();
    // The service's "firmwareVersion" and "hardwareVersion" are stored as "firmware" and
    // "hardware"; infoChanged fires on every info message, changed or not.
    m_info.insert(QStringLiteral("firmware"), device.value(QStringLiteral("firmwareVersion")).toString());
    m_info.insert(QStringLiteral("hardwareId"), device.value(QStringLiteral("hardwareId")).toString());
    m_info.insert(QStringLiteral("hardware"), device.value(QStringLiteral("hardwareVersion")).toString());
    m_info.insert(QStringLiteral("version"), service.value(QStringLiteral("version")).toString());
    emit infoChanged();
}

void Board::onStatusReceived(const QJsonObject& message, const QString& topic)
{
    logDebug() << "Processing status topic " << topic;
    // An offline or inactive report stops here, leaving the mirrored device values and their
    // signals as they were.
    if (!message.value(QStringLiteral("service")).toBool()) {
        setStatus(QStringLiteral("offline"));
        return;
    }
    const QJsonObject device = message.value(QStringLiteral("device")).toObject();
    if (!device.value(QStringLiteral("active")).toBool()) {
        setStatus(QStringLiteral("error"));
        return;
    }
    setStatus(QStringLiteral("online"));

    // The first report tells the ignition even when it is off, the value read before it arrived.
    const bool ignitionKnown = m_device.contains(QStringLiteral("ignition"));
    // mergeField returns false without inserting when both sides read equal, which a first report
    // of off does against the absent key.
    if (mergeField<bool>(m_device, QStringLiteral("ignition"), device.value(QStringLiteral("ignition")))
        || !ignitionKnown) {
        // Stores the key also when only the first-report rule fired, since mergeField inserted
        // nothing then; afterwards contains() is true and only real changes pass.
        m_device.insert(QStringLiteral("ignition"), read<bool>(device.value(QStringLiteral("ignition"))));
        logDebug() << "Ignition changed : " << boolText(ignition());
        emit ignitionChanged();
    }
    if (mergeField<QString>(m_device, QStringLiteral("poleId"), device.value(QStringLiteral("poleId")))) {
        logDebug() << "Pole Id changed : " << poleId();
        emit poleIdChanged();
    }
    if (mergeField<double>(m_device, QStringLiteral("temperature"), device.value(QStringLiteral("temperature")))) {
        logDebug() << "Temperature changed : " << temperature();
        emit temperatureChanged();
    }
    if (mergeField<double>(m_device, QStringLiteral("voltage"), device.value(QStringLiteral("voltage")))) {
        logDebug() << "Voltage changed : " << voltage();
        emit voltageChanged();
    }
    if (mergeField<int>(m_device, QStringLiteral("uptime"), device.value(QStringLiteral("uptime")))) {
        logDebug() << "Uptime changed : " << uptime();
        emit uptimeChanged();
    }
    // rtcFailed sits one level deeper, under "hardwareStatus", yet is mirrored beside the other
    // device fields.
    const QJsonObject hardware = device.value(QStringLiteral("hardwareStatus")).toObject();
    if (mergeField<bool>(m_device, QStringLiteral("rtcFailed"), hardware.value(QStringLiteral("rtcFailed")))) {
        logDebug() << "RTC Status changed : " << (rtcFailed() ? "FAIL" : "OK");
        emit rtcFailedChanged();
    }
}

void Board::onConfigReceived(const QJsonObject& message, const QString& topic)
{
    logInfo() << "Processing config topic " << topic;
    // A config without the member reads as 0, which is compared and stored like any other delay.
    const int delay = message.value(QStringLiteral("device")).toObject().value(QStringLiteral("delayShutdownFor")).toInt();
    if (delay == m_delayShutdownFor)
        return;
    logInfo() << "Board shutdown delay changed : " << delay << " sec(s)";
    m_delayShutdownFor = delay;
    emit delayShutdownForChanged();
}

// Each display member is merged on its own, so one missing from a message reads as 0 or empty and
// replaces the mirrored value, with its signal.
void Board::onDisplayReceived(const QJsonObject& message, const QString& topic)
{
    Q_UNUSED(topic)
    if (mergeField<int>(m_display, QStringLiteral("brightness"), message.value(QStringLiteral("brightness")))) {
        logDebug() << "Display brightness changed : " << displayBrightness();
        emit displayBrightnessChanged();
    }
    if (mergeField<int>(m_display, QStringLiteral("sensor"), message.value(QStringLiteral("sensor")))) {
        logDebug() << "Display sensor changed : " << ambientLightSensor();
        emit ambientLightSensorChanged();
    }
    if (mergeField<QString>(m_display, QStringLiteral("mode"), message.value(QStringLiteral("mode")))) {
        logDebug() << "Display brightness mode changed : " << displayBrightnessMode();
        emit displayBrightnessModeChanged();
    }
}

void Board::onPowerReceived(const QJsonObject& message, const QString& topic)
{
    Q_UNUSED(topic)
    bool changed = false;
    for (auto it = message.constBegin(); it != message.constEnd(); ++it) {
        // Null members are skipped; equality is QJsonValue equality, so true and 1 differ and a
        // change of JSON type counts as a change.
        if (it.value().isNull() || it.value() == m_power.value(it.key()))
            continue;
        const bool value = it.value().toBool();
        logInfo() << "Peripheral power changed '" << it.key() << "' : " << boolText(value);
        m_power.insert(it.key(), it.value());
        changed = true;
        // One signal per changed peripheral, then a single peripheralsChanged after the loop for
        // readers of the whole list.
        emit peripheralPowerChanged(it.key(), value);
    }
    if (changed)
        emit peripheralsChanged();
}

void Board::onEventReceived(const QJsonObject& message, const QString& topic)
{
    Q_UNUSED(topic)
    const QString name = message.value(QStringLiteral("name")).toString();
    const QJsonValue data = message.value(QStringLiteral("data"));
    logInfo() << "Event received : " << name << " [" << dataText(data) << "]";
    // Every event is logged; only "IgnitionChanged" changes state.
    if (name != QLatin1String("IgnitionChanged"))
        return;
    // Stored without comparing, so ignitionChanged fires even when the event repeats the current
    // state; it also marks ignition as known for onStatusReceived.
    m_device.insert(QStringLiteral("ignition"), ignitionFromEventData(data));
    emit ignitionChanged();
}

void Board::onAudioReceived(const QJsonObject& message, const QString& topic)
{
    Q_UNUSED(topic)
    const bool mute = message.value(QStringLiteral("mute")).toBool();
    // An absent mute reads as false, so a message without it turns audio back on if it was muted.
    if (mute == m_audio.value(QStringLiteral("mute")).toBool())
        return;
    m_audio.insert(QStringLiteral("mute"), mute);
    emit audioEnabledChanged();
}

void Board::refresh()
{
    logDebug() << "Refreshing data";
    // Empty objects go to the "/get" topics and the replies arrive on the routed topics; info and
    // config are not requested here.
    for (const char* suffix : { "/status/get", "/display/get", "/power/get", "/audio/get" })
        publishJson(QLatin1String(suffix), QJsonObject());
}

void Board::setPeripheralPower(const QString& peripheral, bool value)
{
    logInfo() << "Setting peripheral power: " << peripheral << " (" << boolText(value) << ")";
    // Sends only the one peripheral; peripheralPower() reads the old value until a "/power"
    // message confirms.
    publishJson(QStringLiteral("/power/set"), QJsonObject { { peripheral, value } });
}

void Board::setDelayShutdownFor(int sec)
{
    // The mirrored value changes only when the service confirms on "/config",
    // so a repeated request before that is sent again.
    if (sec == m_delayShutdownFor)
        return;
    logInfo() << "Setting board shutdown delay : " << sec << " sec(s)";
    const QJsonObject device { { "delayShutdownFor", sec } };
    publishJson(QStringLiteral("/config/set"), QJsonObject { { "device", device } });
}

void Board::playLeds(const char* name, const QJsonObject& pattern)
{
    logInfo() << "Setting LEDs to : " << name;
    // Every pattern is published to the same request topic.
    publishJson(QStringLiteral("/led/play/request/1"), pattern);
}

void Board::setLedValid()
{
    // Three cycles of green for 100 then dark for 50, in the pattern's duration units.
    playLeds("VALID", ledPattern(3, { { 0, 255, 0, 100 }, { 0, 0, 0, 50 } }));
}

void Board::setLedInvalid()
{
    playLeds("INVALID", ledPattern(3, { { 255, 0, 0, 100 }, { 0, 0, 0, 50 } }));
}

void Board::setLedTestPattern()
{
    // Thirty cycles alternating red and green, each lit for 1000 and followed by a dark 200, so
    // one cycle totals 2400.
    playLeds("TEST",
             ledPattern(30, { { 255, 0, 0, 1000 }, { 0, 0, 0, 200 }, { 0, 255, 0, 1000 }, { 0, 0, 0, 200 } }));
}

void Board::setLedOff()
{
    publishEmpty(QStringLiteral("/led/off/request/1"));
}

void Board::setDisplayBrightness(int value)
{
    logInfo() << "Setting display brightness : " << value;
    // Only the brightness member is sent; the mode goes in its own message from
    // setDisplayBrightnessMode().
    publishJson(QStringLiteral("/display/set"), QJsonObject { { "brightness", value } });
}

void Board::setDisplayBrightnessMode(const QString& value)
{
    logInfo() << "Setting display brightness mode : " << value;
    publishJson(QStringLiteral("/display/set"), QJsonObject { { "mode", value } });
}

void Board::setAudioEnabled(bool value)
{
    logInfo() << "Setting audio enabled : " << boolText(value);
    // The service takes a mute flag, so enabling audio sends mute false.
    publishJson(QStringLiteral("/audio/set"), QJsonObject { { "mute", !value } });
}

void Board::playBuzzer(int onMsec, int offMsec, int repeat)
{
    logInfo() << QStringLiteral("Playing buzzer : on=%1 msec, off=%2 msec, repeat=%3").arg(onMsec).arg(offMsec).arg(repeat);
    const QJsonObject body { { "onMsec", onMsec }, { "offMsec", offMsec }, { "repeat", repeat } };
    // The times and repeat count are passed as given, with no range check.
    publishJson(QStringLiteral("/buzzer/play/request/1"), body);
}

} // namespace manager
