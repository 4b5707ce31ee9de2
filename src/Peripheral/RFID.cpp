/*
 * Proxy of the RFID reader service. Status messages set the reader state and error, and card
 * messages set or clear the active tag. Requests to the reader go out as RPC calls that return
 * Deferred results, and card reads or writes also make the returned card the active one.
 * waitCardFound() results are kept in m_searches and settled by whichever comes first: a card
 * found message, its timeout, or a status report through settleSearches(). m_fieldRequested covers
 * the gap between an enable answer and the status report that confirms it.
 */
#include "RFID.h"

#include "AssignChanged.h"
#include "EnumValue.h"
#include "MqttClient.h"
#include "NOVKv1Card.h"

#include <QHash>
#include <QPointer>

namespace manager {

namespace {

QString uidOrNone(const Tag::Ptr& tag)
{
    // Used only for logging, so a missing tag shows as a placeholder.
    return tag ? tag->uid() : QStringLiteral("<none>");
}

} // namespace

RFID::RFID(MqttClient& mqtt, const QString& base, QObject* parent)
    : ServiceProxy(mqtt, base, parent)
{
    setLogTag(QStringLiteral("[RFID] "));
    setEmptyPayload(EmptyPayload::Invalid);
    setParseFailureDetail(ParseFailureDetail::RawPayload);

    // The wildcard subscription brings commands to the reader back (our own
    // beeps, the validator's reader switch), and their body may be empty by
    // design: they are not the service's messages.
    const auto command = [](const QByteArray&, const QString&) {};
    // These echoes get an empty handler, so they are taken and dropped instead of being parsed as
    // service messages.
    for (const char* suffix : { "/beep/valid", "/beep/invalid", "/enable", "/disable" })
        routeRaw(base + QLatin1String(suffix), command);

    routeSuffix(QStringLiteral("/info"), [this](const QJsonObject& object, const QString&) { onInfoReceived(object); });
    routeSuffix(QStringLiteral("/status"), [this](const QJsonObject& object, const QString&) { onStatusReceived(object); });
    routeSuffix(QStringLiteral("/card/found"), [this](const QJsonObject& object, const QString&) { onCardFoundReceived(object); });
    routeSuffix(QStringLiteral("/card/removed"), [this](const QJsonObject&, const QString&) { onCardRemovedReceived(); });
    routeSuffix(QStringLiteral("/card/autoread"), [this](const QJsonObject& object, const QString&) { onAutoreadReceived(object); });

    // The wildcard brings in every topic under base, including the echoes routed above.
    subscribeTopics({ base + QStringLiteral("/#") }, false);
}

QString RFID::stateToStr(State state)
{
    static const QHash<int, QString> names = {
        { Init, QStringLiteral("Init") },
        { Idle, QStringLiteral("Idle") },
        { Searching, QStringLiteral("Searching") },
        { CardFound, QStringLiteral("CardFound") },
        { Update, QStringLiteral("Updating") },
        { Error, QStringLiteral("Error") },
    };
    // Codes outside the table, cast into State, are named "Unknown".
    return names.value(state, QStringLiteral("Unknown"));
}

void RFID::setUid(const QString& uid)
{
    if (assignChanged(m_uid, uid))
        emit uidChanged();
}

void RFID::setManufacturer(const QString& manufacturer)
{
    if (assignChanged(m_manufacturer, manufacturer))
        emit manufacturerChanged();
}

void RFID::setModel(const QString& model)
{
    if (assignChanged(m_model, model))
        emit modelChanged();
}

void RFID::setFirmware(const QString& firmware)
{
    if (assignChanged(m_firmware, firmware))
        emit firmwareChanged();
}

void RFID::setSoftware(const QString& software)
{
    if (assignChanged(m_software, software))
        emit softwareChanged();
}

void RFID::setError(const QString& error)
{
    if (assignChanged(m_error, error))
        emit errorChanged();
}

void RFID::setState(State state)
{
    if (state == m_state)
        return;
    logInfo() << "State changed : " << stateToStr(state);
    m_state = state;
    emit stateChanged();
}

void RFID::setActiveCard(const Tag::Ptr& tag)
{
    // Tags are compared as pointers, so a new record for the same card still counts as a change.
    if (tag == m_activeTag)
        return;
    logInfo() << QStringLiteral("Active tag changed : old=%1 new=%2").arg(uidOrNone(m_activeTag), uidOrNone(tag));
    m_activeTag = tag;
    emit activeCardChanged();
}

void RFID::onInfoReceived(const QJsonObject& object)
{
    const QJsonObject device = object.value(QStringLiteral("device")).toObject();
    setUid(device.value(QStringLiteral("uid")).toString());
    setFirmware(device.value(QStringLiteral("firmware")).toString());
    setManufacturer(device.value(QStringLiteral("manufacturer")).toString());
    setModel(device.value(QStringLiteral("model")).toString());
    setSoftware(object.value(QStringLiteral("service")).toObject().value(QStringLiteral("version")).toString());
}

void RFID::onStatusReceived(const QJsonObject& object)
{
    if (!object.value(QStringLiteral("service")).toBool()) {
        setState(Error);
        setError(QStringLiteral("Service is offline"));
    } else {
        const QJsonObject device = object.value(QStringLiteral("device")).toObject();
        const QJsonValue code = device.value(QStringLiteral("state"));
        // A missing or null state counts as Init; a code outside State yields an empty optional
        // and becomes an Error below.
        const std::optional<State> state = code.isUndefined() || code.isNull() ? Init : EnumValue::fromJson<State>(code);
        if (state) {
            setState(*state);
            const QJsonValue error = device.value(QStringLiteral("error"));
            // A missing error clears the previous one.
            setError(error.isUndefined() || error.isNull() ? QString() : error.toString());
        } else {
            const QString reason = QStringLiteral("Unknown reader state %1").arg(EnumValue::text(code));
            logWarning() << "WARN: " << reason;
            setState(Error);
            setError(reason);
        }

        // Idle means the field is off, so a tag left over from before cannot still be present.
        if (m_state == Idle && m_activeTag) {
            logWarning() << "WARN: RF disabled. Clearing active card";
            setActiveCard({});
        }
    }
    // This report tells how the last enable ended.
    m_fieldRequested = false;
    settleSearches();
}

void RFID::settleSearches()
{
    // Works on a copy so that searches kept back, and any added while one is settled, land in the
    // emptied list and not in the one being walked.
    const QVector<Deferred<Result>> searches = m_searches;
    m_searches.clear();
    for (const Deferred<Result>& search : searches) {
        // Searches already settled by their own message or timeout are dropped.
        if (search.state() != DeferredState::PENDING)
            continue;
        if (m_state == CardFound && m_activeTag)
            search.resolve({ m_activeTag, QString() });
        else if (m_state == Searching || m_state == CardFound)
            m_searches.append(search);
        else
            search.reject({ {}, QStringLiteral("RF is disabled") });
    }
}

void RFID::onCardFoundReceived(const QJsonObject& object)
{
    // Tag::fromJson() builds the record; cardFound() then carries the tag just set.
    setActiveCard(Tag::fromJson(object));
    emit cardFound(m_activeTag);
}

void RFID::onCardRemovedReceived()
{
    // Emitted before clearing, so listeners learn which tag left.
    emit cardRemoved(m_activeTag);
    setActiveCard({});
}

void RFID::onAutoreadReceived(const QJsonObject& object)
{
    // The presence of an error member decides the case, whatever the rest of the message holds.
    if (object.contains(QStringLiteral("error"))) {
        emit cardAutoreadFailed(object.value(QStringLiteral("error")).toObject().value(QStringLiteral("what")).toString());
        return;
    }
    // A template other than the known one gives a null card, which clears the active tag.
    const Card::Ptr card = cardFactory(object);
    setActiveCard(card);
    emit cardAutoread(card);
}

Card::Ptr RFID::cardFactory(const QJsonObject& object)
{
    // Only the NOVKv1 template is understood; anything else gives a null card.
    if (object.value(QStringLiteral("template")).toString() == QLatin1String(NOVKv1Card::Name))
        return NOVKv1Card::fromJson(object);
    return {};
}

QString RFID::nextRpcId()
{
    // Pre-increment gives each call a fresh id for matching its answer.
    return QString::number(++m_rpcId);
}

Deferred<RFID::Result> RFID::call(const QString& suffix, const QJsonObject& request)
{
    Deferred<Result> result;
    // The answer may arrive after this object is gone; the guard skips the state updates then,
    // while the result is still settled.
    const QPointer<RFID> self(this);
    const bool enabling = suffix == QLatin1String("/enable");
    const bool disabling = suffix == QLatin1String("/disable");
    mqtt().executeRpc(base() + suffix, nextRpcId(), request, m_rpcTimeout)
        .done([self, result, enabling, disabling](const QJsonValue& value) {
            const QJsonObject answer = value.toObject();
            if (answer.value(QStringLiteral("completed")).toBool()) {
                const Card::Ptr card = cardFactory(answer.value(QStringLiteral("data")).toObject());
                if (self) {
                    // The field is on now: a tag reported before this answer
                    // is still in it, and the state report may yet follow.
                    if (enabling) {
                        // An enable answer does not touch the active tag, so a tag reported just
                        // before it stays for waitCardFound().
                        self->m_fieldRequested = true;
                    } else {
                        if (disabling)
                            self->m_fieldRequested = false;
                        // Disable, create, read and write answers make their returned card active,
                        // or clear it when the data has no known template.
                        self->setActiveCard(card);
                    }
                }
                result.resolve({ card, QString() });
            } else {
                const QJsonObject error = answer.value(QStringLiteral("error")).toObject();
                // A completed answer with "completed" false rejects with the service's text, and a
                // transport failure rejects with its reason below.
                result.reject({ {}, error.value(QStringLiteral("what")).toString() });
            }
        })
        .fail([result](const QJsonValue& reason) { result.reject({ {}, reason.toString() }); });
    return result;
}

Deferred<RFID::Result> RFID::enable(bool autoread)
{
    return call(QStringLiteral("/enable"), { { QStringLiteral("autoread"), autoread } });
}

Deferred<RFID::Result> RFID::disable()
{
    return call(QStringLiteral("/disable"), {});
}

Deferred<RFID::Result> RFID::createCard(const QString& templateName)
{
    return call(QStringLiteral("/card/create"), { { QStringLiteral("template"), templateName } });
}

Deferred<RFID::Result> RFID::readCard(const QString& templateName, int usageLogs)
{
    // Top-up logs are never requested; only the usage log count varies.
    return call(QStringLiteral("/card/read"), {
                                                  { QStringLiteral("template"), templateName },
                                                  { QStringLiteral("usageLogs"), usageLogs },
                                                  { QStringLiteral("topupLogs"), 0 },
                                              });
}

Deferred<RFID::Result> RFID::writeCard(const Card::Ptr& card)
{
    // A null card is rejected at once and nothing is published.
    if (!card) {
        Deferred<Result> result;
        result.reject({ {}, QStringLiteral("No card record to write") });
        return result;
    }
    return call(QStringLiteral("/card/write"), {
                                                   { QStringLiteral("uid"), card->uid() },
                                                   { QStringLiteral("type"), int(card->type()) },
                                                   { QStringLiteral("template"), card->name() },
                                                   { QStringLiteral("data"), card->data() },
                                               });
}

Deferred<RFID::Result> RFID::waitCardFound(int msec)
{
    Deferred<Result> result;
    // Example: an enable answer came while the last report said Idle. m_fieldRequested is true, so
    // the field counts as on, and a tag reported meanwhile is returned at once. A Searching report
    // in between would have cleared m_fieldRequested and made that tag not count.
    const bool fieldOn = m_state == Searching || m_state == CardFound || m_fieldRequested;
    if (!fieldOn) {
        result.reject({ {}, QStringLiteral("RF is disabled") });
        return result;
    }
    // A tag in the field, or one that came between the last state report
    // and the enable answer that led here (a report while searching says
    // no tag is in the field, so a tag from before it is not taken).
    if (m_activeTag && (m_state == CardFound || (m_fieldRequested && m_state != Searching))) {
        result.resolve({ m_activeTag, QString() });
        return result;
    }

    // The message wait and the status reports race; the PENDING checks make the first to settle
    // win and the rest do nothing.
    waitMessage(QStringLiteral("/card/found"), msec)
        .done([result](const QJsonValue& message) {
            if (result.state() == DeferredState::PENDING)
                result.resolve({ Tag::fromJson(message.toObject()), QString() });
        })
        .fail([result](const QJsonValue& reason) {
            if (result.state() == DeferredState::PENDING)
                result.reject({ {}, reason.toString() });
        });
    // A state report may settle it first: a tag in the field, or the field off.
    m_searches.append(result);
    return result;
}

void RFID::beepValid()
{
    // Published with an empty body; the echo that comes back is swallowed by the raw route set up
    // in the constructor.
    publishEmpty(QStringLiteral("/beep/valid"));
}

void RFID::beepInvalid()
{
    publishEmpty(QStringLiteral("/beep/invalid"));
}

} // namespace manager
