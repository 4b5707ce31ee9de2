/*
 * Runs the card issuer as chains of Deferred steps over the RFID reader and the dispenser. Device
 * signals feed checkState(), which derives the readiness state and reason in a fixed priority and
 * queues a recovery when the devices turn healthy again after the failure limit. prepareCard() and
 * issueCard() claim the issuer for one operation at a time through m_operation and m_operationId.
 * preparation() moves a card onto the reader and reads it, and runIssue() writes, ejects and waits
 * for collection, disposing of or retracting the card on failure. Disposals raise the fail
 * counter, and a successful write or a recovering preparation clears it.
 */
#include "CardIssuer.h"

#include "Dispenser.h"
#include "RFID.h"

#include <QDebug>
#include <QHash>

#include <memory>

namespace manager {

namespace {

// Each helper returns a QDebug that already carries the "[CardIssuer] " prefix, without quotes or
// automatic spaces, so callers add their own separators.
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

// Used in logs where a device result may carry no card.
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
    // Every device change that can move the readiness state goes through checkState(); the found,
    // removed and disposed events only update the current card.
    connect(&m_rfid, &RFID::stateChanged, this, &CardIssuer::checkState);
    connect(&m_rfid, &RFID::cardFound, this, &CardIssuer::onCardFound);
    connect(&m_dispenser, &Dispenser::activeChanged, this, &CardIssuer::checkState);
    connect(&m_dispenser, &Dispenser::isJammedChanged, this, &CardIssuer::checkState);
    connect(&m_dispenser, &Dispenser::cardInMouthChanged, this, &CardIssuer::checkState);
    connect(&m_dispenser, &Dispenser::cardInRfidChanged, this, &CardIssuer::checkState);
    connect(&m_dispenser, &Dispenser::cardRemoved, this, &CardIssuer::onCardRemoved);
    connect(&m_dispenser, &Dispenser::cardDisposed, this, &CardIssuer::onCardDisposed);
}

QString CardIssuer::stateToStr(State state)
{
    // Keyed by int so the enum converts implicitly; any value outside the four names gives
    // "Unknown".
    static const QHash<int, QString> names = {
        { Init, QStringLiteral("Init") },
        { Busy, QStringLiteral("Busy") },
        { Ready, QStringLiteral("Ready") },
        { Error, QStringLiteral("Error") },
    };
    return names.value(state, QStringLiteral("Unknown"));
}

bool CardIssuer::devicesHealthy() const
{
    // Ignores the fail counter and the reader's state: only the two active flags and the jam flag
    // count.
    return m_rfid.active() && m_dispenser.active() && !m_dispenser.isJammed();
}

void CardIssuer::checkState()
{
    const RFID::State reader = m_rfid.state();
    logDebug() << "checkState() :"
               << " Dispenser(" << flagText(m_dispenser.active()) << ")"
               << " RFID(" << RFID::stateToStr(reader) << ")"
               << " cardInRfid(" << flagText(m_dispenser.cardInRfid()) << ")"
               << " cardInMouth(" << flagText(m_dispenser.cardInMouth()) << ")";

    // The order sets priority: reader faults, then dispenser faults, then the failure limit, then
    // the card position. For example, a jammed dispenser with a card on the reader gives Error
    // "Dispenser jammed", not Busy; with healthy devices and the counter at 4 (MaxFailures), it
    // gives Error "Too many failures".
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

    // The current card follows the physical card: the reader switching its
    // field off says nothing about where the card is.
    if (reader == RFID::CardFound && !m_card)
        setCurrCard(m_rfid.activeCard());

    // Recovery is armed only on the change from unhealthy to healthy while the counter is at its
    // limit; later checks that stay healthy find m_devicesWereHealthy already true and do not arm
    // it again.
    const bool healthy = devicesHealthy();
    if (healthy && !m_devicesWereHealthy && m_failCount >= MaxFailures) {
        m_recoveryAllowed = true;
        // Not from inside the device's report: the preparation sends requests.
        QMetaObject::invokeMethod(this, &CardIssuer::recover, Qt::QueuedConnection);
    }
    // Updated on every call, so the next change is measured from this one.
    m_devicesWereHealthy = healthy;
}

void CardIssuer::recover()
{
    // Checked again when the queued call runs: a reset, a running operation, a new fault or a
    // counter drop between arming and now cancels it.
    if (!m_recoveryAllowed || m_operation != NoOperation || m_failCount < MaxFailures || !devicesHealthy())
        return;
    logInfo() << "Devices healthy again. Preparing a card.";
    prepareCard();
}

void CardIssuer::setState(State state, const QString& reason)
{
    // Emits only when the state or the reason differs, so repeated checks with the same outcome
    // stay silent; a new reason with the same state still emits.
    if (state == m_state && reason == m_reason)
        return;
    logInfo() << QStringLiteral("State changed : (%1) %2 %3")
                     .arg(int(state))
                     .arg(stateToStr(state), reason.isEmpty() ? QString() : "(reason=" + reason + ")");
    m_state = state;
    m_reason = reason;
    emit stateChanged();
}

void CardIssuer::setCurrCard(const Tag::Ptr& card)
{
    // No signal goes out for the current card.
    if (card != m_card)
        m_card = card;
}

void CardIssuer::onCardFound(const Tag::Ptr& tag)
{
    setCurrCard(tag);
}

void CardIssuer::onCardRemoved()
{
    // Kept in a local first because setCurrCard({}) clears m_card before the removal watcher is
    // resolved with the card that was taken.
    const Tag::Ptr card = m_card;
    emit cardCollected(card);
    setCurrCard({});
    // Resolves the watcher once per arming by watchRemoval(); a removal with no watcher only emits
    // cardCollected.
    if (m_removalWatched) {
        m_removalWatched = false;
        m_removal.resolve({ card, QString() });
    }
}

void CardIssuer::onCardDisposed()
{
    emit cardDisposed(m_card);
    setCurrCard({});
}

void CardIssuer::incrFailCount()
{
    // Capped at MaxFailures: further failures are neither counted nor followed by checkState().
    if (m_failCount >= MaxFailures)
        return;
    ++m_failCount;
    logInfo() << "Incremented fail counter : " << m_failCount;
    checkState();
}

void CardIssuer::resetFailCount()
{
    // Does nothing at zero, so checkState() runs again only when the counter actually drops.
    if (m_failCount == 0)
        return;
    m_failCount = 0;
    logInfo() << "Reset fail counter : " << m_failCount;
    checkState();
}

void CardIssuer::reset()
{
    logInfo() << "Reset requested";
    // Cleared before the counter drops, so an already queued recover() returns without preparing.
    m_recoveryAllowed = false;
    resetFailCount();
    // Runs even when the counter was already zero, because resetFailCount() skips checkState() in
    // that case.
    checkState();
}

void CardIssuer::reject(const Deferred<Result>& result, const QString& message)
{
    logCritical() << "ERROR: " << message;
    // A rejection carries no card, only the message, which is also logged as critical.
    result.reject({ {}, message });
}

void CardIssuer::resolve(const Deferred<Result>& result, const Tag::Ptr& card)
{
    result.resolve({ card, QString() });
}

void CardIssuer::claim(const Deferred<Result>& result, Operation operation)
{
    m_operation = operation;
    // For example, a preparation claims id 1 and an issue then claims id 2; when the preparation
    // settles, its release sees 2, not 1, and Issuing stays.
    const int id = ++m_operationId;
    // Registered first, so the issuer is free again before the caller hears
    // of the outcome and may start the next operation. An issue that took
    // over a running preparation owns the issuer from then on.
    const auto release = [this, id] {
        if (m_operationId == id)
            m_operation = NoOperation;
    };
    // Released on resolve and on reject alike, so a failed operation does not leave the issuer
    // claimed.
    result.doneZero(release).failZero(release);
}

template <typename DeviceResult, typename Next>
void CardIssuer::after(const Deferred<DeviceResult>& step, const Deferred<Result>& result, const QString& failure, Next next)
{
    // On success only next runs, and next must settle result itself; nothing here resolves it.
    step.fail([this, result, failure](const DeviceResult& r) { reject(result, failure + r.error); }).done(next);
}

bool CardIssuer::dispenserRefuses(const Deferred<Result>& result, const QString& failure)
{
    // Active is checked before jammed, so a dispenser that is both inactive and jammed reports
    // "Dispenser error"; true means result has been rejected.
    if (!m_dispenser.active())
        reject(result, failure + QStringLiteral("Dispenser error"));
    else if (m_dispenser.isJammed())
        reject(result, failure + QStringLiteral("Dispenser jammed"));
    else
        return false;
    return true;
}

Deferred<CardIssuer::Result> CardIssuer::moveCardOnRfid()
{
    Deferred<Result> result;
    logInfo() << "Moving card on RFID";

    // All three paths resolve without a card, because identifying the card is left to
    // readCardUid(). A card already on the reader needs no movement, a card in the mouth is pulled
    // back with accept(), and otherwise a fresh card is issued.
    if (m_dispenser.cardInRfid()) {
        logWarning() << "WARN: Card alaready present. Skipping.";
        resolve(result, {});
    } else if (m_dispenser.cardInMouth()) {
        logWarning() << "WARN: Card in mouth. Retracting.";
        if (!dispenserRefuses(result, QStringLiteral("Accept failed : ")))
            after(m_dispenser.accept(), result, QStringLiteral("Accept failed : "),
                  [result](const Dispenser::Result&) { resolve(result, {}); });
    } else if (!dispenserRefuses(result, QStringLiteral("Issue failed : "))) {
        after(m_dispenser.issue(), result, QStringLiteral("Issue failed : "),
              [result](const Dispenser::Result&) { resolve(result, {}); });
    }
    return result;
}

void CardIssuer::disableReaderThenResolve(const Deferred<Result>& result, const Tag::Ptr& card)
{
    // Both outcomes of the disable resolve result with the card; a disable failure is only logged.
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

    // A card the reader already holds is used as it is, skipping the enable and the find wait, but
    // the reader is still disabled afterwards.
    if (m_rfid.state() == RFID::CardFound && m_rfid.activeCard()) {
        const Tag::Ptr tag = m_rfid.activeCard();
        logInfo() << "Card already present : " << uidOrNone(tag);
        setCurrCard(tag);
        disableReaderThenResolve(result, tag);
        return result;
    }

    // Enables the reader, then waits m_findTimeout (3000 ms unless set) for a card; each failing
    // step rejects with its own prefix followed by the device's error text.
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
    // A null record is rejected before any device is touched.
    if (!card) {
        reject(result, QStringLiteral("Create card failed : No card record"));
        return result;
    }
    logInfo() << QStringLiteral("Creating card : %1").arg(card->name());

    after(m_rfid.enable(false), result, QStringLiteral("RFID enable failed : "), [this, result, card](const RFID::Result&) {
        logInfo() << "RFID enabled.";
        // Waits m_searchTimeout (5000 ms unless set), not the find timeout that readCardUid()
        // uses.
        after(m_rfid.waitCardFound(m_searchTimeout), result, QStringLiteral("Card search failed : "),
              [this, result, card](const RFID::Result& found) {
                  logInfo() << "Card found : " << uidOrNone(found.card);
                  // A found result without a card keeps the current card, and writeFoundCard()
                  // runs either way.
                  if (found.card)
                      setCurrCard(found.card);
                  writeFoundCard(result, card);
              });
    });
    return result;
}

void CardIssuer::writeFoundCard(const Deferred<Result>& result, const Card::Ptr& card)
{
    // Three device steps in order: createCard with the record's name, writeCard with the record,
    // then the disable; a failure in either of the first two rejects and ends the chain.
    after(m_rfid.createCard(card->name()), result, QStringLiteral("Create card failed : "),
          [this, result, card](const RFID::Result& created) {
              logInfo() << "Writing card : " << uidOrNone(created.card);
              // The reader writes only onto the chip the record names: the
              // one it has just prepared.
              if (created.card) {
                  // The record takes the prepared chip's uid and type before it is handed to
                  // writeCard().
                  card->setUid(created.card->uid());
                  card->setType(created.card->type());
              }
              after(m_rfid.writeCard(card), result, QStringLiteral("Write card failed : "),
                    [this, result](const RFID::Result& written) {
                        logInfo() << "Card written successfully : " << uidOrNone(written.card);
                        if (written.card)
                            setCurrCard(written.card);
                        // Only a written card clears the fail counter; a failed disable afterwards
                        // does not undo this.
                        resetFailCount();
                        disableReaderThenResolve(result, written.card);
                    });
          });
}

Deferred<CardIssuer::Result> CardIssuer::eject()
{
    Deferred<Result> result;
    logInfo() << "Ejecting card";
    if (dispenserRefuses(result, QStringLiteral("Failed to eject card : ")))
        return result;
    after(m_dispenser.eject(), result, QStringLiteral("Failed to eject card : "), [this, result](const Dispenser::Result&) {
        logInfo() << "Card ejected successfully";
        // Resolves with the current card, which is null if none was being tracked.
        resolve(result, m_card);
    });
    return result;
}

Deferred<CardIssuer::Result> CardIssuer::watchRemoval()
{
    // While armed, repeated calls return the same Deferred, so several waiters share one removal;
    // a new one is made only after the last was resolved or dropped by stopWatchingRemoval().
    if (!m_removalWatched) {
        m_removal = Deferred<Result>();
        m_removalWatched = true;
    }
    return m_removal;
}

Deferred<CardIssuer::Result> CardIssuer::waitCollect(int seconds)
{
    Deferred<Result> result;
    logInfo() << QStringLiteral("Waiting for card to be collected (timeout=%1 sec)").arg(seconds);
    // Either the removal or the dispenser's wait can settle result; the PENDING check lets the
    // first one win and turns the other into a no-op.
    const auto collected = [this, result] {
        if (result.state() != DeferredState::PENDING)
            return;
        stopWatchingRemoval();
        logInfo() << "Card collected successfully";
        resolve(result, {});
    };
    watchRemoval().doneZero(collected);
    // The dispenser's wait only keeps the time; its text ("Timeout") tells
    // the driver's side nothing more.
    m_dispenser.waitCollect(seconds).doneZero(collected).failZero([this, result] {
        if (result.state() != DeferredState::PENDING)
            return;
        // With the watch dropped, a later removal no longer resolves this watcher; the next
        // watchRemoval() call makes a new one.
        stopWatchingRemoval();
        reject(result, QStringLiteral("Card was not collected"));
    });
    return result;
}

Deferred<CardIssuer::Result> CardIssuer::retract()
{
    Deferred<Result> result;
    logInfo() << "Retracting card : " << uidOrNone(m_card);
    if (dispenserRefuses(result, QStringLiteral("Accept failed : ")))
        return result;
    // Uses the same accept() request that moveCardOnRfid() uses for a card in the mouth, and
    // resolves without a card.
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
    if (dispenserRefuses(result, QStringLiteral("Dispose failed : ")))
        return result;
    after(m_dispenser.dispose(), result, QStringLiteral("Dispose failed : "),
          [result](const Dispenser::Result&) { resolve(result, {}); });
    return result;
}

Deferred<CardIssuer::Result> CardIssuer::preparation()
{
    Deferred<Result> result;
    // Recovery holds only if it was armed, the counter is still at the limit and both devices
    // work; only then does an Error state not block the preparation.
    const bool recovering = m_recoveryAllowed && m_failCount >= MaxFailures && devicesHealthy();
    if (m_state == Error && !recovering) {
        result.reject({ {}, m_reason });
        return result;
    }
    // Cleared at once, so an armed recovery serves at most one preparation, whether or not it
    // succeeds.
    m_recoveryAllowed = false;
    // A failed move is passed on as it is, with no dispose, since no card is known to be on the
    // reader; a failed read disposes of the card, which also counts a failure.
    moveCardOnRfid()
        .fail([result](const Result& r) { result.reject(r); })
        .done([this, result, recovering](const Result&) {
            readCardUid()
                .fail([this, result](const Result& r) { rejectAfter(dispose(), result, r); })
                .done([this, result, recovering](const Result& r) {
                    // Only a recovering preparation clears the counter; a normal one leaves it as
                    // it is.
                    if (recovering)
                        resetFailCount();
                    result.resolve(r);
                });
        });
    return result;
}

Deferred<CardIssuer::Result> CardIssuer::prepareCard()
{
    // A second call joins the running preparation and gets its Deferred, without sending any new
    // device request.
    if (m_operation == Preparing)
        return m_runningPreparation;
    Deferred<Result> result;
    if (m_operation == Issuing) {
        // The running issue brings its own card onto the reader.
        logWarning() << "WARN: Card issue running. Preparation skipped.";
        result.reject({ {}, QStringLiteral("Card issuer busy") });
        return result;
    }
    // Claimed and stored before preparation() starts, so any call made while it runs finds
    // Preparing.
    claim(result, Preparing);
    m_runningPreparation = result;
    forward(preparation(), result);
    return result;
}

Deferred<CardIssuer::Result> CardIssuer::createAndEject(const Card::Ptr& card, int collectTimeoutSec)
{
    Deferred<Result> result;
    // A failed create or write disposes of the card, which counts a failure, and the create error
    // is reported once the disposal has settled.
    createCard(card)
        .fail([this, result](const Result& r) { rejectAfter(dispose(), result, r); })
        .done([this, result, collectTimeoutSec](const Result&) { ejectUntilCollected(result, collectTimeoutSec); });
    return result;
}

void CardIssuer::ejectUntilCollected(const Deferred<Result>& result, int collectTimeoutSec)
{
    // Watched from the request on: a driver who grabs the card as it shows
    // may do so before the dispenser answers.
    const auto answered = std::make_shared<bool>(false);
    watchRemoval().doneZero([result, answered] {
        if (*answered || result.state() != DeferredState::PENDING)
            return;
        logInfo() << "Card collected successfully";
        resolve(result, {});
    });
    eject()
        .fail([this, result](const Result& r) {
            if (result.state() != DeferredState::PENDING)
                return;
            stopWatchingRemoval();
            result.reject(r);
        })
        .done([this, result, collectTimeoutSec, answered](const Result&) {
            *answered = true;
            if (result.state() != DeferredState::PENDING)
                return;
            waitCollect(collectTimeoutSec)
                .fail([this, result](const Result& r) { rejectAfter(retract(), result, r); })
                .done([result](const Result& r) { result.resolve(r); });
        });
}

Deferred<CardIssuer::Result> CardIssuer::issueCard(const Card::Ptr& card, int collectTimeoutSec)
{
    Deferred<Result> result;
    // A second issue is refused while one runs or waits; a running preparation does not block an
    // issue.
    if (m_operation == Issuing) {
        reject(result, QStringLiteral("Card issuer busy"));
        return result;
    }
    if (!card) {
        reject(result, QStringLiteral("No card record to issue"));
        return result;
    }

    if (m_operation == Preparing) {
        logInfo() << "Preparation running. Issuing when it is done.";
        const Deferred<Result> running = m_runningPreparation;
        // Claimed at once, so m_operation reads Issuing while the preparation is still running,
        // and the preparation's release no longer matches the newer id.
        claim(result, Issuing);
        const auto issue = [this, result, card, collectTimeoutSec] { runIssue(result, card, collectTimeoutSec); };
        // The issue runs after the preparation however it ends; runIssue() then checks the state
        // and the current card for itself.
        running.doneZero(issue).failZero(issue);
        return result;
    }

    claim(result, Issuing);
    runIssue(result, card, collectTimeoutSec);
    return result;
}

void CardIssuer::runIssue(const Deferred<Result>& result, const Card::Ptr& card, int collectTimeoutSec)
{
    // Nothing is moved while a device fault or too many failures stop the gate.
    if (m_state == Error) {
        reject(result, m_reason);
        return;
    }

    // A tracked card, such as one left by the joined preparation, is written straight away;
    // otherwise preparation() runs first without a new claim, since the issue already holds the
    // issuer.
    if (m_card) {
        logInfo() << "Card present. Issuing.";
        forward(createAndEject(card, collectTimeoutSec), result);
        return;
    }

    logWarning() << "WARN: Card not present. Preparing.";
    preparation()
        .fail([result](const Result& r) { result.reject(r); })
        .done([this, result, card, collectTimeoutSec](const Result&) {
            forward(createAndEject(card, collectTimeoutSec), result);
        });
}

} // namespace manager
