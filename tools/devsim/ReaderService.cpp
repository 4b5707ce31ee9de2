/*
 * Simulates a contactless card reader over the shared service base. handleMessage routes each
 * topic: the enable and disable switches drive the RF field directly, and request topics go
 * through handleOperation, which asks the fault plan, then refusal, then perform, and publishes a
 * response. The field runs Idle, then Searching, then CardFound. The single-shot detect timer
 * delays the notice of a tag. placeTag, removeTag, setError and setUpdating let the console change
 * the field or the reader's state. Chip records stay in m_chips by uid, so a card taken out keeps
 * its record when it is tapped again.
 */
#include "ReaderService.h"

#include "CommandConsole.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

// The name that create stamps on a chip and that every create, read and write request must name in
// its "template" key.
const QString ReaderService::Template = QStringLiteral("NOVKv1");

namespace {
// Console name of each operation and its topic suffix.
const QList<QPair<QString, QString>> Operations = {
    {"enable", "/enable"},       {"disable", "/disable"}, {"create", "/card/create"},
    {"read", "/card/read"},      {"write", "/card/write"},
};

// Names only, in table order; the fault plan is built from them, so each operation can be faulted
// by its console name.
QStringList operationNames()
{
    QStringList names;
    for (const auto& op : Operations)
        names.append(op.first);
    return names;
}

// Indexes by the numeric State value, so the list order must match the enum (Init = 0 through
// Error = 5); any other number gives "Unknown".
QString stateText(int state)
{
    static const QStringList texts = {"Init", "Idle", "Searching", "CardFound", "Updating", "Error"};
    return texts.value(state, "Unknown");
}

// The record a newly formatted chip starts with: zeroed info and counter, status "available" and
// an empty usage log. create replaces any earlier data on the chip with it.
QJsonObject freshRecord()
{
    return QJsonObject{
        {"info", QJsonObject{{"version", 0}, {"customsId", 0}, {"status", "available"}}},
        {"usageCounter", 0},
        {"usageLog", QJsonArray()},
    };
}
}

// The detect timer is single-shot, so each start gives one detection attempt after m_detectMs.
ReaderService::ReaderService(ServiceLink& link, const QString& base, QObject* parent)
    : SimulatedService(link, "RFID", base, parent), m_faults(operationNames())
{
    m_detect.setSingleShot(true);
    connect(&m_detect, &QTimer::timeout, this, &ReaderService::detectTag);
}

void ReaderService::subscribe()
{
    listen("/info/get");
    listen("/status/get");
    // One-way switches, as the validation side uses them.
    listen("/enable");
    listen("/disable");
    listen("/beep/valid");
    listen("/beep/invalid");
    // Each operation also listens on its request topics, with one wildcard level for the request
    // id. So enable and disable are heard both as plain switches and as requests with a response.
    for (const auto& op : Operations)
        listen(op.second + "/request/+");
}

// The info document is retained; the status that follows is retained too, by publishStatus.
void ReaderService::publishState()
{
    publishJson("/info",
                QJsonObject{{"device", QJsonObject{{"uid", "SIM-RFID-0001"},
                                                   {"firmware", "4.2.0"},
                                                   {"manufacturer", "Simulated Devices"},
                                                   {"model", "SIM-RF300"}}},
                            {"service", QJsonObject{{"version", "2.0.1"}}}},
                true);
    publishStatus();
}

void ReaderService::publishStatus()
{
    // An empty error text goes out as JSON null rather than as an empty string.
    const QJsonValue error = m_error.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m_error);
    publishJson("/status",
                QJsonObject{{"service", true},
                            {"device", QJsonObject{{"state", int(m_state)}, {"error", error}}}},
                true);
}

// Emits stateChanged only on a real change; setError emits by itself when only the error text
// changes.
void ReaderService::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    qInfo().noquote().nospace() << tag() << "State : " << stateText(state);
    emit stateChanged(m_state, m_error);
}

bool ReaderService::handleMessage(const QString& topic, const QByteArray& payload)
{
    // Topics outside the base prefix return false, which marks them as not belonging to this
    // service.
    if (!topic.startsWith(base() + "/"))
        return false;

    if (topic == base() + "/info/get" || topic == base() + "/status/get") {
        publishState();
        return true;
    }
    if (topic == base() + "/beep/valid" || topic == base() + "/beep/invalid") {
        ++m_beeps;
        qInfo().noquote().nospace() << tag() << "Beep : " << topic.section('/', -1);
        return true;
    }
    QJsonObject request;
    // The plain switches skip the fault plan and send no response. A payload that is not an object
    // is dropped, and a refusal (error, updating or init state) is only logged.
    if (topic == base() + "/enable" || topic == base() + "/disable") {
        if (!parseObject(topic, payload, &request))
            return true;
        const QString refused = refusal(topic.endsWith("/enable") ? "enable" : "disable", request);
        if (!refused.isEmpty())
            qWarning().noquote().nospace() << tag() << "WARN: " << refused;
        else if (topic.endsWith("/enable"))
            startField(request.value("autoread").toBool());
        else
            stopField();
        return true;
    }
    // A request whose payload is not a JSON object is still handled, as an empty request, so it
    // still gets a response unless a fault silences it.
    for (const auto& op : Operations) {
        QString id;
        if (isRequest(topic, op.second, &id)) {
            if (!parseObject(topic, payload, &request))
                request = QJsonObject();
            handleOperation(op.first, id, request);
            return true;
        }
    }
    return false;
}

void ReaderService::handleOperation(const QString& operation, const QString& id,
                                    const QJsonObject& request)
{
    // Maps the operation name back to its topic suffix; handleMessage only passes names taken from
    // the same table.
    const QString suffix = [&] {
        for (const auto& op : Operations)
            if (op.first == operation)
                return op.second;
        return QString();
    }();
    qInfo().noquote().nospace() << tag() << "Request " << operation << " (id " << id << ") "
                                << QJsonDocument(request).toJson(QJsonDocument::Compact);
    QString refused;
    // The fault plan decides first. Silent drops the request with no response at all. Fail answers
    // with a simulated error without touching any state. None goes on to the normal checks.
    switch (m_faults.take(operation)) {
    case FaultPlan::Fault::Silent:
        qInfo().noquote().nospace() << tag() << "Leaving " << operation << " unanswered";
        return;
    case FaultPlan::Fault::Fail:
        refused = "Simulated " + operation + " failure";
        break;
    case FaultPlan::Fault::None:
        refused = refusal(operation, request);
        break;
    }
    // A refusal answers {"completed": false, "error": {"what": text}} on the operation's response
    // topic.
    if (!refused.isEmpty()) {
        qWarning().noquote().nospace() << tag() << "WARN: " << operation << " refused : " << refused;
        respond(suffix, id,
                QJsonObject{{"completed", false}, {"error", QJsonObject{{"what", refused}}}});
        return;
    }
    // Success answers "completed": true. For create, read and write the card object is added under
    // "data"; enable and disable return an empty object, so they carry no data.
    QJsonObject answer{{"completed", true}};
    const QJsonObject card = perform(operation, request);
    if (!card.isEmpty())
        answer.insert("data", card);
    respond(suffix, id, answer);
    // The field comes up after the answer, so a caller that waits for the
    // tag is already listening when it is found.
    if (operation == "enable" && !m_tagUid.isEmpty())
        m_detect.start(m_detectMs);
}

// Checks run from the reader's own state down to the request. Error, updating and init block
// everything; enable and disable need nothing more. Card operations then need a found card and the
// known template. Example: a read while Searching gets "No card in the field", and a read naming
// template "X" on a found card gets "Unknown template 'X'".
QString ReaderService::refusal(const QString& operation, const QJsonObject& request) const
{
    if (m_state == Error)
        return "Reader error: " + m_error;
    if (m_state == Updating)
        return QStringLiteral("Firmware update in progress");
    if (m_state == Init)
        return QStringLiteral("Reader is initialising");
    if (operation == "enable" || operation == "disable")
        return QString();

    if (m_state == Idle)
        return QStringLiteral("RF is disabled");
    if (m_state != CardFound)
        return QStringLiteral("No card in the field");
    const QString name = request.value("template").toString();
    if (name != Template)
        return "Unknown template '" + name + "'";
    // create may go ahead on any card in the field, formatted or blank, since it overwrites the
    // record.
    if (operation == "create")
        return QString();
    // Only write checks the uid; read works on whatever tag is in the field.
    if (operation == "write" && request.value("uid").toString() != m_tagUid)
        return "Card " + request.value("uid").toString() + " is not in the field";
    // read and write need a chip that create has already stamped with this template.
    if (m_chips.value(m_tagUid).templateName != name)
        return QStringLiteral("Card is not formatted");
    return QString();
}

QJsonObject ReaderService::perform(const QString& operation, const QJsonObject& request)
{
    if (operation == "enable") {
        startField(request.value("autoread").toBool());
        m_detect.stop();  // restarted once the answer is out
        return QJsonObject();
    }
    if (operation == "disable") {
        stopField();
        return QJsonObject();
    }
    // refusal has required CardFound, so m_tagUid names the tag in the field and placeTag has
    // created its entry. The chip's type is refreshed from the tag each time.
    Chip& chip = m_chips[m_tagUid];
    chip.type = m_tagType;
    if (operation == "create") {
        chip.templateName = Template;
        chip.data = freshRecord();
        qInfo().noquote().nospace() << tag() << "Card " << m_tagUid << " formatted as " << Template;
        return cardObject(m_tagUid);
    }
    if (operation == "write") {
        // The written record carries only the usage entries added since it
        // was read; the chip keeps the older ones.
        const QJsonObject data = request.value("data").toObject();
        // info and usageCounter are replaced only when the written record carries them; other keys
        // of data are ignored.
        if (data.contains("info"))
            chip.data.insert("info", data.value("info"));
        if (data.contains("usageCounter"))
            chip.data.insert("usageCounter", data.value("usageCounter"));
        // Example: the chip holds entries [a, b] and the request's usageLog is [c]; the chip ends
        // with [a, b, c].
        QJsonArray log = chip.data.value("usageLog").toArray();
        for (const QJsonValue& entry : data.value("usageLog").toArray())
            log.append(entry);
        chip.data.insert("usageLog", log);
        qInfo().noquote().nospace() << tag() << "Card " << m_tagUid << " written";
        return cardObject(m_tagUid);
    }
    // Anything else is a read. usageLogs limits the returned log to the last entries; a missing
    // value gives -1, which returns the whole log.
    return cardObject(m_tagUid, request.value("usageLogs").toInt(-1));
}

// Works on a copy, so trimming the log never changes the stored record. With usageLogs 2 and five
// entries, copying starts at index 3 and returns entries 3 and 4. 0 returns an empty log, and a
// count above the log size returns the whole log through the max with 0. An unknown uid yields a
// default Chip: type 0, empty template and empty data.
QJsonObject ReaderService::cardObject(const QString& uid, int usageLogs) const
{
    const Chip chip = m_chips.value(uid);
    QJsonObject data = chip.data;
    if (usageLogs >= 0) {
        const QJsonArray log = data.value("usageLog").toArray();
        QJsonArray last;
        for (int i = std::max(0, int(log.size()) - usageLogs); i < log.size(); ++i)
            last.append(log.at(i));
        data.insert("usageLog", last);
    }
    return QJsonObject{{"uid", uid}, {"type", chip.type}, {"template", chip.templateName},
                       {"data", data}};
}

// Unknown or unformatted uids give an empty object, which the "card chip" command reports as no
// record.
QJsonObject ReaderService::chip(const QString& uid) const
{
    if (m_chips.value(uid).templateName.isEmpty())
        return QJsonObject();
    return cardObject(uid);
}

// Publishes status even if the state was already Searching. The timer is armed here for a tag
// already present; placeTag arms it for a tag that arrives later.
void ReaderService::startField(bool autoread)
{
    m_autoread = autoread;
    setState(Searching);
    publishStatus();
    if (!m_tagUid.isEmpty())
        m_detect.start(m_detectMs);
}

// Stopping the timer first keeps a pending detection from firing; detectTag would also drop it,
// since the state is no longer Searching.
void ReaderService::stopField()
{
    m_detect.stop();
    m_autoread = false;
    setState(Idle);
    publishStatus();
}

// Runs once per timer start. It bails out unless the reader is still Searching with a tag, since
// the field may have been switched off, put in error or emptied since then. With autoread on it
// also publishes the card record, or an error object for a chip without the template.
void ReaderService::detectTag()
{
    if (m_state != Searching || m_tagUid.isEmpty())
        return;
    setState(CardFound);
    publishStatus();
    qInfo().noquote().nospace() << tag() << "Card found : " << m_tagUid;
    publishJson("/card/found", QJsonObject{{"uid", m_tagUid}, {"type", m_tagType}}, false);
    if (!m_autoread)
        return;
    if (m_chips.value(m_tagUid).templateName == Template)
        publishJson("/card/autoread", cardObject(m_tagUid), false);
    else
        publishJson("/card/autoread",
                    QJsonObject{{"error", QJsonObject{{"what", "Card is not formatted"}}}}, false);
}

// The field holds one tag at a time. Placing the same uid again returns true without restarting
// detection; a different uid returns false. A uid seen before keeps its stored record, and only an
// unknown uid gets a blank chip.
bool ReaderService::placeTag(const QString& uid, int type)
{
    if (!m_tagUid.isEmpty())
        return m_tagUid == uid;
    m_tagUid = uid;
    m_tagType = type;
    if (!m_chips.contains(uid))
        m_chips.insert(uid, Chip{type, QString(), QJsonObject()});
    if (m_state == Searching)
        m_detect.start(m_detectMs);
    return true;
}

// An empty uid removes whatever tag is present; a uid that does not match is ignored. The return
// to Searching and the card-removed event happen only if the tag had been detected; in other
// states the field is simply emptied.
void ReaderService::removeTag(const QString& uid)
{
    if (m_tagUid.isEmpty() || (!uid.isEmpty() && uid != m_tagUid))
        return;
    const QString removed = m_tagUid;
    m_tagUid.clear();
    m_tagType = 0;
    m_detect.stop();
    if (m_state != CardFound)
        return;
    setState(Searching);
    publishStatus();
    qInfo().noquote().nospace() << tag() << "Card removed : " << removed;
    publishJson("/card/removed", QJsonObject(), false);
}

// Setting and clearing both stop detection. Clearing lands in Idle, which turns off an active
// field. The extra emit covers a new text while already in Error, or a clear while already Idle,
// since setState then emits nothing.
void ReaderService::setError(const QString& text)
{
    m_detect.stop();
    const State before = m_state;
    m_error = text;
    setState(text.isEmpty() ? Idle : Error);
    if (before == m_state)
        emit stateChanged(m_state, m_error);
    publishStatus();
}

// Either way any error text is dropped. Ending the update lands in Idle, not in the state the
// reader had before.
void ReaderService::setUpdating(bool updating)
{
    m_detect.stop();
    m_error.clear();
    setState(updating ? Updating : Idle);
    publishStatus();
}

QList<ConsoleCommand> ReaderService::commands()
{
    QList<ConsoleCommand> list{
        {"card tap", "[uid] [type]", "hold a card in the reader's field",
         [this](const QStringList& args, const QString&) {
             // Uids are upper-cased here and in "card chip", so m_chips lookups match however they
             // were typed. Without arguments a fixed uid and type 4 are used.
             const QString uid = args.value(0, "04C0FFEE000001").toUpper();
             int type = 4;
             // The type, when given, must be an integer from 0 to 65535.
             if (args.size() > 1 && !CommandConsole::parseInt(args.at(1), 0, 65535, &type))
                 return ConsoleCommand::fail("type must be a chip type code");
             if (!placeTag(uid, type))
                 return ConsoleCommand::fail("the field holds card " + m_tagUid + " already");
             return ConsoleCommand::done("card " + uid + " in the field");
         }},
        {"card remove", "", "take the card out of the reader's field",
         [this](const QStringList&, const QString&) {
             if (m_tagUid.isEmpty())
                 return ConsoleCommand::fail("no card in the field");
             removeTag();
             return ConsoleCommand::done("field empty");
         }},
        {"card chip", "<uid>", "show the record stored on a chip",
         [this](const QStringList& args, const QString&) {
             const QJsonObject card = chip(args.value(0).toUpper());
             if (card.isEmpty())
                 return ConsoleCommand::fail("no record on chip '" + args.value(0) + "'");
             return ConsoleCommand::done(
                 QString::fromUtf8(QJsonDocument(card).toJson(QJsonDocument::Indented)).trimmed());
         }},
        {"reader error", "<text|off>", "put the reader into its error state, or clear it",
         [this](const QStringList& args, const QString& rest) {
             // rest is the raw text after the command, so an error text of several words is kept
             // whole; only exactly "off" clears the error.
             if (args.isEmpty())
                 return ConsoleCommand::fail("usage: reader error <text|off>");
             setError(rest == "off" ? QString() : rest);
             return ConsoleCommand::done("reader state " + stateText(m_state));
         }},
        switchCommand("reader update", "firmware update in progress, or finished",
                      [this](bool on) { setUpdating(on); }),
        serviceCommand("reader", "reader"),
    };
    // The fault plan's commands, under the "reader" prefix, follow the reader's own.
    list.append(m_faults.commands("reader"));
    return list;
}

QString ReaderService::summary() const
{
    // The first arg call fills %1 to %5. Then come the count of chips with a template, the beep
    // count and the fault plan's description.
    return QStringLiteral("reader: service %1, state %2%3, autoread %4, field: %5, "
                          "formatted chips %6, beeps %7, faults: %8")
        .arg(isServiceUp() ? "up" : "down", stateText(m_state),
             m_error.isEmpty() ? QString() : " (" + m_error + ")", m_autoread ? "on" : "off",
             m_tagUid.isEmpty() ? QStringLiteral("-") : m_tagUid)
        .arg(std::count_if(m_chips.cbegin(), m_chips.cend(),
                           [](const Chip& c) { return !c.templateName.isEmpty(); }))
        .arg(m_beeps)
        .arg(m_faults.describe());
}
