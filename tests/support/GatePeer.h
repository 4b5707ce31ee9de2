#pragma once

#include "Card.h"
#include "ServicePeer.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QStringList>

#include <functional>

// Plays the reader and the dispenser services of one gate over a test peer:
// a card stack, the reader position, the mouth, the reader's field and the
// chips of the cards, with the status and event messages the real services
// send. Every operation it is asked for, and every event it sends, is
// recorded in steps; the records written onto the chips stay readable.
//
// Behaviours that real services show and the tests switch on:
// - order: ReportsFirst sends the state report, the answer, and a moment
//   later the events that take time (a tag entering the field); AnswerFirst
//   sends the answer before everything else; EventsFirst sends the report
//   and every event before the answer;
// - removalBeforeEjectAnswer: the driver takes the card as it shows, before
//   the dispenser answers the eject;
// - jamAt: the dispenser jams when that operation (of either device) is
//   asked; a dispenser operation then fails;
// - a fault replaces the answer to the n-th call of one operation (Silence:
//   no answer and nothing done; NoCard: the enable works but no tag shows);
// - answerDelay: an answer comes late;
// - removalReportDelay: the state report that follows a card's removal comes
//   that many milliseconds after the removal event.
//
//     GatePeer devices(peer, "quvo/rfid", "quvo/dispenser");
//     devices.order = GatePeer::AnswerFirst;
//     devices.fault("issue", 1, R"({"completed": false, "error": {"code": 3, "description": "Stack empty"}})");
//     QVERIFY(devices.start());
//     devices.reportStatus();
class GatePeer : public QObject {
public:
    static constexpr char NoCard[] = "nocard";
    static constexpr char Silence[] = "silence";

    enum Order { ReportsFirst, AnswerFirst, EventsFirst };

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
    // The dispenser stops working, or works again.
    void setActive(bool active);

    // A card already at the reader position, found by the reader.
    void placeCardOnReader();
    // The driver takes the card waiting in the mouth.
    void takeCard();

    // The record last written onto a card's chip; empty when none was.
    QJsonObject chip(const QString& uid) const { return m_chips.value(uid); }

    Order order = ReportsFirst;
    bool removalBeforeEjectAnswer = false;
    QString jamAt;
    bool driverTakesCard = true;
    QMap<QString, int> answerDelay;
    int removalReportDelay = 0;

    QStringList steps;
    QStringList cardsWithDriver;
    QStringList cardsDisposed;
    QElapsedTimer clock;
    QMap<QString, qint64> answeredAt;

private:
    // What an operation reports besides its answer: at once, and what takes
    // a moment on a real device.
    struct Reports {
        std::function<void()> now = [] {};
        std::function<void()> later = [] {};
    };

    bool serve(const QString& base, const QString& op);
    void onRequest(const QString& base, const QString& op, const QString& id, const QByteArray& request);
    // The answer, or an empty one when the operation goes ahead.
    QByteArray faultFor(const QString& op);
    void settle(const QString& topic, const QString& op, const QByteArray& answer, const Reports& reports);
    QByteArray onReader(const QString& op, const QJsonObject& request, bool tagShows, Reports& reports);
    QByteArray onDispenser(const QString& op, Reports& reports);
    void leaveReaderField();
    void publishCardFound();
    void publishReaderStatus(int state = -1);
    void publishDispenserStatus();
    void publish(const QString& topic, const QByteArray& payload);
    QJsonObject cardObject() const;
    QString nextUid() { return QStringLiteral("04%1").arg(++m_cards, 6, 10, QLatin1Char('0')); }

    ServicePeer& m_peer;
    QString m_reader;
    QString m_dispenser;
    QMap<QPair<QString, int>, QByteArray> m_faults;
    QMap<QString, QByteArray> m_alwaysFaults;
    QMap<QString, int> m_calls;
    QMap<QString, QJsonObject> m_chips;
    bool m_active = true;
    bool m_cardAtReader = false;
    bool m_cardInMouth = false;
    bool m_fieldOn = false;
    bool m_tagInField = false;
    bool m_jammed = false;
    QString m_cardUid;
    int m_cards = 0;
};
