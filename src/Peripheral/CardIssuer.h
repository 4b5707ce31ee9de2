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
    Tag::Ptr currCard() const { return m_card; }
    int failCount() const { return m_failCount; }

    static QString stateToStr(State state);

    // How long the reader looks for the card: after moving it on (3000 ms)
    // and before writing it (5000 ms).
    void setFindTimeout(int msec) { m_findTimeout = msec; }
    void setSearchTimeout(int msec) { m_searchTimeout = msec; }

    // Writes card onto the card on the reader (bringing one there first when
    // there is none) and waits collectTimeoutSec for the driver to take it.
    Deferred<Result> issueCard(const Card::Ptr& card, int collectTimeoutSec);
    // Brings a blank card onto the reader and reads its uid.
    Deferred<Result> prepareCard();

    Deferred<Result> moveCardOnRfid();
    Deferred<Result> readCardUid();
    Deferred<Result> createCard(const Card::Ptr& card);
    Deferred<Result> eject();
    Deferred<Result> waitCollect(int seconds);
    Deferred<Result> retract();
    Deferred<Result> dispose();
    Deferred<Result> createAndEject(const Card::Ptr& card, int collectTimeoutSec);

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
    void setState(State state, const QString& reason);
    void setCurrCard(const Tag::Ptr& card);
    void incrFailCount();
    void resetFailCount();

    Deferred<Result> preparation();
    // The create and write stages of createCard(), once the card is in the field.
    void writeFoundCard(const Deferred<Result>& result, const Card::Ptr& card);
    // Runs next with the device's result when step succeeds; otherwise
    // rejects result with failure followed by the device's text.
    template <typename DeviceResult, typename Next>
    void after(const Deferred<DeviceResult>& step, const Deferred<Result>& result, const QString& failure, Next next);
    // Runs the final reader disable of a read or a write; the card is already
    // found or written, so a refusal only warrants a warning.
    void disableReaderThenResolve(const Deferred<Result>& result, const Tag::Ptr& card);
    // Refuses a composite operation while another one drives the devices;
    // otherwise marks the issuer busy until result settles.
    bool claim(const Deferred<Result>& result);

    void reject(const Deferred<Result>& result, const QString& message);
    static void resolve(const Deferred<Result>& result, const Tag::Ptr& card);

    RFID& m_rfid;
    Dispenser& m_dispenser;
    State m_state = Init;
    QString m_reason;
    Tag::Ptr m_card;
    int m_failCount = 0;
    bool m_running = false;
    int m_findTimeout = 3000;
    int m_searchTimeout = 5000;
};

} // namespace manager

Q_DECLARE_METATYPE(manager::CardIssuer::Result)
