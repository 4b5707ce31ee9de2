#pragma once

#include "Card.h"
#include "ServicePeer.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QStringList>

// Plays the reader and the dispenser services of one gate over a test peer:
// a card stack, the reader position, the mouth and the reader's field, with
// the status and event messages the real services send. Every operation it
// is asked for, and every event it sends, is recorded in steps. A fault
// replaces the answer to the n-th call of one operation.
//
//     GatePeer devices(peer, "quvo/rfid", "quvo/dispenser");
//     devices.fault("issue", 1, R"({"completed": false, "error": {"code": 3, "description": "Stack empty"}})");
//     QVERIFY(devices.start());
//     devices.reportStatus();
class GatePeer : public QObject {
public:
    static constexpr char NoCard[] = "nocard"; // enable works, but no tag shows up
    static constexpr char Silence[] = "silence";

    GatePeer(ServicePeer& peer, const QString& reader, const QString& dispenser);

    // The card record an entry gate writes.
    static Card::Ptr newRecord();

    // Serves the operations of both devices.
    bool start();
    void reportStatus();

    void fault(const QString& op, int call, const QByteArray& answer) { m_faults[{ op, call }] = answer; }
    void faultAlways(const QString& op, const QByteArray& answer) { m_alwaysFaults[op] = answer; }
    // The fault is mended (a stack refilled, say): the operation works again.
    void clearFaults(const QString& op) { m_alwaysFaults.remove(op); }
    // The dispenser reports a jam (or its end) on its status.
    void setJammed(bool jammed);

    // A card already at the reader position, found by the reader.
    void placeCardOnReader();

    QStringList steps;
    bool driverTakesCard = true;
    int acceptDelay = 0;
    QElapsedTimer clock;
    qint64 acceptAnsweredAt = -1;

private:
    ServicePeer::Reply faultFor(const QString& op, bool& faulted);
    ServicePeer::Reply onReader(const QString& op);
    ServicePeer::Reply onDispenser(const QString& op);
    void takeCard();
    void leaveReaderField();
    void publishCardFound();
    void publishReaderStatus(int state = -1);
    void publishDispenserStatus();
    QJsonObject cardObject() const;
    QString nextUid() { return QStringLiteral("04%1").arg(++m_cards, 6, 10, QLatin1Char('0')); }

    ServicePeer& m_peer;
    QString m_reader;
    QString m_dispenser;
    QMap<QPair<QString, int>, QByteArray> m_faults;
    QMap<QString, QByteArray> m_alwaysFaults;
    QMap<QString, int> m_calls;
    bool m_cardAtReader = false;
    bool m_cardInMouth = false;
    bool m_fieldOn = false;
    bool m_jammed = false;
    QString m_cardUid;
    int m_cards = 0;
};
