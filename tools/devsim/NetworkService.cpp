/*
 * Simulates a wired network service with one interface. It keeps a manual configuration, a fixed
 * loopback lease, the cable state, connectivity and host name, and publishes them as retained
 * info, status, state and config documents under the service base. addresses picks what is in
 * force: empty with the cable pulled, otherwise the manual configuration or the lease, and the
 * status and state documents both embed it. Incoming config/set payloads pass checkConfig before
 * applyConfig stores them, and each change, whether from a message or a console command,
 * republishes the documents it affects.
 */
#include "NetworkService.h"

#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {
// The five address fields that every configuration document carries, in this order.
const QStringList AddressKeys = {"address", "netmask", "gateway", "dns0", "dns1"};

QJsonObject toJson(const QVariantMap& map)
{
    // Missing keys come out as empty strings, so the published ipv4 object always has all five
    // fields.
    QJsonObject object;
    for (const QString& key : AddressKeys)
        object.insert(key, map.value(key).toString());
    return object;
}
}

NetworkService::NetworkService(ServiceLink& link, const QString& base, QObject* parent)
    : SimulatedService(link, "Network", base, parent)
{
    // Starts with every manual address field present but empty.
    for (const QString& key : AddressKeys)
        m_config.insert(key, QString());
    // Loopback addresses stand in for a lease: the simulator must not name
    // any other network.
    m_lease = QVariantMap{{"address", "127.0.10.20"}, {"netmask", "255.0.0.0"},
                          {"gateway", "127.0.0.1"},   {"dns0", "127.0.0.53"},
                          {"dns1", ""}};
}

bool NetworkService::isIPv4(const QString& text)
{
    static const QRegularExpression dotted("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$");
    const QRegularExpressionMatch match = dotted.match(text);
    if (!match.hasMatch())
        return false;
    for (int i = 1; i <= 4; ++i) {
        if (match.captured(i).toInt() > 255)
            return false;
    }
    return true;
}

bool NetworkService::isNetmask(const QString& text)
{
    if (!isIPv4(text))
        return false;
    const quint32 mask = QHostAddress(text).toIPv4Address();
    // Contiguous ones from the top: the inverted mask plus one is a power of two.
    const quint32 inverted = ~mask;
    return mask != 0 && (inverted & (inverted + 1)) == 0;
}

QVariantMap NetworkService::addresses() const
{
    // With the cable pulled no address is in force whatever the method, so every field is empty.
    if (!m_cable) {
        QVariantMap none;
        for (const QString& key : AddressKeys)
            none.insert(key, QString());
        return none;
    }
    // Any method other than manual reports the lease.
    return m_method == "manual" ? m_config : m_lease;
}

void NetworkService::subscribe()
{
    listen("/info/get");
    listen("/status/get");
    listen("/state/get");
    listen("/config/get");
    listen("/config/set");
}

void NetworkService::publishState()
{
    // The info document's version is fixed.
    publishJson("/info", QJsonObject{{"service", QJsonObject{{"version", "0.9.7"}}}}, true);
    publishNetworkStatus();
    publishEthernetState();
    publishEthernetConfig();
}

void NetworkService::publishNetworkStatus()
{
    QJsonObject primary;
    // primaryConnection stays an empty object while the cable is pulled.
    if (m_cable) {
        primary = QJsonObject{{"interface", m_interface},
                              {"stateStr", "activated"},
                              {"typeStr", "ethernet"},
                              {"ipv4", toJson(addresses())}};
    }
    // With the cable pulled, connectivity is published as None whatever the console set.
    publishJson("/status",
                QJsonObject{{"stateStr", m_cable ? "Connected" : "Disconnected"},
                            {"connectivityStr", m_cable ? m_connectivity : "None"},
                            {"hostname", m_hostname},
                            {"primaryConnection", primary}},
                true);
}

void NetworkService::publishEthernetState()
{
    publishJson("/state",
                QJsonObject{{"interface", m_interface},
                            {"typeStr", "ethernet"},
                            {"stateStr", m_cable ? "Connected" : "Disconnected"},
                            {"reasonStr", m_cable ? "none" : "carrier-changed"},
                            {"mac", "02:00:00:5E:10:01"},
                            {"ipv4", toJson(addresses())}},
                true);
}

void NetworkService::publishEthernetConfig()
{
    // The config document always shows the stored manual fields, cable or not, plus the interface
    // and method.
    QJsonObject config = toJson(m_config);
    config.insert("interface", m_interface);
    config.insert("method", m_method);
    publishJson("/config", config, true);
}

QString NetworkService::checkConfig(const QJsonObject& doc) const
{
    // An omitted interface is taken as this service's own.
    const QString interface = doc.value("interface").toString();
    if (!interface.isEmpty() && interface != m_interface)
        return "unknown interface '" + interface + "'";
    const QString method = doc.value("method").toString();
    if (method != "auto" && method != "manual")
        return "unknown method '" + method + "'";
    // auto needs no addresses, and applyConfig ignores whatever addresses the document carries.
    if (method == "auto")
        return QString();
    if (!isIPv4(doc.value("address").toString()))
        return "invalid address '" + doc.value("address").toString() + "'";
    if (!isNetmask(doc.value("netmask").toString()))
        return "invalid netmask '" + doc.value("netmask").toString() + "'";
    // Gateway and DNS servers may be empty, but a non-empty value must be a dotted IPv4 address.
    for (const char* key : {"gateway", "dns0", "dns1"}) {
        const QString value = doc.value(key).toString();
        if (!value.isEmpty() && !isIPv4(value))
            return QStringLiteral("invalid %1 '%2'").arg(key, value);
    }
    // An empty result means accepted, and the caller tests isEmpty.
    return QString();
}

void NetworkService::applyConfig(const QJsonObject& doc)
{
    // Reached only after checkConfig accepted the document, so the method here is auto or manual.
    m_method = doc.value("method").toString();
    // Switching to auto empties the stored manual fields, so a later manual setting must supply
    // them again; omitted manual fields become empty strings.
    for (const QString& key : AddressKeys)
        m_config.insert(key, m_method == "manual" ? doc.value(key).toString() : QString());
    qInfo().noquote().nospace() << tag() << "Ethernet configuration applied : " << m_method << " "
                                << m_config.value("address").toString();
}

bool NetworkService::handleMessage(const QString& topic, const QByteArray& payload)
{
    if (!topic.startsWith(base() + "/"))
        return false;
    const QString suffix = topic.mid(base().size());
    // Either request republishes all four documents.
    if (suffix == "/info/get" || suffix == "/status/get") {
        publishState();
    } else if (suffix == "/state/get") {
        publishEthernetState();
    } else if (suffix == "/config/get") {
        publishEthernetConfig();
    } else if (suffix == "/config/set") {
        QJsonObject doc;
        if (parseObject(topic, payload, &doc)) {
            const QString refused = checkConfig(doc);
            if (refused.isEmpty())
                applyConfig(doc);
            else
                qWarning().noquote().nospace() << tag() << "WARN: Ethernet configuration refused : "
                                               << refused;
        }
        // Published either way: the sender's copy shows what is in force.
        publishEthernetConfig();
        // State and status follow config because both embed addresses(), which changes with the
        // method.
        publishEthernetState();
        publishNetworkStatus();
    } else {
        return false;
    }
    return true;
}

void NetworkService::setCable(bool plugged)
{
    // The config document is not republished because it does not depend on the cable.
    m_cable = plugged;
    publishEthernetState();
    publishNetworkStatus();
}

QList<ConsoleCommand> NetworkService::commands()
{
    return {
        switchCommand("network cable", "Ethernet cable plugged in or pulled",
                      [this](bool on) { setCable(on); }),
        {"network connectivity", "<full|limited|portal|none>", "what the connection reaches",
         [this](const QStringList& args, const QString&) {
             // Typed in any letters, published as the service spells them.
             static const QStringList levels = {"Full", "Limited", "Portal", "None"};
             QString level;
             for (const QString& candidate : levels) {
                 // Only a single argument can match, and "PORTAL" or "portal" both store "Portal".
                 if (args.size() == 1 && args.first().compare(candidate, Qt::CaseInsensitive) == 0)
                     level = candidate;
             }
             // No match or a wrong argument count leaves the level unchanged.
             if (level.isEmpty())
                 return ConsoleCommand::fail("usage: network connectivity <full|limited|portal|none>");
             m_connectivity = level;
             publishNetworkStatus();
             return ConsoleCommand::done("connectivity " + m_connectivity);
         }},
        {"network hostname", "<name>", "the device's host name",
         [this](const QStringList& args, const QString&) {
             if (args.size() != 1)
                 return ConsoleCommand::fail("usage: network hostname <name>");
             m_hostname = args.first();
             publishNetworkStatus();
             return ConsoleCommand::done("hostname " + m_hostname);
         }},
        {"network interface", "<name>", "the name of the wired interface (eth0 normally)",
         [this](const QStringList& args, const QString&) {
             if (args.size() != 1)
                 return ConsoleCommand::fail("usage: network interface <name>");
             m_interface = args.first();
             // The interface name appears in the status, state and config documents, so all of
             // them are republished.
             publishState();
             return ConsoleCommand::done("interface " + m_interface);
         }},
    };
}

QString NetworkService::summary() const
{
    // The address part shows what is in force, so it is empty while the cable is pulled.
    const QVariantMap now = addresses();
    return QStringLiteral("network: %1 cable %2, connectivity %3, method %4, address %5/%6 "
                          "gateway %7, host %8")
        .arg(m_interface, m_cable ? "plugged" : "pulled", m_connectivity, m_method,
             now.value("address").toString(), now.value("netmask").toString(),
             now.value("gateway").toString(), m_hostname);
}
