/*
 * Mirrors the dispenser service's identity and sensor reports into properties, turns its card
 * events into signals, and wraps each transport operation as a request/response call. The
 * constructor routes the five topics to handlers before subscribing to them. Info and status
 * payloads go through the setters, which emit only on a real change. Each operation goes through
 * call(), which numbers the request from a per-object counter and turns the answer into a Result.
 * waitCollect() does not call the service; it waits for the card-removed message instead.
 */
#include "Dispenser.h"

#include "AssignChanged.h"
#include "MqttClient.h"
#include "PayloadExcerpt.h"

namespace manager {

namespace {

// Spells a flag as "true" or "false" for the change logs.
QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

Dispenser::Dispenser(MqttClient& mqtt, const QString& base, QObject* parent)
    : ServiceProxy(mqtt, base, parent)
{
    setLogTag(QStringLiteral("[Dispenser] "));
    setEmptyPayload(EmptyPayload::EmptyObject);
    setTextEndsAtZeroByte(true);

    routeSuffix(QStringLiteral("/info"), [this](const QJsonObject& object, const QString&) { onInfoReceived(object); });
    routeSuffix(QStringLiteral("/status"), [this](const QJsonObject& object, const QString&) { onStatusReceived(object); });
    // The payloads of the event topics are ignored; only their arrival matters, so an empty or odd
    // body still raises the signal.
    routeSuffix(QStringLiteral("/card/inserted"), [this](const QJsonObject&, const QString&) { emit cardAccepted(); });
    routeSuffix(QStringLiteral("/card/removed"), [this](const QJsonObject&, const QString&) {
        // The card is with the driver: the mouth is empty, whether or not
        // the state report saying so has come yet.
        setCardInMouth(false);
        emit cardRemoved();
    });
    routeSuffix(QStringLiteral("/card/disposed"), [this](const QJsonObject&, const QString&) { emit cardDisposed(); });

    subscribeTopics({
                        base + QStringLiteral("/info"),
                        base + QStringLiteral("/status"),
                        base + QStringLiteral("/card/inserted"),
                        base + QStringLiteral("/card/removed"),
                        base + QStringLiteral("/card/disposed"),
                    },
                    false);
}

// Logs the topic and an excerpt of the payload; the parser's own error text is dropped.
void Dispenser::logParseFailure(const QString& topic, const QByteArray& payload, const QString& error) const
{
    Q_UNUSED(error)
    logCritical() << QStringLiteral("ERROR: Failed to parse JSON message (topic=%1) :%2 )").arg(topic, PayloadExcerpt::text(payload));
}

void Dispenser::setManufacturer(const QString& manufacturer)
{
    if (assignChanged(m_manufacturer, manufacturer))
        emit manufacturerChanged();
}

void Dispenser::setModel(const QString& model)
{
    if (assignChanged(m_model, model))
        emit modelChanged();
}

void Dispenser::setFirmware(const QString& firmware)
{
    if (assignChanged(m_firmware, firmware))
        emit firmwareChanged();
}

void Dispenser::setSoftware(const QString& software)
{
    if (assignChanged(m_software, software))
        emit softwareChanged();
}

// Unlike the identity setters, the sensor setters log the new value before storing it; a repeated
// value logs nothing and emits nothing.
void Dispenser::setActive(bool active)
{
    if (active == m_active)
        return;
    logInfo() << "Active changed : " << flagText(active);
    m_active = active;
    emit activeChanged();
}

void Dispenser::setIsJammed(bool jammed)
{
    if (jammed == m_jammed)
        return;
    logInfo() << "Jammed changed : " << flagText(jammed);
    m_jammed = jammed;
    emit isJammedChanged();
}

// The card/removed route also calls this directly, so a later status report with cardInMouth false
// finds no change and stays silent.
void Dispenser::setCardInMouth(bool cardInMouth)
{
    if (cardInMouth == m_cardInMouth)
        return;
    logWarning() << "Card in Mouth changed " << flagText(cardInMouth);
    m_cardInMouth = cardInMouth;
    emit cardInMouthChanged();
}

void Dispenser::setCardInRfid(bool cardInRfid)
{
    if (cardInRfid == m_cardInRfid)
        return;
    logWarning() << "Card in RFID changed " << flagText(cardInRfid);
    m_cardInRfid = cardInRfid;
    emit cardInRfidChanged();
}

// Every field is rewritten from the message, and a missing member reads as an empty string. For
// example, {"device":{"model":"X"}} sets the model to X and clears firmware, manufacturer and
// software. The software version comes from "service.version", not from the device object.
void Dispenser::onInfoReceived(const QJsonObject& object)
{
    const QJsonObject device = object.value(QStringLiteral("device")).toObject();
    setFirmware(device.value(QStringLiteral("firmware")).toString());
    setManufacturer(device.value(QStringLiteral("manufacturer")).toString());
    setModel(device.value(QStringLiteral("model")).toString());
    setSoftware(object.value(QStringLiteral("service")).toObject().value(QStringLiteral("version")).toString());
}

// Missing booleans read as false, so a report with service true but no device object clears all
// four sensors and marks the device inactive.
void Dispenser::onStatusReceived(const QJsonObject& object)
{
    // An offline service says nothing about the sensors: they keep their values.
    if (!object.value(QStringLiteral("service")).toBool()) {
        setActive(false);
        return;
    }
    const QJsonObject device = object.value(QStringLiteral("device")).toObject();
    setActive(device.value(QStringLiteral("active")).toBool());
    setIsJammed(device.value(QStringLiteral("isJammed")).toBool());
    setCardInMouth(device.value(QStringLiteral("cardInMouth")).toBool());
    setCardInRfid(device.value(QStringLiteral("cardInRfid")).toBool());
}

// Pre-increments, so the first id of each object is "1", then "2", and so on.
QString Dispenser::nextRpcId()
{
    return QString::number(++m_rpcId);
}

// Sends an empty object to base + suffix with the current rpcTimeout. An answer with "completed"
// true resolves with code 0. Any other answer rejects with error.code and error.description, which
// read as 0 and empty when the answer has no error object, so a refusal can carry code 0. A failed
// call rejects with -1 and the reason as text.
Deferred<Dispenser::Result> Dispenser::call(const QString& suffix)
{
    Deferred<Result> result;
    mqtt().executeRpc(base() + suffix, nextRpcId(), QJsonObject(), m_rpcTimeout)
        .done([result](const QJsonValue& value) {
            const QJsonObject answer = value.toObject();
            if (answer.value(QStringLiteral("completed")).toBool()) {
                result.resolve({ 0, QString() });
            } else {
                const QJsonObject error = answer.value(QStringLiteral("error")).toObject();
                result.reject({ error.value(QStringLiteral("code")).toInt(), error.value(QStringLiteral("description")).toString() });
            }
        })
        .fail([result](const QJsonValue& reason) { result.reject({ -1, reason.toString() }); });
    return result;
}

Deferred<Dispenser::Result> Dispenser::accept()
{
    return call(QStringLiteral("/accept"));
}

Deferred<Dispenser::Result> Dispenser::issue()
{
    return call(QStringLiteral("/issue"));
}

Deferred<Dispenser::Result> Dispenser::eject()
{
    return call(QStringLiteral("/eject"));
}

Deferred<Dispenser::Result> Dispenser::dispose()
{
    return call(QStringLiteral("/dispose"));
}

Deferred<Dispenser::Result> Dispenser::collect()
{
    return call(QStringLiteral("/collect"));
}

Deferred<Dispenser::Result> Dispenser::enableAccept()
{
    return call(QStringLiteral("/accept/enable"));
}

Deferred<Dispenser::Result> Dispenser::disableAccept()
{
    return call(QStringLiteral("/accept/disable"));
}

// The wait lasts seconds × collectSecond, for example 30 × 1000 = 30000 ms. A failure of the wait
// rejects with -1 and its reason. The same message also clears cardInMouth through its route.
Deferred<Dispenser::Result> Dispenser::waitCollect(int seconds)
{
    Deferred<Result> result;
    waitMessage(QStringLiteral("/card/removed"), seconds * m_collectSecond)
        .done([result](const QJsonValue&) { result.resolve({ 0, QString() }); })
        .fail([result](const QJsonValue& reason) { result.reject({ -1, reason.toString() }); });
    return result;
}

} // namespace manager
