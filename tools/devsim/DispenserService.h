#pragma once

#include "FaultPlan.h"
#include "SimulatedService.h"

#include <QTimer>

// The card dispenser of the entry gate: a stack of blank cards, a transport
// that moves one card onto the RFID reader position, out to the mouth, back
// in, or into the bin, and a driver who takes a card from the mouth.
// Positions hold at most one card each; every refused operation leaves the
// cards where they were.
class DispenserService : public SimulatedService {
    Q_OBJECT
public:
    enum ErrorCode {
        NotActive = 1,
        Jammed = 2,
        StackEmpty = 3,
        ReaderOccupied = 4,
        NoCardAtReader = 5,
        MouthOccupied = 6,
        NoCardInMouth = 7,
        Busy = 8,
        SimulatedFailure = 9,
    };
    // Chip type code of the blank cards in the stack.
    static constexpr int CardType = 4;

    DispenserService(ServiceLink& link, const QString& base, int capacity, int count,
                     QObject* parent = nullptr);

    void setMotionMs(int msec) { m_motionMs = msec; }
    void setTakeDelayMs(int msec) { m_takeDelayMs = msec; }

    int capacity() const { return m_capacity; }
    int cardsInStack() const { return m_stack; }
    int cardsInBin() const { return m_bin; }
    QString cardAtReader() const { return m_atReader; }
    QString cardInMouth() const { return m_inMouth; }
    bool isActive() const { return m_active; }
    bool isJammed() const { return m_jammed; }
    bool isBusy() const { return !m_pendingOperation.isEmpty(); }
    bool driverTakesCards() const { return m_driverTakes; }
    FaultPlan& faults() { return m_faults; }

    void setActive(bool active);
    void setJammed(bool jammed);
    void jamNextMotion() { m_jamNext = true; }
    // count < 0 fills the stack to capacity.
    void refill(int count);
    void setDriverTakesCards(bool takes);
    // The driver takes the card from the mouth now; false without one.
    bool takeCard();
    // Someone pushes a card into the mouth; false while the mouth holds one.
    bool insertCard(const QString& uid);

    void subscribe() override;
    void publishState() override;
    QList<ConsoleCommand> commands() override;
    QString summary() const override;

protected:
    bool handleMessage(const QString& topic, const QByteArray& payload) override;
    bool reportsLiveness() const override { return true; }

signals:
    void cardArrivedAtReader(const QString& uid, int type);
    void cardLeftReader(const QString& uid);

private:
    struct Refusal {
        int code = 0;
        QString description;
    };
    void startOperation(const QString& operation, const QString& id);
    Refusal check(const QString& operation) const;
    void finishMotion();
    void completeMotion(const QString& operation);
    void refuse(const QString& operation, const QString& id, const Refusal& refusal);
    void publishStatus();
    void publishEvent(const QString& suffix);
    void onDriverTakes();
    QString nextUid();

    FaultPlan m_faults;
    int m_capacity;
    int m_stack;
    int m_bin = 0;
    QString m_atReader;
    QString m_inMouth;
    bool m_active = true;
    bool m_jammed = false;
    bool m_jamNext = false;
    bool m_acceptEnabled = false;
    bool m_driverTakes = true;
    int m_motionMs = 400;
    int m_takeDelayMs = 3000;
    qulonglong m_serial = 0x5E0000000001ULL;
    QString m_pendingOperation;
    QString m_pendingId;  // empty for a motion nobody asked for (an inserted card)
    QJsonObject m_led;
    QTimer m_motion;
    QTimer m_driver;
};
