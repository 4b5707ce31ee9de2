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

} // namespace

GatePeer::GatePeer(ServicePeer& peer, const QString& reader, const QString& dispenser)
    : m_peer(peer)
    , m_reader(reader)
    , m_dispenser(dispenser)
{
}

Card::Ptr GatePeer::newRecord()
{
    auto card = NOVKv1Card::Ptr::create();
    card->setCustomsId(1);
    card->setStatus("active");
    card->incrUsageCounter(1);
    return card;
}

bool GatePeer::start()
{
    for (const QString op : { "enable", "disable", "card/create", "card/write" }) {
        if (!m_peer.serve(m_reader + "/" + op, [this, op](const QString&, const QByteArray&) { return onReader(op); }))
            return false;
    }
    for (const QString op : { "issue", "accept", "eject", "dispose" }) {
        if (!m_peer.serve(m_dispenser + "/" + op, [this, op](const QString&, const QByteArray&) { return onDispenser(op); }))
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

void GatePeer::placeCardOnReader()
{
    m_cardAtReader = true;
    m_cardUid = nextUid();
    m_fieldOn = true;
    publishDispenserStatus();
    publishReaderStatus();
    publishCardFound();
}

ServicePeer::Reply GatePeer::faultFor(const QString& op, bool& faulted)
{
    const int call = ++m_calls[op];
    faulted = true;
    QByteArray answer = m_alwaysFaults.value(op);
    if (answer.isNull())
        answer = m_faults.value({ op, call });
    if (answer == Silence)
        return ServicePeer::Reply::silence();
    if (!answer.isNull() && answer != NoCard)
        return ServicePeer::Reply::answer(answer);
    faulted = false;
    return {};
}

ServicePeer::Reply GatePeer::onReader(const QString& op)
{
    steps << op;
    bool faulted = false;
    const ServicePeer::Reply fault = faultFor(op, faulted);
    if (faulted)
        return fault;

    const QByteArray done = R"({"completed": true})";
    if (op == "enable") {
        m_fieldOn = true;
        publishReaderStatus(manager::RFID::Searching);
        if (m_cardAtReader && m_faults.value({ op, m_calls[op] }) != NoCard)
            QTimer::singleShot(5, this, [this] { publishCardFound(); });
        return ServicePeer::Reply::answer(done);
    }
    if (op == "disable") {
        m_fieldOn = false;
        publishReaderStatus();
        return ServicePeer::Reply::answer(done);
    }
    // create and write answer with the card in the field
    return ServicePeer::Reply::answer(compact({ { "completed", true }, { "data", cardObject() } }));
}

ServicePeer::Reply GatePeer::onDispenser(const QString& op)
{
    steps << op;
    bool faulted = false;
    const ServicePeer::Reply fault = faultFor(op, faulted);
    if (faulted)
        return fault;

    if (op == "issue") {
        m_cardAtReader = true;
        m_cardUid = nextUid();
    } else if (op == "accept") {
        m_cardInMouth = false;
        m_cardAtReader = true;
    } else if (op == "eject") {
        m_cardAtReader = false;
        m_cardInMouth = true;
        leaveReaderField();
        if (driverTakesCard)
            QTimer::singleShot(30, this, [this] { takeCard(); });
    } else if (op == "dispose") {
        m_cardAtReader = false;
        leaveReaderField();
        m_peer.publish(m_dispenser + "/card/disposed", "{}");
    }
    publishDispenserStatus();
    if (op == "accept") {
        QTimer::singleShot(acceptDelay, this, [this] { acceptAnsweredAt = clock.elapsed(); });
        return ServicePeer::Reply::answer(R"({"completed": true})", acceptDelay);
    }
    return ServicePeer::Reply::answer(R"({"completed": true})");
}

void GatePeer::takeCard()
{
    m_cardInMouth = false;
    steps << "card/removed";
    m_peer.publish(m_dispenser + "/card/removed", "{}");
    publishDispenserStatus();
}

void GatePeer::leaveReaderField()
{
    if (m_fieldOn) {
        m_peer.publish(m_reader + "/card/removed", "{}");
        publishReaderStatus();
    }
}

void GatePeer::publishCardFound()
{
    steps << "card/found";
    m_peer.publish(m_reader + "/card/found", compact({ { "uid", m_cardUid }, { "type", 4 } }));
    publishReaderStatus(manager::RFID::CardFound);
}

void GatePeer::publishReaderStatus(int state)
{
    if (state < 0)
        state = m_fieldOn ? manager::RFID::Searching : manager::RFID::Idle;
    m_peer.publish(m_reader + "/status", compact({ { "service", true }, { "device", QJsonObject { { "state", state } } } }));
}

void GatePeer::publishDispenserStatus()
{
    const QJsonObject device { { "active", true },
                               { "isJammed", m_jammed },
                               { "cardInMouth", m_cardInMouth },
                               { "cardInRfid", m_cardAtReader } };
    m_peer.publish(m_dispenser + "/status", compact({ { "service", true }, { "device", device } }));
}

QJsonObject GatePeer::cardObject() const
{
    return { { "uid", m_cardUid }, { "type", 4 }, { "template", "NOVKv1" }, { "data", newRecord()->data() } };
}
