/*
 * Proxy of the terminal's validation service over MQTT. The constructor routes each topic to a
 * handler: info and status messages refresh the two reader records, the version, vehicle and
 * route, and turn the service's state flags into a status word with a numbered reason. Config
 * messages fill the settings record, and card and ticket messages are re-emitted as signals. Slots
 * go the other way: reader switches are published on the readers' own topics, and the settings on
 * the service's config topic. A broker disconnect forces the status offline until a later status
 * message says otherwise.
 */
#include "NOVKTerminal.h"

#include "AssignChanged.h"
#include "EnumValue.h"
#include "MqttClient.h"
#include "Secrets.h"
#include "SettingsSchema.h"
#include "Tag.h"

#include <QJsonDocument>
#include <QUrl>

namespace manager {

namespace {

// The reader events come from the reader's own topics, whatever base the
// validation service has.
const QString CardRemovedTopic = QStringLiteral("quvo/rfid/card/removed");
// Card found comes in on this absolute topic rather than under base, so accepts() names it as
// well.
const QString CardFoundTopic = QStringLiteral("quvo/rfid/card/found");

const QString Online = QStringLiteral("online");
const QString Offline = QStringLiteral("offline");

// Missing members and members that are not objects both give an empty object, so nested reads
// further down need no presence checks.
QJsonObject member(const QJsonObject& object, const char* name)
{
    return object.value(QLatin1String(name)).toObject();
}

} // namespace

NOVKTerminal::NOVKTerminal(MqttClient& mqtt, const QString& base, QObject* parent)
    : ServiceProxy(mqtt, base, parent)
{
    // Registered so that Transaction can be carried by queued signal connections.
    qRegisterMetaType<Transaction>();
    setLogTag(QStringLiteral("[NOVKTerminal] "));
    setEmptyPayload(EmptyPayload::EmptyObject);
    setParseFailureDetail(ParseFailureDetail::ErrorText);

    // Card removal carries nothing worth reading, so even a garbled payload counts.
    routeRaw(CardRemovedTopic, [this](const QByteArray&, const QString&) { emit cardRemoved(); });
    routeSuffix(QStringLiteral("/info"), [this](const QJsonObject& o, const QString&) { onInfoReceived(o); });
    routeSuffix(QStringLiteral("/status"), [this](const QJsonObject& o, const QString&) { onStatusReceived(o); });
    routeSuffix(QStringLiteral("/config"), [this](const QJsonObject& o, const QString&) { onConfigReceived(o); });
    routeSuffix(QStringLiteral("/rfid/retry"), [this](const QJsonObject&, const QString&) { emit cardRetry(); });
    // Qualified: route() of this class is the vehicle's route.
    ServiceProxy::route(CardFoundTopic, [this](const QJsonObject& o, const QString&) { onCardFoundReceived(o); });
    routeSuffix(QStringLiteral("/rfid/scanned"), [this](const QJsonObject& o, const QString&) { onTicketReceived(o); });
    routeSuffix(QStringLiteral("/barcode/scanned"), [this](const QJsonObject& o, const QString&) { onTicketReceived(o); });
    routeSuffix(QStringLiteral("/barcode/maintenance/scanned"),
                [this](const QJsonObject& o, const QString&) { emit maintenanceBarcodeScanned(o); });

    // Only the disconnect is watched; the status comes back with the next status message from the
    // service.
    connect(&mqtt, &MqttClient::disconnected, this, &NOVKTerminal::onDisconnected);

    // The reader topics are full paths, not suffixes, so they sit beside the base topics in one
    // subscription.
    subscribeTopics({ base + QStringLiteral("/info"),
                      base + QStringLiteral("/status"),
                      base + QStringLiteral("/config"),
                      base + QStringLiteral("/rfid/retry"),
                      base + QStringLiteral("/rfid/removed"),
                      base + QStringLiteral("/rfid/scanned"),
                      base + QStringLiteral("/barcode/scanned"),
                      base + QStringLiteral("/barcode/maintenance/scanned"),
                      CardRemovedTopic,
                      CardFoundTopic },
                    false);
}

bool NOVKTerminal::accepts(const QString& topic) const
{
    // The card found topic lies outside base, so the base test alone would turn it away.
    return ServiceProxy::accepts(topic) || topic == CardFoundTopic;
}

QString NOVKTerminal::mapCardType(int code)
{
    // Codes outside Tag::Type fall back to Tag::None before being named.
    return Tag::typeToStr(EnumValue::fromInt<Tag::Type>(code).value_or(Tag::None));
}

QString NOVKTerminal::mapRfidState(int state)
{
    return ValidatorRfid::mapState(state);
}

// Example: a disable was sent (asked = false), but the status still reports the reader enabled. An
// enable then finds reported == wanted, yet asked != wanted, so it is still sent and asked becomes
// true. With reported = false, wanted = true and nothing asked, the switch is sent too, and it is
// sent again on every call until the status shows the reader enabled.
bool NOVKTerminal::readerSwitchNeeded(std::optional<bool>& asked, bool reported, bool wanted)
{
    // The status tells what the reader does; a switch asked for since may
    // not show in it yet, and one the other way must not be skipped for that.
    const bool needed = reported != wanted || (asked.has_value() && *asked != wanted);
    if (needed)
        asked = wanted;
    return needed;
}

void NOVKTerminal::enableBarcode()
{
    if (readerSwitchNeeded(m_barcodeAsked, m_barcode.enabled(), true))
        publishTo(QStringLiteral("quvo/barcode/enable"), QByteArray());
}

void NOVKTerminal::disableBarcode()
{
    if (readerSwitchNeeded(m_barcodeAsked, m_barcode.enabled(), false))
        publishTo(QStringLiteral("quvo/barcode/disable"), QByteArray());
}

void NOVKTerminal::enableRfid()
{
    // The RFID reader is switched on with autoread, so cards are read as soon as they enter the
    // field.
    if (readerSwitchNeeded(m_rfidAsked, m_rfid.enabled(), true))
        publishTo(QStringLiteral("quvo/rfid/enable"),
                  QJsonDocument(QJsonObject { { QStringLiteral("autoread"), true } }).toJson());
}

void NOVKTerminal::disableRfid()
{
    if (readerSwitchNeeded(m_rfidAsked, m_rfid.enabled(), false))
        publishTo(QStringLiteral("quvo/rfid/disable"), QByteArray());
}

QString NOVKTerminal::obuUrlProblem(const QString& url) const
{
    return SettingsSchema::checkFormat(SettingsSchema::Format::ServiceUrl, url);
}

// The URL is checked in encoded form but sent in decoded parts, so a percent-escaped user name or
// password reaches the service as plain text.
void NOVKTerminal::saveConfig()
{
    // The service reads typed values here, unlike the strings it publishes.
    const QUrl url = m_config.obuUrl();
    const QString problem = obuUrlProblem(url.toString(QUrl::FullyEncoded));
    if (!problem.isEmpty()) {
        logWarning() << "WARN: Configuration not sent, OBC URL " << Secrets::maskedUrl(url) << " : " << problem;
        return;
    }
    // url.port() is -1 for a URL without a port.
    const QJsonObject diz {
        { QStringLiteral("obu_username"), url.userName(QUrl::FullyDecoded) },
        { QStringLiteral("obu_password"), url.password(QUrl::FullyDecoded) },
        { QStringLiteral("obu_host"), url.host(QUrl::FullyDecoded) },
        { QStringLiteral("obu_port"), url.port() },
    };
    const QJsonObject validator {
        { QStringLiteral("passbackTime"), m_config.passbackSecs() },
        { QStringLiteral("qr_passback"), m_config.passbackQrEnabled() },
    };
    // A single message carries both groups; nothing is sent when the check above fails.
    publishJson(QStringLiteral("/config/set"),
                { { QStringLiteral("diz"), diz }, { QStringLiteral("validator"), validator } });
}

void NOVKTerminal::refreshConfig()
{
    // Asks the service to republish its configuration, which then arrives through
    // onConfigReceived().
    publishRaw(QStringLiteral("/config/get"), QByteArrayLiteral("{ }"));
}

void NOVKTerminal::onInfoReceived(const QJsonObject& object)
{
    const QJsonObject device = member(object, "device");
    // The reader records are refreshed whatever else the message holds; missing members give them
    // empty objects.
    m_barcode.fromJson(member(device, "barcode"));
    m_rfid.fromJson(member(device, "rfid"));

    const QString version = member(object, "service").value(QLatin1String("version")).toString();
    // Only a change of version is signalled, so repeated info messages stay quiet.
    if (assignChanged(m_version, version))
        emit versionChanged();
}

void NOVKTerminal::onStatusReceived(const QJsonObject& object)
{
    const QJsonObject device = member(object, "device");
    // Both readers are updated before the service flag is read, so their state stays current even
    // while the service is down.
    m_rfid.fromJson(member(device, "rfid"));
    m_barcode.fromJson(member(device, "barcode"));

    // A service that is down reports nothing else worth keeping.
    if (!object.value(QLatin1String("service")).toBool()) {
        // Checks run in a fixed order and the first failing one sets the fault: service down, then
        // init, RFID, OBC, clock, and finally route.
        reportFault(QStringLiteral("DIZ service down"), QStringLiteral("#0002"));
        return;
    }

    // Vehicle and route are kept on every message from a running service, even when a fault
    // follows below.
    const QString vehicle = member(object, "obu").value(QLatin1String("vehicleUuid")).toString();
    if (assignChanged(m_vehicle, vehicle))
        emit vehicleChanged();
    const QString route = member(object, "route").value(QLatin1String("axisName")).toString();
    if (assignChanged(m_route, route))
        emit routeChanged();

    const QJsonObject state = member(object, "state");
    auto flag = [&state](const char* name) { return state.value(QLatin1String(name)).toBool(); };

    if (flag("init")) {
        // Starting up says nothing about the last fault, so its reason stays.
        setStatus(QStringLiteral("init"));
        return;
    }
    if (!flag("hasRfid")) {
        // The reader's state comes from the record updated just above, so the same message decides
        // which of the two codes is shown.
        if (m_rfid.state() == QLatin1String("Updating"))
            reportFault(QStringLiteral("RFID firmware is updating"), QStringLiteral("#0003"));
        else
            reportFault(QStringLiteral("RFID is not operational"), QStringLiteral("#0004"));
        return;
    }
    if (!flag("hasObu")) {
        reportFault(QStringLiteral("Disconnected from OBC"), QStringLiteral("#0005"));
        return;
    }
    // Older services do not report the clock at all.
    if (state.contains(QLatin1String("hasNtp")) && !flag("hasNtp")) {
        reportFault(QStringLiteral("NTP not synchronized"), QStringLiteral("#0007"));
        return;
    }
    // Only here does a healthy status end up with an empty reason; "out-of-service" has no pass
    // through offline, so a repeated missing route stays quiet.
    if (flag("hasRoute")) {
        setStatus(Online);
        setReason(QString(), QString());
    } else {
        setStatus(QStringLiteral("out-of-service"));
        setReason(QStringLiteral("No route"), QStringLiteral("#0006"));
    }
}

void NOVKTerminal::onConfigReceived(const QJsonObject& object)
{
    // The service publishes every value as text.
    const QJsonObject diz = member(object, "diz");
    const QJsonObject validator = member(object, "validator");
    auto text = [](const QJsonObject& from, const char* name) { return from.value(QLatin1String(name)).toString(); };

    // The values are rebuilt into one mqtt URL, which is the form the settings record and
    // saveConfig() work with.
    QUrl url;
    url.setScheme(QStringLiteral("mqtt"));
    // A stray blank or line end must not cost the validator its on-board unit.
    url.setHost(text(diz, "obu_host").trimmed(), QUrl::DecodedMode);
    // Empty user or password are left unset, so the URL carries no empty credentials.
    const QString user = text(diz, "obu_username");
    if (!user.isEmpty())
        url.setUserName(user, QUrl::DecodedMode);
    const QString password = text(diz, "obu_password");
    if (!password.isEmpty())
        url.setPassword(password, QUrl::DecodedMode);
    // A missing or non-numeric port parses to 0. Examples: "1883 " gives 1883 and is set, "abc"
    // gives 0 and leaves the URL without a port, and "70000" is only logged.
    const int port = text(diz, "obu_port").trimmed().toInt(nullptr, 10);
    // A port beyond the range would make the whole URL invalid and lose the host.
    if (port > 65535)
        logWarning() << "WARN: OBU port is not valid : " << port;
    else if (port > 0)
        url.setPort(port);
    m_config.setObuUrl(url);

    // Unparsable text gives 0 seconds.
    m_config.setPassbackSecs(text(validator, "passbackTime").toInt(nullptr, 10));
    // Only the exact lowercase text "true" turns QR passback on.
    m_config.setPassbackQrEnabled(text(validator, "qr_passback") == QLatin1String("true"));

    // The log may leave the device; the broker password must not go with it.
    logWarning() << "Config received : ";
    logWarning() << "OBU URL         : " << m_config.obuUrl().toString(QUrl::RemovePassword);
    logWarning() << "Passback Time   : " << m_config.passbackSecs() << " sec(s)";
    logWarning() << "Passback QR En  : " << (m_config.passbackQrEnabled() ? "true" : "false");

    emit configChanged();
}

void NOVKTerminal::onCardFoundReceived(const QJsonObject& object)
{
    // The uid is taken as sent and the type code goes through mapCardType().
    emit cardDetected(object.value(QLatin1String("uid")).toString(),
                      mapCardType(object.value(QLatin1String("type")).toInt()));
}

void NOVKTerminal::onTicketReceived(const QJsonObject& object)
{
    // Both the RFID and the barcode scan topics end here, so listeners of ticketValidated() get
    // one signal whichever reader scanned the ticket.
    const Transaction transaction(member(object, "transaction"));
    emit ticketValidated(transaction);
}

void NOVKTerminal::onDisconnected()
{
    // Unlike reportFault(), the status stays offline until the next status message.
    setStatus(Offline);
    setReason(QStringLiteral("MQTT Disconnected"), QStringLiteral("#0001"));
}

void NOVKTerminal::setStatus(const QString& status)
{
    // Emitting only on change is what makes reportFault()'s double step visible: each step really
    // changes the word.
    if (status == m_status)
        return;
    logWarning() << "NOKVTerminal status is : " << status;
    m_status = status;
    emit statusChanged();
}

void NOVKTerminal::setReason(const QString& reason, const QString& code)
{
    // Reason and code are compared together, so the same text with another code still counts as a
    // change.
    if (reason == m_reason && code == m_reasonCode)
        return;
    m_reason = reason;
    m_reasonCode = code;
    emit reasonChanged();
}

void NOVKTerminal::reportFault(const QString& reason, const QString& code)
{
    // Every faulty status message therefore fires statusChanged() twice and leaves the status
    // "online"; reasonChanged() fires only when reason or code differs from the last fault.
    setStatus(Offline);
    setStatus(Online);
    setReason(reason, code);
}

} // namespace manager
