/*
 * Simulates a card dispenser with four card places: a counted stack, one card at the reader, one
 * card in the mouth and a counted bin. Requests arrive as /<operation>/request/<id>. The fault
 * plan may leave a request unanswered or fail it, check refuses what the state does not allow, the
 * two accept switches answer at once, and card movements are parked as the pending operation until
 * the single-shot motion timer calls finishMotion. That either jams the transport or lets
 * completeMotion move the card, emit the reader signals and publish status and events, and a
 * second timer lets a simulated driver take ejected cards.
 */
#include "DispenserService.h"

#include "CommandConsole.h"

#include <QDebug>
#include <QJsonDocument>

#include <cmath>

namespace {
// Each operation is also the topic segment of its requests, so "accept/enable" is requested on
// /accept/enable/request/<id>.
const QStringList Operations = {"issue", "eject", "accept", "dispose", "collect",
                                "accept/enable", "accept/disable"};
// Operations that move a card and take the transport's time.
const QStringList Motions = {"issue", "eject", "accept", "dispose", "collect"};
}

DispenserService::DispenserService(ServiceLink& link, const QString& base, int capacity,
                                   int count, QObject* parent)
    : SimulatedService(link, "Dispenser", base, parent),
      m_faults(Operations),
      m_capacity(std::max(capacity, 0)),
      m_stack(std::clamp(count, 0, m_capacity))
{
    m_motion.setSingleShot(true);
    connect(&m_motion, &QTimer::timeout, this, &DispenserService::finishMotion);
    m_driver.setSingleShot(true);
    connect(&m_driver, &QTimer::timeout, this, &DispenserService::onDriverTakes);
}

void DispenserService::subscribe()
{
    listen("/info/get");
    listen("/status/get");
    listen("/led/set");
    // One request subscription per operation; the last level carries the request id.
    for (const QString& op : Operations)
        listen("/" + op + "/request/+");
}

void DispenserService::publishState()
{
    publishJson("/info",
                QJsonObject{{"device", QJsonObject{{"firmware", "1.7.2"},
                                                   {"manufacturer", "Simulated Devices"},
                                                   {"model", "SIM-CD50"}}},
                            {"service", QJsonObject{{"version", "1.3.0"}}}},
                true);
    publishStatus();
}

void DispenserService::publishStatus()
{
    // The card flags are derived from whether the reader and mouth uids are empty, not kept
    // separately.
    const QJsonObject device{
        {"active", m_active},
        {"isJammed", m_jammed},
        {"cardInMouth", !m_inMouth.isEmpty()},
        {"cardInRfid", !m_atReader.isEmpty()},
        {"acceptEnabled", m_acceptEnabled},
        {"cardsInStack", m_stack},
        {"stackCapacity", m_capacity},
        {"stackEmpty", m_stack == 0},
        {"cardsInBin", m_bin},
    };
    publishJson("/status", QJsonObject{{"service", true}, {"device", device}}, true);
}

void DispenserService::publishEvent(const QString& suffix)
{
    // Events carry an empty object: some listeners drop a zero-length body.
    publishJson(suffix, QJsonObject(), false);
}

bool DispenserService::handleMessage(const QString& topic, const QByteArray& payload)
{
    if (!topic.startsWith(base() + "/"))
        return false;

    // Both queries republish info and status together.
    if (topic == base() + "/info/get" || topic == base() + "/status/get") {
        publishState();
        return true;
    }
    if (topic == base() + "/led/set") {
        QJsonObject led;
        // An unparsable LED payload keeps the previous setting but still counts as handled.
        if (parseObject(topic, payload, &led)) {
            m_led = led;
            qInfo().noquote().nospace() << tag() << "LED set : "
                                        << QJsonDocument(led).toJson(QJsonDocument::Compact);
        }
        return true;
    }
    for (const QString& op : Operations) {
        QString id;
        // The first operation whose request pattern matches wins, in the order of Operations.
        if (isRequest(topic, "/" + op, &id)) {
            startOperation(op, id);
            return true;
        }
    }
    return false;
}

DispenserService::Refusal DispenserService::check(const QString& operation) const
{
    // The order of the tests decides which refusal is reported: inactivity first, then jam and
    // busy, then the operation's own places; e.g. an issue with an empty stack and an occupied
    // reader is refused as StackEmpty.
    if (!m_active)
        return {NotActive, "Dispenser is not active"};
    // The accept switches need only an active dispenser, so they pass even while jammed or busy.
    if (operation == "accept/enable" || operation == "accept/disable")
        return {};
    if (m_jammed)
        return {Jammed, "Transport is jammed"};
    if (isBusy())
        return {Busy, "Dispenser is busy"};
    if (operation == "issue") {
        if (m_stack == 0)
            return {StackEmpty, "Card stack is empty"};
        if (!m_atReader.isEmpty())
            return {ReaderOccupied, "A card is already at the reader"};
    } else if (operation == "eject") {
        if (m_atReader.isEmpty())
            return {NoCardAtReader, "No card at the reader"};
        if (!m_inMouth.isEmpty())
            return {MouthOccupied, "A card is already in the mouth"};
    } else if (operation == "accept") {
        if (m_inMouth.isEmpty())
            return {NoCardInMouth, "No card in the mouth"};
        if (!m_atReader.isEmpty())
            return {ReaderOccupied, "A card is already at the reader"};
    } else if (operation == "dispose") {
        if (m_atReader.isEmpty())
            return {NoCardAtReader, "No card at the reader"};
    } else if (operation == "collect") {
        if (m_inMouth.isEmpty())
            return {NoCardInMouth, "No card in the mouth"};
    }
    return {};
}

void DispenserService::startOperation(const QString& operation, const QString& id)
{
    qInfo().noquote().nospace() << tag() << "Request " << operation << " (id " << id << ")";
    // The fault plan is consulted before the state check, so a planned silence or failure happens
    // even when the operation would be allowed.
    switch (m_faults.take(operation)) {
    case FaultPlan::Fault::Silent:
        qInfo().noquote().nospace() << tag() << "Leaving " << operation << " unanswered";
        return;
    case FaultPlan::Fault::Fail:
        refuse(operation, id, {SimulatedFailure, "Simulated " + operation + " failure"});
        return;
    case FaultPlan::Fault::None:
        break;
    }

    const Refusal refusal = check(operation);
    // check returns {} for an allowed operation, which this test reads as code 0.
    if (refusal.code != 0) {
        refuse(operation, id, refusal);
        return;
    }
    if (!Motions.contains(operation)) {
        // accept/disable sets this false, and either switch takes effect without any motion delay.
        m_acceptEnabled = operation == "accept/enable";
        publishStatus();
        respond("/" + operation, id, QJsonObject{{"completed", true}});
        return;
    }
    m_pendingOperation = operation;
    m_pendingId = id;
    // The request id is kept until the timer fires, so finishMotion can answer the right request.
    m_motion.start(m_motionMs);
}

void DispenserService::refuse(const QString& operation, const QString& id, const Refusal& refusal)
{
    qWarning().noquote().nospace() << tag() << "WARN: " << operation << " refused ("
                                   << refusal.code << ") : " << refusal.description;
    respond("/" + operation, id,
            QJsonObject{{"completed", false},
                        {"error", QJsonObject{{"code", refusal.code},
                                              {"description", refusal.description}}}});
}

void DispenserService::finishMotion()
{
    const QString operation = m_pendingOperation;
    const QString id = m_pendingId;
    // Clearing the pending fields before acting leaves the dispenser idle while respond and the
    // signals run; an empty operation means the timer fired with nothing pending.
    m_pendingOperation.clear();
    m_pendingId.clear();
    if (operation.isEmpty())
        return;

    // A planned jam is used up by the first movement that finishes: the card stays where it was,
    // and only requests with an id are answered.
    if (m_jamNext) {
        m_jamNext = false;
        m_jammed = true;
        qWarning().noquote().nospace() << tag() << "WARN: Transport jammed during " << operation;
        publishStatus();
        if (!id.isEmpty())
            refuse(operation, id, {Jammed, "Transport jammed during " + operation});
        return;
    }
    completeMotion(operation);
    if (!id.isEmpty())
        respond("/" + operation, id, QJsonObject{{"completed", true}});
}

void DispenserService::completeMotion(const QString& operation)
{
    if (operation == "issue") {
        --m_stack;
        m_atReader = nextUid();
        qInfo().noquote().nospace() << tag() << "Card " << m_atReader << " moved onto the reader ("
                                    << m_stack << " left in the stack)";
        // Issue and accept both emit the uid with CardType before the status is published.
        emit cardArrivedAtReader(m_atReader, CardType);
        publishStatus();
    } else if (operation == "eject") {
        m_inMouth = m_atReader;
        m_atReader.clear();
        qInfo().noquote().nospace() << tag() << "Card " << m_inMouth << " ejected to the mouth";
        emit cardLeftReader(m_inMouth);
        publishStatus();
        // With an automatic driver, the ejected card is taken after m_takeDelayMs unless accept or
        // collect stops the timer first.
        if (m_driverTakes)
            m_driver.start(m_takeDelayMs);
    } else if (operation == "accept") {
        // Stopping the driver timer keeps it from taking a card that is no longer in the mouth.
        m_driver.stop();
        m_atReader = m_inMouth;
        m_inMouth.clear();
        qInfo().noquote().nospace() << tag() << "Card " << m_atReader
                                    << " taken back onto the reader";
        emit cardArrivedAtReader(m_atReader, CardType);
        publishStatus();
        publishEvent("/card/inserted");
    } else if (operation == "dispose") {
        ++m_bin;
        // The uid is copied before the reader place is cleared, so the signal still carries it.
        const QString uid = m_atReader;
        qInfo().noquote().nospace() << tag() << "Card " << uid << " disposed";
        m_atReader.clear();
        emit cardLeftReader(uid);
        publishStatus();
        publishEvent("/card/disposed");
    } else if (operation == "collect") {
        m_driver.stop();
        ++m_bin;
        qInfo().noquote().nospace() << tag() << "Card " << m_inMouth << " collected into the bin";
        m_inMouth.clear();
        publishStatus();
        // Collecting from the mouth reports the same disposed event as disposing from the reader.
        publishEvent("/card/disposed");
    }
}

void DispenserService::onDriverTakes()
{
    // A timer firing after the card has left the mouth does nothing.
    if (m_inMouth.isEmpty())
        return;
    qInfo().noquote().nospace() << tag() << "Driver took card " << m_inMouth;
    m_inMouth.clear();
    publishStatus();
    publishEvent("/card/removed");
}

QString DispenserService::nextUid()
{
    // The serial is written in hex, zero-padded to 12 digits, after the fixed prefix, and the
    // whole string is uppercased: serial 255 gives "040000000000FF", and each call uses the next
    // serial.
    return QStringLiteral("04%1").arg(m_serial++, 12, 16, QChar('0')).toUpper();
}

void DispenserService::setActive(bool active)
{
    m_active = active;
    publishStatus();
}

void DispenserService::setJammed(bool jammed)
{
    m_jammed = jammed;
    // Clearing a jam also cancels a jam planned for the next movement.
    if (!jammed)
        m_jamNext = false;
    publishStatus();
}

void DispenserService::refill(int count)
{
    // A negative count fills to capacity and other counts are clamped: with capacity 50,
    // refill(-1) and refill(70) give 50 and refill(0) gives 0.
    m_stack = count < 0 ? m_capacity : std::clamp(count, 0, m_capacity);
    publishStatus();
}

void DispenserService::setDriverTakesCards(bool takes)
{
    m_driverTakes = takes;
    // Turning the driver on while a card already waits starts the take delay, but a countdown
    // already running is not restarted.
    if (!takes)
        m_driver.stop();
    else if (!m_inMouth.isEmpty() && !m_driver.isActive())
        m_driver.start(m_takeDelayMs);
}

bool DispenserService::takeCard()
{
    if (m_inMouth.isEmpty())
        return false;
    // Stopping the timer ends any countdown for this card, and the take is then reported at once.
    m_driver.stop();
    onDriverTakes();
    return true;
}

bool DispenserService::insertCard(const QString& uid)
{
    if (!m_inMouth.isEmpty())
        return false;
    // An empty uid draws the next generated one.
    m_inMouth = uid.isEmpty() ? nextUid() : uid;
    qInfo().noquote().nospace() << tag() << "Card " << m_inMouth << " pushed into the mouth";
    publishStatus();
    // With accepting enabled and the state allowing it, the card is drawn in without a request;
    // the empty id means no response is published, and a planned jam can still hit this movement.
    if (m_acceptEnabled && check("accept").code == 0) {
        m_pendingOperation = "accept";
        m_pendingId.clear();
        m_motion.start(m_motionMs);
    }
    return true;
}

QList<ConsoleCommand> DispenserService::commands()
{
    QList<ConsoleCommand> list{
        {"dispenser jam", "[next]", "jam the transport now, or during the next card movement",
         [this](const QStringList& args, const QString&) {
             // Only the first word is checked, so words after next are ignored, and any other word
             // fails with the usage text.
             if (args.value(0) == "next") {
                 jamNextMotion();
                 return ConsoleCommand::done("dispenser jams during the next movement");
             }
             if (!args.isEmpty())
                 return ConsoleCommand::fail("usage: dispenser jam [next]");
             setJammed(true);
             return ConsoleCommand::done("dispenser jammed");
         }},
        {"dispenser clear", "", "clear a jam",
         [this](const QStringList&, const QString&) {
             setJammed(false);
             return ConsoleCommand::done("dispenser jam cleared");
         }},
        {"dispenser empty", "", "empty the card stack",
         [this](const QStringList&, const QString&) {
             refill(0);
             return ConsoleCommand::done("card stack empty");
         }},
        {"dispenser refill", "[count]", "fill the card stack (to capacity without a count)",
         [this](const QStringList& args, const QString&) {
             // -1 stands for no count, which refill turns into a full stack.
             int count = -1;
             if (!args.isEmpty() && !CommandConsole::parseInt(args.first(), 0, m_capacity, &count))
                 return ConsoleCommand::fail("count must be 0 to " + QString::number(m_capacity));
             refill(count);
             return ConsoleCommand::done("card stack: " + QString::number(m_stack));
         }},
        switchCommand("dispenser active", "device fault off/on (off refuses every operation)",
                      [this](bool on) { setActive(on); }),
        serviceCommand("dispenser", "dispenser"),
        {"driver take", "", "the driver takes the card from the mouth now",
         [this](const QStringList&, const QString&) {
             return takeCard() ? ConsoleCommand::done("card taken")
                               : ConsoleCommand::fail("no card in the mouth");
         }},
        {"driver wait", "", "the driver leaves ejected cards in the mouth",
         [this](const QStringList&, const QString&) {
             setDriverTakesCards(false);
             return ConsoleCommand::done("driver leaves cards in the mouth");
         }},
        {"driver auto", "[seconds]", "the driver takes an ejected card after a delay",
         [this](const QStringList& args, const QString&) {
             if (!args.isEmpty()) {
                 bool ok = false;
                 const double seconds = args.first().toDouble(&ok);
                 if (!ok || seconds < 0 || seconds > 3600)
                     return ConsoleCommand::fail("seconds must be 0 to 3600");
                 // Seconds are rounded to whole milliseconds, e.g. 2.5 gives 2500; without a
                 // number, the previous delay stays.
                 m_takeDelayMs = int(std::lround(seconds * 1000));
             }
             setDriverTakesCards(true);
             return ConsoleCommand::done("driver takes cards after "
                                         + QString::number(m_takeDelayMs / 1000.0) + " s");
         }},
        {"driver insert", "[uid]", "push a card into the mouth",
         [this](const QStringList& args, const QString&) {
             // args.value(0) is empty without an argument, so insertCard generates the uid.
             return insertCard(args.value(0)) ? ConsoleCommand::done("card in the mouth: " + m_inMouth)
                                              : ConsoleCommand::fail("the mouth holds a card already");
         }},
    };
    // The fault plan's commands are appended after the dispenser's own.
    list.append(m_faults.commands("dispenser"));
    return list;
}

QString DispenserService::summary() const
{
    auto flag = [](bool b) { return b ? "yes" : "no"; };
    return QStringLiteral("dispenser: service %1, active %2, jammed %3, stack %4/%5, bin %6\n"
                          "  at reader: %7, in mouth: %8, driver %9, faults: %10")
        .arg(isServiceUp() ? "up" : "down", flag(m_active), flag(m_jammed))
        .arg(m_stack)
        .arg(m_capacity)
        .arg(m_bin)
        .arg(m_atReader.isEmpty() ? QStringLiteral("-") : m_atReader,
             m_inMouth.isEmpty() ? QStringLiteral("-") : m_inMouth,
             m_driverTakes ? QString("takes cards after %1 s").arg(m_takeDelayMs / 1000.0)
                           : QStringLiteral("waits"),
             m_faults.describe());
}
