/*
 * Plays a card reader and a dispenser over a ServicePeer. start() registers a handler for each
 * operation; every request goes to onRequest, which records the step and takes a scripted fault or
 * an answer computed by onReader or onDispenser. settle() then publishes the answer and the
 * resulting status events in the chosen order, now or after a delay. The device state (field on,
 * tag in field, card at reader or in mouth, jammed, active, stored chip data) is shared by all
 * handlers and by the calls a test makes to place, take or jam cards.
 */
#include "GatePeer.h"

#include "NOVKv1Card.h"
#include "RFID.h"

#include <QJsonDocument>
#include <QTimer>

namespace {

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray refused(const QString& what)
{
    // A refusal has "completed" false and an error object holding only "what".
    return compact({ { "completed", false }, { "error", QJsonObject { { "what", what } } } });
}

const QByteArray Done = R"({"completed": true})";
const QByteArray Jammed = R"({"completed": false, "error": {"code": 9, "description": "Jammed"}})";

} // namespace

GatePeer::GatePeer(ServicePeer& peer, const QString& reader, const QString& dispenser)
    : m_peer(peer)
    , m_reader(reader)
    , m_dispenser(dispenser)
{
}

// A fresh card record: customs id 1, status "active" and the usage counter raised by 1.
Card::Ptr GatePeer::newRecord()
{
    auto card = NOVKv1Card::Ptr::create();
    card->setCustomsId(1);
    card->setStatus("active");
    card->incrUsageCounter(1);
    return card;
}

bool GatePeer::serve(const QString& base, const QString& op)
{
    // The handler returns silence so that the peer sends nothing itself; onRequest publishes to
    // base/op/response/id when the scripted behaviour allows.
    return m_peer.serve(base + "/" + op, [this, base, op](const QString& id, const QByteArray& request) {
        onRequest(base, op, id, request);
        // Answered by onRequest, in the order the behaviour asks for.
        return ServicePeer::Reply::silence();
    });
}

bool GatePeer::start()
{
    // Registration stops at the first operation that cannot be served and returns false.
    for (const QString op : { "enable", "disable", "card/create", "card/write" }) {
        if (!serve(m_reader, op))
            return false;
    }
    for (const QString op : { "issue", "accept", "eject", "dispose" }) {
        if (!serve(m_dispenser, op))
            return false;
    }
    return true;
}

void GatePeer::reportStatus()
{
    publishReaderStatus();
    publishDispenserStatus();
}

void GatePeer::setJammed(bool jammed)
{
    m_jammed = jammed;
    publishDispenserStatus();
}

void GatePeer::setActive(bool active)
{
    m_active = active;
    publishDispenserStatus();
}

void GatePeer::placeCardOnReader()
{
    // The card arrives with a new uid, and with the field and tag both on, so it is reported as
    // found without any enable request; the dispenser status is published before the card-found
    // event.
    m_cardAtReader = true;
    m_cardUid = nextUid();
    m_fieldOn = true;
    m_tagInField = true;
    publishDispenserStatus();
    publishCardFound();
}

QByteArray GatePeer::faultFor(const QString& op)
{
    // Calls are counted per operation, starting at 1. A fault set for every call wins over one set
    // for a single call. For example, with m_faults holding ("issue", 2), only the second issue
    // gets the fault. A null result means no fault.
    const int call = ++m_calls[op];
    const QByteArray always = m_alwaysFaults.value(op);
    return always.isNull() ? m_faults.value({ op, call }) : always;
}

void GatePeer::onRequest(const QString& base, const QString& op, const QString& id, const QByteArray& request)
{
    steps << op;
    const QByteArray fault = faultFor(op);
    // A silenced request still counts as a call and as a step, but nothing at all is published.
    if (fault == Silence)
        return;

    // jamAt jams the dispenser once and is then cleared, but m_jammed stays set. Later dispenser
    // operations then answer Jammed through onDispenser. A reader operation named there still gets
    // its normal answer.
    const bool jam = op == jamAt;
    if (jam) {
        m_jammed = true;
        jamAt.clear();
    }
    const bool reader = base == m_reader;
    Reports reports;
    QByteArray answer;
    // NoCard is not sent as an answer. It lets the reader operation run with tagShows false, so
    // enable turns the field on but finds no card.
    if (!fault.isNull() && fault != NoCard) {
        answer = fault;
    } else if (jam && !reader) {
        answer = Jammed;
    } else if (reader) {
        answer = onReader(op, QJsonDocument::fromJson(request).object(), fault != NoCard, reports);
    } else {
        answer = onDispenser(op, reports);
    }
    // On a jam, a dispenser status showing isJammed is published after the operation's own
    // immediate reports.
    if (jam) {
        const auto before = reports.now;
        reports.now = [this, before] {
            before();
            publishDispenserStatus();
        };
    }
    settle(base + "/" + op + "/response/" + id, op, answer, reports);
}

void GatePeer::settle(const QString& topic, const QString& op, const QByteArray& answer, const Reports& reports)
{
    // answeredAt holds milliseconds since clock was started, or 0 when it was never started.
    const auto sendAnswer = [this, topic, op, answer] {
        publish(topic, answer);
        answeredAt[op] = clock.isValid() ? clock.elapsed() : 0;
    };
    const auto run = [this, sendAnswer, reports] {
        // ReportsFirst publishes the immediate reports, then the answer, then the later reports 5
        // ms afterwards. AnswerFirst sends the answer before both kinds of report. EventsFirst
        // sends both kinds of report before the answer.
        switch (order) {
        case ReportsFirst:
            reports.now();
            sendAnswer();
            QTimer::singleShot(5, this, reports.later);
            break;
        case AnswerFirst:
            sendAnswer();
            reports.now();
            reports.later();
            break;
        case EventsFirst:
            reports.now();
            reports.later();
            sendAnswer();
            break;
        }
    };
    // An operation with no delay set gets 0 and runs at once in the chosen order. With a delay,
    // the order is ignored: the immediate reports go out now, and the answer and later reports
    // follow after the delay.
    const int delay = answerDelay.value(op);
    if (delay <= 0) {
        run();
        return;
    }
    // A late answer: the device reports at once all the same.
    reports.now();
    QTimer::singleShot(delay, this, [sendAnswer, reports] {
        sendAnswer();
        reports.later();
    });
}

QByteArray GatePeer::onReader(const QString& op, const QJsonObject& request, bool tagShows, Reports& reports)
{
    // enable reports Searching at once. The card-found event is only a later report, and only when
    // a card sits at the reader and no NoCard fault hides it.
    if (op == "enable") {
        m_fieldOn = true;
        reports.now = [this] { publishReaderStatus(manager::RFID::Searching); };
        if (m_cardAtReader && tagShows) {
            m_tagInField = true;
            reports.later = [this] { publishCardFound(); };
        }
        return Done;
    }
    if (op == "disable") {
        m_fieldOn = false;
        m_tagInField = false;
        reports.now = [this] { publishReaderStatus(); };
        return Done;
    }
    // card/create and card/write are refused unless the field is on and a tag is in it.
    if (!m_fieldOn || !m_tagInField)
        return refused("No card in the field");
    if (op == "card/create") {
        // Creating gives the current uid empty chip data, replacing any data it had.
        m_chips[m_cardUid] = QJsonObject();
        return compact({ { "completed", true }, { "data", cardObject() } });
    }
    // card/write: only onto the chip in the field
    if (request.value("uid").toString() != m_cardUid)
        return refused("No card " + request.value("uid").toString() + " in the field");
    m_chips[m_cardUid] = request.value("data").toObject();
    return compact({ { "completed", true }, { "data", cardObject() } });
}

QByteArray GatePeer::onDispenser(const QString& op, Reports& reports)
{
    // An inactive or jammed dispenser answers Jammed to every operation, and its state does not
    // change.
    if (!m_active || m_jammed)
        return Jammed;
    if (op == "issue") {
        // issue brings a card to the reader only if none is there, keeping the existing uid
        // otherwise. The tag only enters the field through a later enable.
        if (!m_cardAtReader) {
            m_cardAtReader = true;
            m_cardUid = nextUid();
        }
    } else if (op == "accept") {
        m_cardInMouth = false;
        m_cardAtReader = true;
    } else if (op == "eject") {
        m_cardAtReader = false;
        m_cardInMouth = true;
        // With removalBeforeEjectAnswer, the card leaves the field and is taken during the request
        // itself, before settle publishes the answer. With driverTakesCard, it is taken 30 ms
        // later.
        if (removalBeforeEjectAnswer) {
            // The card shows and is gone before the dispenser has answered.
            leaveReaderField();
            takeCard();
        } else if (driverTakesCard) {
            QTimer::singleShot(30, this, [this] { takeCard(); });
        }
        reports.now = [this] {
            leaveReaderField();
            publishDispenserStatus();
        };
        return Done;
    } else if (op == "dispose") {
        m_cardAtReader = false;
        // The card is recorded as disposed here; the disposed event and status follow as immediate
        // reports.
        cardsDisposed << m_cardUid;
        reports.now = [this] {
            leaveReaderField();
            publish(m_dispenser + "/card/disposed", "{}");
            publishDispenserStatus();
        };
        return Done;
    }
    reports.now = [this] { publishDispenserStatus(); };
    return Done;
}

void GatePeer::takeCard()
{
    // This does nothing unless a card is in the mouth, so a second take or a take after accept
    // publishes nothing.
    if (!m_cardInMouth)
        return;
    m_cardInMouth = false;
    cardsWithDriver << m_cardUid;
    steps << "card/removed";
    publish(m_dispenser + "/card/removed", "{}");
    // With removalReportDelay set, the removal event goes out at once and the status showing the
    // empty mouth follows after that many milliseconds.
    if (removalReportDelay > 0)
        QTimer::singleShot(removalReportDelay, this, [this] { publishDispenserStatus(); });
    else
        publishDispenserStatus();
}

void GatePeer::leaveReaderField()
{
    // This does nothing when no tag is in the field, so leaving twice publishes a single removal.
    if (!m_tagInField)
        return;
    m_tagInField = false;
    publish(m_reader + "/card/removed", "{}");
    publishReaderStatus();
}

void GatePeer::publishCardFound()
{
    // No event is published unless a tag is in the field, for example after a disable that came
    // first.
    if (!m_tagInField)
        return;
    steps << "card/found";
    publish(m_reader + "/card/found", compact({ { "uid", m_cardUid }, { "type", 4 } }));
    publishReaderStatus(manager::RFID::CardFound);
}

void GatePeer::publishReaderStatus(int state)
{
    // A negative state is derived from the device. With the field off the state is Idle; with a
    // tag in the field it is CardFound; otherwise it is Searching.
    if (state < 0)
        state = !m_fieldOn ? manager::RFID::Idle : m_tagInField ? manager::RFID::CardFound : manager::RFID::Searching;
    publish(m_reader + "/status", compact({ { "service", true }, { "device", QJsonObject { { "state", state } } } }));
}

void GatePeer::publishDispenserStatus()
{
    const QJsonObject device { { "active", m_active },
                               { "isJammed", m_jammed },
                               { "cardInMouth", m_cardInMouth },
                               { "cardInRfid", m_cardAtReader } };
    publish(m_dispenser + "/status", compact({ { "service", true }, { "device", device } }));
}

void GatePeer::publish(const QString& topic, const QByteArray& payload)
{
    m_peer.publish(topic, payload);
}

QJsonObject GatePeer::cardObject() const
{
    // The chip data is whatever was stored for the current uid, or an empty object if nothing was
    // stored.
    return { { "uid", m_cardUid }, { "type", 4 }, { "template", "NOVKv1" }, { "data", m_chips.value(m_cardUid) } };
}
