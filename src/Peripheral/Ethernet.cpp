/*
 * Mirrors the network service's state and configuration reports for the wired interface into
 * properties, and publishes a new configuration on save(). Reports naming the USB gadget link are
 * dropped before any field changes. The constructor routes /state and /config to the two handlers,
 * subscribes to just those topics, and accepts() claims only them. Address records are compared as
 * maps and replaced whole, so a report emits at most one signal per record. The method is held
 * apart from the config record, and save() combines the two.
 */
#include "Ethernet.h"

#include "AssignChanged.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace manager {

namespace {

// The USB gadget link shares the service's topics but is not the terminal's
// Ethernet port; its reports would overwrite the port's.
const QString UsbGadget = QStringLiteral("usb0");

QString mapText(const QVariantMap& map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

} // namespace

Ethernet::Ethernet(MqttClient& mqtt, const QString& base, QObject* parent)
    : ServiceProxy(mqtt, base, parent)
    // Parented so that QML never takes ownership of the address records.
    , m_ipv4(this)
    , m_config(this)
{
    setLogTag(QStringLiteral("[Network][Ethernet] "));
    setRefreshOnConnect(true);

    using namespace std::placeholders;
    routeSuffix(QStringLiteral("/state"), std::bind(&Ethernet::onStateReceived, this, _1, _2));
    routeSuffix(QStringLiteral("/config"), std::bind(&Ethernet::onConfigReceived, this, _1, _2));

    subscribe();
}

void Ethernet::subscribe()
{
    subscribeTopics({ base() + QStringLiteral("/state"), base() + QStringLiteral("/config") });
}

bool Ethernet::accepts(const QString& topic) const
{
    // The network proxy reads the other topics of the same base; a bad
    // message there is its to report, not ours.
    return topic == base() + QStringLiteral("/state") || topic == base() + QStringLiteral("/config");
}

// Each string field is updated on its own and emits only when it differs. A missing member reads
// as empty, so a report with no interface member is not the gadget and clears the interface. Any
// other interface name replaces the one held.
void Ethernet::onStateReceived(const QJsonObject& message, const QString& topic)
{
    logInfo() << "Processing state topic " << topic;
    const QString interface = message.value(QStringLiteral("interface")).toString();
    if (interface == UsbGadget)
        return;

    if (assignChanged(m_interface, interface)) {
        logInfo() << "Interface changed : " << m_interface;
        emit interfaceChanged();
    }
    if (assignChanged(m_type, message.value(QStringLiteral("typeStr")).toString())) {
        logInfo() << "Type changed : " << m_type;
        emit typeChanged();
    }
    if (assignChanged(m_state, message.value(QStringLiteral("stateStr")).toString())) {
        logInfo() << "State changed : " << m_state;
        emit stateChanged();
    }
    if (assignChanged(m_reason, message.value(QStringLiteral("reasonStr")).toString())) {
        logInfo() << "Reason changed : " << m_reason;
        emit reasonChanged();
    }
    if (assignChanged(m_mac, message.value(QStringLiteral("mac")).toString())) {
        logInfo() << "MAC changed : " << m_mac;
        emit macChanged();
    }
    // A missing ipv4 member gives an empty map. The record is replaced whenever the map differs
    // from the record's own map.
    const QVariantMap ipv4 = message.value(QStringLiteral("ipv4")).toObject().toVariantMap();
    if (ipv4 != m_ipv4.toMap()) {
        logInfo() << "IPv4 changed : " << mapText(ipv4);
        m_ipv4.fromMap(ipv4);
        emit ipv4Changed();
    }
}

// The whole message, including interface and method, goes into the config record. The method is
// also stored through setMethod(), so a report overwrites a method chosen in the editor but not
// yet saved.
void Ethernet::onConfigReceived(const QJsonObject& message, const QString& topic)
{
    logInfo() << "Processing config topic " << topic;
    if (message.value(QStringLiteral("interface")).toString() == UsbGadget)
        return;

    setMethod(message.value(QStringLiteral("method")).toString());
    const QVariantMap config = message.toVariantMap();
    if (config != m_config.toMap()) {
        logInfo() << "IPv4 changed : " << mapText(config);
        m_config.fromMap(config);
        emit configChanged();
    }
}

void Ethernet::setMethod(const QString& value)
{
    if (value == m_method)
        return;
    logInfo() << "Method changed : " << value;
    m_method = value;
    emit methodChanged();
}

// The body uses the interface last reported, so saving before any state report sends an empty
// interface. For "dhcp", the five address fields go out empty while m_config keeps them for the
// editor.
void Ethernet::save()
{
    logInfo() << "Saving configuration";
    logInfo() << "-------------------------";
    logInfo() << "Method  : " << m_method;
    logInfo() << "Address : " << m_config.address();
    logInfo() << "Netmask : " << m_config.mask();
    logInfo() << "Gateway : " << m_config.gateway();
    logInfo() << "DNS     : " << m_config.dns0() << ", " << m_config.dns1();
    logInfo() << "-------------------------";

    // Static addresses left in the editor must not reach the service unless
    // they are meant to be used.
    const bool manual = m_method == QLatin1String("manual");
    const QJsonObject body {
        { "interface", m_interface },
        { "method", m_method },
        { "address", manual ? m_config.address() : QString() },
        { "netmask", manual ? m_config.mask() : QString() },
        { "gateway", manual ? m_config.gateway() : QString() },
        { "dns0", manual ? m_config.dns0() : QString() },
        { "dns1", manual ? m_config.dns1() : QString() },
    };
    publishJson(QStringLiteral("/config/set"), body);
}

// Only publishes the two requests; the answers come back through the normal /state and /config
// routes.
void Ethernet::reset()
{
    logInfo() << "Refreshing data";
    publishJson(QStringLiteral("/state/get"), QJsonObject());
    publishJson(QStringLiteral("/config/get"), QJsonObject());
}

} // namespace manager
