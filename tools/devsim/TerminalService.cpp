#include "TerminalService.h"

#include "CommandConsole.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace {
const QList<QPair<QString, int>> Kinds = {
    {"barcode", 0},          {"epurse", 2},          {"journeys", 5},
    {"pass", 8},             {"emv", 10},            {"transfer", 12},
    {"profile", 13},         {"transfer-epurse", 14}, {"capping-epurse", 15},
    {"capping-journeys", 16},
};

QString utcNow(int minutesAgo)
{
    return QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo).toString("yyyy-MM-ddTHH:mm:ssZ");
}

// Reader states in which the reader is operational (idle, searching, card found).
bool readerWorks(int state)
{
    return state >= 1 && state <= 3;
}

// Accepts a JSON number or its decimal text.
bool readInt(const QJsonValue& value, int* result)
{
    if (value.isDouble()) {
        *result = value.toInt();
        return double(*result) == value.toDouble();
    }
    bool ok = false;
    *result = value.toString().trimmed().toInt(&ok);
    return ok;
}
}

TerminalService::TerminalService(ServiceLink& link, const QString& base, const QString& barcodeBase,
                                 QObject* parent)
    : SimulatedService(link, "Terminal", base, parent), m_barcodeBase(barcodeBase)
{
}

int TerminalService::kindCode(const QString& kind, bool* ok)
{
    for (const auto& k : Kinds) {
        if (k.first == kind.toLower()) {
            *ok = true;
            return k.second;
        }
    }
    const int code = kind.toInt(ok);
    return *ok ? code : 0;
}

bool TerminalService::hasRfid() const
{
    return m_hasRfid && m_readerUp && readerWorks(m_readerState);
}

void TerminalService::subscribe()
{
    listen("/info/get");
    listen("/status/get");
    listen("/config/get");
    listen("/config/set");
    // The barcode reader's switches live outside the base topic.
    listenTopic(m_barcodeBase + "/enable");
    listenTopic(m_barcodeBase + "/disable");
}

void TerminalService::publishState()
{
    publishInfo();
    publishStatus();
    publishConfig();
}

void TerminalService::publishInfo()
{
    const QJsonObject barcode{{"firmware", "BC-2.0.7"}, {"manufacturer", "Simulated Devices"},
                              {"model", "SIM-QR100"}};
    const QJsonObject rfid{{"uid", "SIM-RFID-0001"}, {"firmware", "4.2.0"},
                           {"manufacturer", "Simulated Devices"}, {"model", "SIM-RF300"}};
    publishJson("/info",
                QJsonObject{{"device", QJsonObject{{"barcode", barcode}, {"rfid", rfid}}},
                            {"service", QJsonObject{{"version", "1.8.3"}}}},
                true);
}

void TerminalService::publishStatus()
{
    const QJsonObject sam{{"slot", 0},
                          {"enabled", true},
                          {"unlocked", true},
                          {"atr", "3B DF 18 FF 81 F1 FE 43 00 3F 03 83"},
                          {"batch", "SIM-B7"},
                          {"mode", "AV3"},
                          {"name", "SAM AV3"},
                          {"production", "2023-05-12"},
                          {"uid", "04A1B2C3D4E5F6"},
                          {"vendor", "Simulated Devices"},
                          {"version", "3.0"}};
    const QJsonObject rfid{{"active", m_readerUp && m_readerState != 5},
                           {"error", m_readerError},
                           {"state", m_readerState},
                           {"slots", QJsonArray{true, false, false, false}},
                           {"sams", QJsonArray{sam}}};
    const QJsonObject barcode{{"active", m_barcodeActive}, {"enabled", m_barcodeEnabled}};
    QJsonObject state{{"init", m_init}, {"hasRfid", hasRfid()}, {"hasObu", m_hasObu},
                      {"hasRoute", m_hasRoute}};
    if (m_ntpReported)
        state.insert("hasNtp", m_hasNtp);
    publishJson("/status",
                QJsonObject{{"device", QJsonObject{{"rfid", rfid}, {"barcode", barcode}}},
                            {"service", true},
                            {"obu", QJsonObject{{"vehicleUuid", m_vehicle}}},
                            {"route", QJsonObject{{"axisName", m_route}}},
                            {"state", state}},
                true);
}

void TerminalService::publishConfig()
{
    // The service reports every value as text.
    const QJsonObject diz{{"obu_host", m_obuHost},
                          {"obu_username", m_obuUser},
                          {"obu_password", m_obuPassword},
                          {"obu_port", m_obuPort > 0 ? QString::number(m_obuPort) : QString()}};
    const QJsonObject validator{{"passbackTime", QString::number(m_passbackTime)},
                                {"qr_passback", m_qrPassback ? "true" : "false"}};
    publishJson("/config", QJsonObject{{"diz", diz}, {"validator", validator}}, true);
}

void TerminalService::applyConfig(const QJsonObject& doc)
{
    const QJsonObject diz = doc.value("diz").toObject();
    const QJsonObject validator = doc.value("validator").toObject();
    auto refuse = [this](const QString& member, const QJsonValue& value) {
        qWarning().noquote().nospace()
            << tag() << "WARN: Ignoring " << member << " : "
            << QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    };
    if (diz.contains("obu_host"))
        m_obuHost = diz.value("obu_host").toString();
    if (diz.contains("obu_username"))
        m_obuUser = diz.value("obu_username").toString();
    if (diz.contains("obu_password"))
        m_obuPassword = diz.value("obu_password").toString();
    if (diz.contains("obu_port")) {
        int port = 0;
        const QJsonValue value = diz.value("obu_port");
        if (value.isString() && value.toString().trimmed().isEmpty())
            m_obuPort = -1;
        else if (readInt(diz.value("obu_port"), &port) && port >= -1 && port <= 65535)
            m_obuPort = port;
        else
            refuse("obu_port", diz.value("obu_port"));
    }
    if (validator.contains("passbackTime")) {
        int seconds = 0;
        if (readInt(validator.value("passbackTime"), &seconds) && seconds >= 0)
            m_passbackTime = seconds;
        else
            refuse("passbackTime", validator.value("passbackTime"));
    }
    if (validator.contains("qr_passback")) {
        const QJsonValue value = validator.value("qr_passback");
        if (value.isBool())
            m_qrPassback = value.toBool();
        else if (value.toString() == "true" || value.toString() == "false")
            m_qrPassback = value.toString() == "true";
        else
            refuse("qr_passback", value);
    }
    qInfo().noquote().nospace() << tag() << "Config applied : OBU " << m_obuHost << ":" << m_obuPort
                                << ", passback " << m_passbackTime << " s, QR passback "
                                << (m_qrPassback ? "on" : "off");
}

bool TerminalService::handleMessage(const QString& topic, const QByteArray& payload)
{
    const bool barcodeSwitch =
        topic == m_barcodeBase + "/enable" || topic == m_barcodeBase + "/disable";
    if (!barcodeSwitch && !topic.startsWith(base() + "/"))
        return false;

    if (barcodeSwitch) {
        m_barcodeEnabled = topic.endsWith("/enable");
        qInfo().noquote().nospace() << tag() << "Barcode reader "
                                    << (m_barcodeEnabled ? "enabled" : "disabled");
        publishStatus();
    } else if (topic == base() + "/info/get") {
        publishInfo();
    } else if (topic == base() + "/status/get") {
        publishStatus();
    } else if (topic == base() + "/config/get") {
        publishConfig();
    } else if (topic == base() + "/config/set") {
        QJsonObject doc;
        if (parseObject(topic, payload, &doc))
            applyConfig(doc);
        // Answered even when refused, so the sender sees what is in force.
        publishConfig();
    } else {
        return false;
    }
    return true;
}

void TerminalService::setReaderState(int state, const QString& error, bool serviceUp)
{
    m_readerState = state;
    m_readerError = error;
    m_readerUp = serviceUp;
    publishStatus();
}

void TerminalService::setFlag(const QString& flag, bool on)
{
    if (flag == "init")
        m_init = on;
    else if (flag == "rfid")
        m_hasRfid = on;
    else if (flag == "obu")
        m_hasObu = on;
    else if (flag == "ntp") {
        m_hasNtp = on;
        m_ntpReported = true;
    } else if (flag == "route")
        m_hasRoute = on;
    publishStatus();
}

void TerminalService::setNtpReported(bool reported)
{
    m_ntpReported = reported;
    publishStatus();
}

QJsonObject TerminalService::transaction(bool valid, int type, int denyReason)
{
    QJsonObject result{{"result", valid},
                       {"type", type},
                       {"ticketId", QStringLiteral("SIM-%1").arg(++m_ticketSerial, 6, 10, QChar('0'))},
                       {"passengerTypeName", "Adult"}};
    if (!valid)
        result.insert("denyReason", QJsonObject{{"id", denyReason}});

    QJsonObject card;
    switch (type) {
    case 0:
        result.insert("fareProductName", "Single ticket");
        result.insert("barcode", QJsonObject{{"fromStopGroupName", "Central Station"},
                                             {"toStopGroupName", "Harbour"},
                                             {"transferRemainingMin", 45}});
        return result;
    case 2:
    case 15: {
        const int before = m_balance;
        if (valid)
            m_balance = std::max(0, m_balance - 120);
        result.insert("fareProductName", type == 2 ? "E-purse" : "E-purse capping");
        card = QJsonObject{{"balanceBefore", before}, {"balanceAfter", m_balance}};
        break;
    }
    case 5:
    case 12:
    case 16:
        result.insert("fareProductName", type == 12 ? "Transfer" : "10 journeys");
        card.insert("storedJourneys", QJsonObject{{"activationTimestamp", utcNow(90)},
                                                  {"after", 7},
                                                  {"transferRemainingMin", 60}});
        break;
    case 8:
        result.insert("fareProductName", "Monthly pass");
        card.insert("periodPass", QJsonObject{{"activationTimestamp", utcNow(14 * 1440)},
                                              {"remainingDays", 16},
                                              {"remainingMinutes", 16 * 1440 - 200}});
        break;
    case 14:
        result.insert("fareProductName", "E-purse transfer");
        card = QJsonObject{{"balanceBefore", m_balance},
                           {"balanceAfter", m_balance},
                           {"ePurse", QJsonObject{{"transferRemainingMin", 30}}}};
        break;
    default:
        result.insert("fareProductName", type == 10 ? "Bank card" : "Passenger profile");
        return result;
    }
    result.insert("card", card);
    return result;
}

void TerminalService::publishTicket(bool card, const QJsonObject& transaction)
{
    qInfo().noquote().nospace() << tag() << (card ? "Card" : "Barcode") << " ticket validated : "
                                << (transaction.value("result").toBool() ? "valid" : "invalid");
    publishJson(card ? "/rfid/scanned" : "/barcode/scanned",
                QJsonObject{{"transaction", transaction}}, false);
}

void TerminalService::publishMaintenanceBarcode(const QJsonObject& content)
{
    qInfo().noquote().nospace() << tag() << "Maintenance barcode scanned";
    publishJson("/barcode/maintenance/scanned", content, false);
}

QList<ConsoleCommand> TerminalService::commands()
{
    QStringList kindNames;
    for (const auto& k : Kinds)
        kindNames.append(k.first);
    const QString kinds = " (kinds: " + kindNames.join(", ") + ")";

    auto ticket = [this](bool valid, int reason, const QString& kind) {
        bool ok = false;
        int type = kind.isEmpty() ? ((reason >= 100 && reason < 200) ? 0 : 2) : kindCode(kind, &ok);
        if (!kind.isEmpty() && !ok)
            return ConsoleCommand::fail("unknown ticket kind '" + kind + "'");
        const QJsonObject result = transaction(valid, type, reason);
        publishTicket(type != 0, result);
        return ConsoleCommand::done(QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact)));
    };

    QList<ConsoleCommand> list{
        {"ticket valid", "[kind]", "a valid ticket (e-purse card by default) is validated" + kinds,
         [ticket](const QStringList& args, const QString&) {
             if (args.size() > 1)
                 return ConsoleCommand::fail("usage: ticket valid [kind]");
             return ticket(true, 0, args.value(0));
         }},
        {"ticket invalid", "<deny reason id> [kind]",
         "an invalid ticket is refused (ids 1xx are barcode tickets by default)",
         [ticket](const QStringList& args, const QString&) {
             int reason = 0;
             if (args.isEmpty() || args.size() > 2
                 || !CommandConsole::parseInt(args.first(), 0, 100000, &reason))
                 return ConsoleCommand::fail("usage: ticket invalid <deny reason id> [kind]");
             return ticket(false, reason, args.value(1));
         }},
        {"ticket raw", "<card|barcode> <json>", "report a validation result given as JSON",
         [this](const QStringList& args, const QString& rest) {
             if (args.isEmpty() || (args.first() != "card" && args.first() != "barcode"))
                 return ConsoleCommand::fail("usage: ticket raw <card|barcode> <json>");
             const QJsonDocument doc = QJsonDocument::fromJson(rest.mid(args.first().size()).toUtf8());
             if (!doc.isObject())
                 return ConsoleCommand::fail("the result must be a JSON object");
             publishTicket(args.first() == "card", doc.object());
             return ConsoleCommand::done("reported");
         }},
        {"ticket retry", "", "the validator asks to present the card again",
         [this](const QStringList&, const QString&) {
             publishJson("/rfid/retry", QJsonObject(), false);
             return ConsoleCommand::done("retry reported");
         }},
        {"maintenance", "[json]", "a maintenance barcode is scanned (a sample without JSON)",
         [this](const QStringList&, const QString& rest) {
             QJsonObject content{
                 {"validator", QJsonObject{{"obc", "mqtt://obu:secret@127.0.0.1:1883"}}},
                 {"network", QJsonObject{{"eth0", QJsonObject{{"method", "auto"}}}}}};
             if (!rest.isEmpty()) {
                 const QJsonDocument doc = QJsonDocument::fromJson(rest.toUtf8());
                 if (!doc.isObject())
                     return ConsoleCommand::fail("the barcode content must be a JSON object");
                 content = doc.object();
             }
             publishMaintenanceBarcode(content);
             return ConsoleCommand::done(QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)));
         }},
        serviceCommand("terminal", "validation"),
        switchCommand("terminal init", "the service is initialising",
                      [this](bool on) { setFlag("init", on); }),
        switchCommand("terminal rfid", "the card validator is operational",
                      [this](bool on) { setFlag("rfid", on); }),
        switchCommand("terminal obu", "the on-board unit is connected",
                      [this](bool on) { setFlag("obu", on); }),
        {"terminal ntp", "<on|off|none>", "time is synchronised (none: the flag is not reported)",
         [this](const QStringList& args, const QString&) {
             bool on = false;
             if (args.value(0) == "none") {
                 setNtpReported(false);
                 return ConsoleCommand::done("terminal ntp not reported");
             }
             if (args.size() != 1 || !CommandConsole::parseSwitch(args.first(), &on))
                 return ConsoleCommand::fail("usage: terminal ntp <on|off|none>");
             setFlag("ntp", on);
             return ConsoleCommand::done(QString("terminal ntp ") + (on ? "on" : "off"));
         }},
        switchCommand("terminal route", "a route is assigned",
                      [this](bool on) { setFlag("route", on); }),
        switchCommand("terminal barcode", "the barcode reader is operational",
                      [this](bool on) {
                          m_barcodeActive = on;
                          publishStatus();
                      }),
        {"terminal vehicle", "<id>", "the vehicle the on-board unit reports",
         [this](const QStringList&, const QString& rest) {
             m_vehicle = rest;
             publishStatus();
             return ConsoleCommand::done("vehicle: " + rest);
         }},
        {"terminal route-name", "<name>", "the name of the assigned route",
         [this](const QStringList&, const QString& rest) {
             m_route = rest;
             publishStatus();
             return ConsoleCommand::done("route: " + rest);
         }},
    };
    return list;
}

QString TerminalService::summary() const
{
    auto flag = [](bool b) { return b ? "yes" : "no"; };
    return QStringLiteral("terminal: service %1, init %2, rfid %3, obu %4, ntp %5, route %6 (%7), "
                          "barcode reader %8\n  OBU %9, passback %10 s")
        .arg(isServiceUp() ? "up" : "down", flag(m_init), flag(hasRfid()), flag(m_hasObu),
             m_ntpReported ? flag(m_hasNtp) : "not reported", flag(m_hasRoute), m_route,
             m_barcodeEnabled ? "enabled" : "disabled")
        .arg(m_obuHost + ":" + QString::number(m_obuPort))
        .arg(m_passbackTime);
}
