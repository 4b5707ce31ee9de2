#include "CardIssuer.h"

#include "Dispenser.h"
#include "RFID.h"

#include <QDebug>
#include <QHash>

namespace manager {

namespace {

QDebug logDebug()
{
    return qDebug().noquote().nospace() << "[CardIssuer] ";
}

QDebug logInfo()
{
    return qInfo().noquote().nospace() << "[CardIssuer] ";
}

QDebug logWarning()
{
    return qWarning().noquote().nospace() << "[CardIssuer] ";
}

QDebug logCritical()
{
    return qCritical().noquote().nospace() << "[CardIssuer] ";
}

QString uidOrNone(const Tag::Ptr& tag)
{
    return tag ? tag->uid() : QStringLiteral("<none>");
}

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Settles `to` as `from` settles, with the same result.
void forward(const Deferred<CardIssuer::Result>& from, const Deferred<CardIssuer::Result>& to)
{
    from.done([to](const CardIssuer::Result& result) { to.resolve(result); })
        .fail([to](const CardIssuer::Result& result) { to.reject(result); });
}

// Rejects `to` with `failure` once the clean-up has settled, whichever way:
// the clean-up logs its own failure, the caller hears of the first one.
void rejectAfter(const Deferred<CardIssuer::Result>& cleanup, const Deferred<CardIssuer::Result>& to,
                 const CardIssuer::Result& failure)
{
    cleanup.doneZero([to, failure] { to.reject(failure); }).failZero([to, failure] { to.reject(failure); });
}

} // namespace

CardIssuer::CardIssuer(RFID& rfid, Dispenser& dispenser, QObject* parent)
    : QObject(parent)
    , m_rfid(rfid)
    , m_dispenser(dispenser)
{
    connect(&m_rfid, &RFID::stateChanged, this, &CardIssuer::checkState);
    connect(&m_rfid, &RFID::cardFound, this, &CardIssuer::onCardFound);
    connect(&m_dispenser, &Dispenser::activeChanged, this, &CardIssuer::checkState);
    connect(&m_dispenser, &Dispenser::cardInMouthChanged, this, &CardIssuer::checkState);
    connect(&m_dispenser, &Dispenser::cardInRfidChanged, this, &CardIssuer::checkState);
    connect(&m_dispenser, &Dispenser::cardRemoved, this, &CardIssuer::onCardRemoved);
    connect(&m_dispenser, &Dispenser::cardDisposed, this, &CardIssuer::onCardDisposed);
}

QString CardIssuer::stateToStr(State state)
{
    static const QHash<int, QString> names = {
        { Init, QStringLiteral("Init") },
        { Busy, QStringLiteral("Busy") },
        { Ready, QStringLiteral("Ready") },
        { Error, QStringLiteral("Error") },
    };
    return names.value(state, QStringLiteral("Unknown"));
}

void CardIssuer::checkState()
{
    const RFID::State reader = m_rfid.state();
    logDebug() << "checkState() :"
                                 << " Dispenser(" << flagText(m_dispenser.active()) << ")"
                                 << " RFID(" << RFID::stateToStr(reader) << ")"
                                 << " cardInRfid(" << flagText(m_dispenser.cardInRfid()) << ")"
                                 << " cardInMouth(" << flagText(m_dispenser.cardInMouth()) << ")";

    if (reader == RFID::Error)
        setState(Error, QStringLiteral("RFID error"));
    else if (reader == RFID::Update)
        setState(Init, QStringLiteral("RFID updating"));
    else if (!m_dispenser.active())
        setState(Error, QStringLiteral("Dispenser error"));
    else if (m_dispenser.isJammed())
        setState(Error, QStringLiteral("Dispenser jammed"));
    else if (m_failCount >= MaxFailures)
        setState(Error, QStringLiteral("Too many failures"));
    else if (reader == RFID::CardFound || m_dispenser.cardInRfid())
        setState(Busy, QStringLiteral("Card on RFID"));
    else if (m_dispenser.cardInMouth())
        setState(Busy, QStringLiteral("Card in Mouth"));
    else
        setState(Ready, QString());

    if (reader == RFID::CardFound && !m_card)
        setCurrCard(m_rfid.activeCard());
    else if (reader == RFID::Idle && m_card)
        setCurrCard({});
}

void CardIssuer::setState(State state, const QString& reason)
{
    if (state == m_state && reason == m_reason)
        return;
    logInfo()
                                << QStringLiteral("State changed : (%1) %2 %3")
                                       .arg(int(state))
                                       .arg(stateToStr(state), reason.isEmpty() ? QString() : "(reason=" + reason + ")");
    m_state = state;
    m_reason = reason;
    emit stateChanged();
}

void CardIssuer::setCurrCard(const Tag::Ptr& card)
{
    if (card != m_card)
        m_card = card;
}

void CardIssuer::onCardFound(const Tag::Ptr& tag)
{
    setCurrCard(tag);
}

void CardIssuer::onCardRemoved()
{
    emit cardCollected(m_card);
    setCurrCard({});
}

void CardIssuer::onCardDisposed()
{
    emit cardDisposed(m_card);
    setCurrCard({});
}

void CardIssuer::incrFailCount()
{
    if (m_failCount >= MaxFailures)
        return;
    ++m_failCount;
    logInfo() << "Incremented fail counter : " << m_failCount;
    checkState();
}

void CardIssuer::resetFailCount()
{
    if (m_failCount == 0)
        return;
    m_failCount = 0;
    logInfo() << "Reset fail counter : " << m_failCount;
    checkState();
}

void CardIssuer::reject(const Deferred<Result>& result, const QString& message)
{
    logCritical() << "ERROR: " << message;
    result.reject({ {}, message });
}

void CardIssuer::resolve(const Deferred<Result>& result, const Tag::Ptr& card)
{
    result.resolve({ card, QString() });
}

bool CardIssuer::claim(const Deferred<Result>& result)
{
    if (m_running) {
        reject(result, QStringLiteral("Card issuer busy"));
        return false;
    }
    m_running = true;
    // Registered first, so the issuer is free again before the caller hears
    // of the outcome and may start the next operation.
    result.doneZero([this] { m_running = false; }).failZero([this] { m_running = false; });
    return true;
}

template <typename DeviceResult, typename Next>
void CardIssuer::after(const Deferred<DeviceResult>& step, const Deferred<Result>& result, const QString& failure, Next next)
{
    step.fail([this, result, failure](const DeviceResult& r) { reject(result, failure + r.error); }).done(next);
}

Deferred<CardIssuer::Result> CardIssuer::moveCardOnRfid()
{
    Deferred<Result> result;
    logInfo() << "Moving card on RFID";

    if (m_dispenser.cardInRfid()) {
        logWarning() << "WARN: Card alaready present. Skipping.";
        resolve(result, {});
    } else if (m_dispenser.cardInMouth()) {
        logWarning() << "WARN: Card in mouth. Retracting.";
        after(m_dispenser.accept(), result, QStringLiteral("Accept failed : "),
              [result](const Dispenser::Result&) { resolve(result, {}); });
    } else {
        after(m_dispenser.issue(), result, QStringLiteral("Issue failed : "),
              [result](const Dispenser::Result&) { resolve(result, {}); });
    }
    return result;
}

void CardIssuer::disableReaderThenResolve(const Deferred<Result>& result, const Tag::Ptr& card)
{
    m_rfid.disable()
        .done([result, card](const RFID::Result&) {
            logInfo() << "RFID disabled";
            resolve(result, card);
        })
        .fail([result, card](const RFID::Result& r) {
            logWarning() << "WARN: RFID disable failed : " << r.error;
            resolve(result, card);
        });
}

Deferred<CardIssuer::Result> CardIssuer::readCardUid()
{
    Deferred<Result> result;
    logInfo() << "Reading card UID";

    if (m_rfid.state() == RFID::CardFound) {
        const Tag::Ptr tag = m_rfid.activeCard();
        logInfo() << "Card already present : " << uidOrNone(tag);
        disableReaderThenResolve(result, tag);
        return result;
    }

    after(m_rfid.enable(false), result, QStringLiteral("RFID enable failed : "), [this, result](const RFID::Result&) {
        logInfo() << "RFID enabled.";
        after(m_rfid.waitCardFound(m_findTimeout), result, QStringLiteral("Failed to find card : "),
              [this, result](const RFID::Result& found) {
                  logInfo() << "Card found : " << uidOrNone(found.card);
                  setCurrCard(found.card);
                  disableReaderThenResolve(result, found.card);
              });
    });
    return result;
}

Deferred<CardIssuer::Result> CardIssuer::createCard(const Card::Ptr& card)
{
    Deferred<Result> result;
    if (!card) {
        reject(result, QStringLiteral("Create card failed : No card record"));
        return result;
    }
    logInfo() << QStringLiteral("Creating card : %1").arg(card->name());

    after(m_rfid.enable(false), result, QStringLiteral("RFID enable failed : "), [this, result, card](const RFID::Result&) {
        logInfo() << "RFID enabled.";
        after(m_rfid.waitCardFound(m_searchTimeout), result, QStringLiteral("Card search failed : "),
              [this, result, card](const RFID::Result& found) {
                  logInfo() << "Card found : " << uidOrNone(found.card);
                  writeFoundCard(result, card);
              });
    });
    return result;
}

void CardIssuer::writeFoundCard(const Deferred<Result>& result, const Card::Ptr& card)
{
    after(m_rfid.createCard(card->name()), result, QStringLiteral("Create card failed : "),
          [this, result, card](const RFID::Result& created) {
              logInfo() << "Writing card : " << uidOrNone(created.card);
              // The reader writes only onto the chip the record names: the
              // one it has just prepared.
              if (created.card) {
                  card->setUid(created.card->uid());
                  card->setType(created.card->type());
              }
              after(m_rfid.writeCard(card), result, QStringLiteral("Write card failed : "),
                    [this, result](const RFID::Result& written) {
                        logInfo() << "Card written successfully : " << uidOrNone(written.card);
                        setCurrCard(written.card);
                        resetFailCount();
                        disableReaderThenResolve(result, written.card);
                    });
          });
}

Deferred<CardIssuer::Result> CardIssuer::eject()
{
    Deferred<Result> result;
    logInfo() << "Ejecting card";
    after(m_dispenser.eject(), result, QStringLiteral("Failed to eject card : "), [this, result](const Dispenser::Result&) {
        logInfo() << "Card ejected successfully";
        resolve(result, m_card);
    });
    return result;
}

Deferred<CardIssuer::Result> CardIssuer::waitCollect(int seconds)
{
    Deferred<Result> result;
    logInfo() << QStringLiteral("Waiting for card to be collected (timeout=%1 sec)").arg(seconds);
    // The dispenser's own text ("Timeout") tells the driver's side nothing more.
    m_dispenser.waitCollect(seconds)
        .fail([this, result](const Dispenser::Result&) { reject(result, QStringLiteral("Card was not collected")); })
        .done([result](const Dispenser::Result&) {
            logInfo() << "Card collected successfully";
            resolve(result, {});
        });
    return result;
}

Deferred<CardIssuer::Result> CardIssuer::retract()
{
    Deferred<Result> result;
    logInfo() << "Retracting card : " << uidOrNone(m_card);
    after(m_dispenser.accept(), result, QStringLiteral("Accept failed : "),
          [result](const Dispenser::Result&) { resolve(result, {}); });
    return result;
}

Deferred<CardIssuer::Result> CardIssuer::dispose()
{
    Deferred<Result> result;
    logInfo() << "Disposing card : " << uidOrNone(m_card);
    // Counted before the dispenser is asked: a card that cannot even be
    // disposed of has failed all the same.
    incrFailCount();
    after(m_dispenser.dispose(), result, QStringLiteral("Dispose failed : "),
          [result](const Dispenser::Result&) { resolve(result, {}); });
    return result;
}

Deferred<CardIssuer::Result> CardIssuer::preparation()
{
    Deferred<Result> result;
    if (m_state == Error) {
        result.reject({ {}, m_reason });
        return result;
    }
    moveCardOnRfid()
        .fail([result](const Result& r) { result.reject(r); })
        .done([this, result](const Result&) {
            readCardUid()
                .fail([this, result](const Result& r) { rejectAfter(dispose(), result, r); })
                .done([result](const Result& r) { result.resolve(r); });
        });
    return result;
}

Deferred<CardIssuer::Result> CardIssuer::prepareCard()
{
    Deferred<Result> result;
    if (claim(result))
        forward(preparation(), result);
    return result;
}

Deferred<CardIssuer::Result> CardIssuer::createAndEject(const Card::Ptr& card, int collectTimeoutSec)
{
    Deferred<Result> result;
    createCard(card)
        .fail([this, result](const Result& r) { rejectAfter(dispose(), result, r); })
        .done([this, result, collectTimeoutSec](const Result&) {
            eject()
                .fail([result](const Result& r) { result.reject(r); })
                .done([this, result, collectTimeoutSec](const Result&) {
                    waitCollect(collectTimeoutSec)
                        .fail([this, result](const Result& r) { rejectAfter(retract(), result, r); })
                        .done([result](const Result& r) { result.resolve(r); });
                });
        });
    return result;
}

Deferred<CardIssuer::Result> CardIssuer::issueCard(const Card::Ptr& card, int collectTimeoutSec)
{
    Deferred<Result> result;
    if (!claim(result))
        return result;
    if (!card) {
        reject(result, QStringLiteral("No card record to issue"));
        return result;
    }

    if (m_card) {
        logInfo() << "Card present. Issuing.";
        forward(createAndEject(card, collectTimeoutSec), result);
        return result;
    }

    logWarning() << "WARN: Card not present. Preparing.";
    preparation()
        .fail([result](const Result& r) { result.reject(r); })
        .done([this, result, card, collectTimeoutSec](const Result&) {
            forward(createAndEject(card, collectTimeoutSec), result);
        });
    return result;
}

} // namespace manager
