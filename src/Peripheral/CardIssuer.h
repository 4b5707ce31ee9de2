#pragma once

#include "Card.h"
#include "Deferred.h"
#include "Tag.h"

#include <QObject>
#include <QString>

namespace manager {

class Dispenser;
class RFID;

// Hands out cards at the entry gate over the dispenser and the reader: moves
// a blank card onto the reader, writes the record, ejects the card and waits
// for the driver to take it. Keeps a readiness state derived from both
// devices, disposes of cards that failed and stops after too many, takes back
// cards that were left in the mouth.
class CardIssuer : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString reason READ reason NOTIFY stateChanged)

public:
    enum State {
        Init = 0,
        Busy = 1,
        Ready = 2,
        Error = 3,
    };
    Q_ENUM(State)

    struct Result {
        Tag::Ptr card;
        QString error;
    };

    // Failed cards in a row after which issuing stops.
    static constexpr int MaxFailures = 4;

    CardIssuer(RFID& rfid, Dispenser& dispenser, QObject* parent = nullptr);

    State state() const { return m_state; }
    QString reason() const { return m_reason; }
    // The card the issuer is handling: found, read or written, and not yet
    // taken by the driver or disposed of (a card taken back stays).
    Tag::Ptr currCard() const { return m_card; }
    int failCount() const { return m_failCount; }
    // A driver's issue is running (or waits for the preparation it joined).
    bool issuing() const { return m_operation == Issuing; }

    static QString stateToStr(State state);

    // How long the reader looks for the card: after moving it on (3000 ms)
    // and before writing it (5000 ms).
    void setFindTimeout(int msec) { m_findTimeout = msec; }
    void setSearchTimeout(int msec) { m_searchTimeout = msec; }

    // Writes card onto the card on the reader (bringing one there first when
    // there is none) and waits collectTimeoutSec for the driver to take it.
    // While a preparation runs, the issue waits for it and uses its card.
    Deferred<Result> issueCard(const Card::Ptr& card, int collectTimeoutSec);
    // Brings a blank card onto the reader and reads its uid. A call while a
    // preparation runs shares its outcome.
    Deferred<Result> prepareCard();

    Deferred<Result> moveCardOnRfid();
    Deferred<Result> readCardUid();
    Deferred<Result> createCard(const Card::Ptr& card);
    Deferred<Result> eject();
    Deferred<Result> waitCollect(int seconds);
    Deferred<Result> retract();
    Deferred<Result> dispose();
    Deferred<Result> createAndEject(const Card::Ptr& card, int collectTimeoutSec);

public slots:
    // The maintenance way out of "Too many failures": the count starts again.
    void reset();

signals:
    void stateChanged();
    void cardDisposed(Tag::Ptr card);
    void cardCollected(Tag::Ptr card);

private slots:
    void checkState();
    void onCardFound(const Tag::Ptr& tag);
    void onCardRemoved();
    void onCardDisposed();

private:
    enum Operation { NoOperation, Preparing, Issuing };

    void setState(State state, const QString& reason);
    void setCurrCard(const Tag::Ptr& card);
    void incrFailCount();
    void resetFailCount();
    // Both devices report that they work (whatever the fail counter says).
    bool devicesHealthy() const;
    // After too many failures, devices that come back healthy earn one
    // preparation; its success ends the failure state.
    void recover();

    Deferred<Result> preparation();
    void runIssue(const Deferred<Result>& result, const Card::Ptr& card, int collectTimeoutSec);
    // The create and write stages of createCard(), once the card is in the field.
    void writeFoundCard(const Deferred<Result>& result, const Card::Ptr& card);
    // Ejects the written card and settles result as collected as soon as the
    // driver takes it, even before the dispenser answers the eject.
    void ejectUntilCollected(const Deferred<Result>& result, int collectTimeoutSec);
    // Runs next with the device's result when step succeeds; otherwise
    // rejects result with failure followed by the device's text.
    template <typename DeviceResult, typename Next>
    void after(const Deferred<DeviceResult>& step, const Deferred<Result>& result, const QString& failure, Next next);
    // Rejects result (failure followed by the reason) instead of sending a
    // movement request to a dispenser that is jammed or not working.
    bool dispenserRefuses(const Deferred<Result>& result, const QString& failure);
    // Runs the final reader disable of a read or a write; the card is already
    // found or written, so a refusal only warrants a warning.
    void disableReaderThenResolve(const Deferred<Result>& result, const Tag::Ptr& card);
    // Marks the issuer busy with operation until result settles.
    void claim(const Deferred<Result>& result, Operation operation);
    // The driver's removal of the card, watched from the eject request on.
    Deferred<Result> watchRemoval();
    void stopWatchingRemoval() { m_removalWatched = false; }

    void reject(const Deferred<Result>& result, const QString& message);
    static void resolve(const Deferred<Result>& result, const Tag::Ptr& card);

    RFID& m_rfid;
    Dispenser& m_dispenser;
    State m_state = Init;
    QString m_reason;
    Tag::Ptr m_card;
    int m_failCount = 0;
    Operation m_operation = NoOperation;
    int m_operationId = 0;
    Deferred<Result> m_runningPreparation;
    Deferred<Result> m_removal;
    bool m_removalWatched = false;
    bool m_devicesWereHealthy = false;
    bool m_recoveryAllowed = false;
    int m_findTimeout = 3000;
    int m_searchTimeout = 5000;
};

} // namespace manager

Q_DECLARE_METATYPE(manager::CardIssuer::Result)
