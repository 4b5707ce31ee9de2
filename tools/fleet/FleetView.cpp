/*
 * Keeps one MQTT connection to the central broker and a map of terminals built from the messages
 * on their topics. start() subscribes to every terminal's topics through a single-level wildcard
 * for the id, plus a topic private to this process, then connects. On each connect the console
 * publishes to that private topic, and its echo, arriving after what the broker keeps, raises
 * settled() once. Every other message is split into id and suffix, recorded into the map and
 * passed on as heard(); ask() and publish() send QoS 2 requests to a terminal's own ui topics.
 */
#include "FleetView.h"

#include <QCoreApplication>
#include <QJsonDocument>

FleetView::FleetView(const QString& prefix, QObject* parent)
    : QObject(parent)
    , m_prefix(prefix)
    , m_syncTopic(QStringLiteral("novk-fleet-console/%1/sync").arg(QCoreApplication::applicationPid()))
{
    connect(&m_mqtt, &manager::MqttClient::received, this, &FleetView::onReceived);
    connect(&m_mqtt, &manager::MqttClient::disconnected, this, &FleetView::lost);
    // The broker sends what it keeps right after granting a subscription;
    // the console's own message, sent after the grants, comes after all of it.
    connect(&m_mqtt, &manager::MqttClient::connected, this,
            [this] { m_mqtt.publish(QByteArrayLiteral("sync"), m_syncTopic, 1, false); });
}

void FleetView::start()
{
    // "+" matches one level, so an id never contains '/'; the bridge topic sits directly under the
    // id, not under "ui".
    for (const char* suffix : { "/ui/status", "/ui/info", "/ui/config", "/ui/config/error", "/bridge" })
        m_mqtt.subscribe(m_prefix + QStringLiteral("/+") + QLatin1String(suffix), 1);
    m_mqtt.subscribe(m_syncTopic, 1);
    m_mqtt.setClientId(QStringLiteral("novk-fleet-console-%1").arg(QCoreApplication::applicationPid()));
    m_mqtt.connect();
}

QString FleetView::topic(const QString& id, const QString& suffix) const
{
    return m_prefix + QLatin1Char('/') + id + QStringLiteral("/ui/") + suffix;
}

bool FleetView::ask(const QString& id)
{
    // Short-circuit: config/get is sent only when info/get was accepted.
    return m_mqtt.publish(QByteArrayLiteral("{}"), topic(id, QStringLiteral("info/get")), 2, false)
        && m_mqtt.publish(QByteArrayLiteral("{}"), topic(id, QStringLiteral("config/get")), 2, false);
}

bool FleetView::publish(const QString& id, const QString& suffix, const QJsonObject& body)
{
    return m_mqtt.publish(QJsonDocument(body).toJson(QJsonDocument::Compact), topic(id, suffix), 2, false);
}

void FleetView::onReceived(const QByteArray& payload, const QByteArray& topic, bool retained)
{
    Q_UNUSED(retained)
    const QString name = QString::fromUtf8(topic);
    if (name == m_syncTopic) {
        // A later sync echo, such as after a reconnect publishes again, does not emit settled() a
        // second time.
        if (!m_settled) {
            m_settled = true;
            emit settled();
        }
        return;
    }
    if (!name.startsWith(m_prefix + QLatin1Char('/')))
        return;
    const QString rest = name.mid(m_prefix.size() + 1);
    const int slash = rest.indexOf(QLatin1Char('/'));
    // Topics with an empty id or nothing after the id are ignored.
    if (slash <= 0)
        return;
    const QString id = rest.left(slash);
    QString suffix = rest.mid(slash + 1);
    // "fleet/T1/ui/config/error" yields suffix "config/error", while "fleet/T1/bridge" keeps
    // "bridge".
    if (suffix.startsWith(QLatin1String("ui/")))
        suffix = suffix.mid(3);
    record(id, suffix, payload);
    emit heard(id, suffix, payload);
}

void FleetView::record(const QString& id, const QString& suffix, const QByteArray& payload)
{
    // The entry is created on any terminal message, even a suffix not stored below such as
    // "config/error".
    FleetTerminal& terminal = m_terminals[id];
    terminal.id = id;
    // A payload that is not a JSON object gives an empty object, so a status then reads as not
    // running and no technician.
    const QJsonObject body = QJsonDocument::fromJson(payload).object();
    if (suffix == QLatin1String("status")) {
        terminal.statusSeen = true;
        terminal.running = body.value(QLatin1String("service")).toBool();
        terminal.technician = body.value(QLatin1String("technician")).toBool();
    } else if (suffix == QLatin1String("bridge")) {
        // Anything but "1" after trimming, such as "0" or an empty payload, marks the bridge down.
        terminal.bridge = payload.trimmed() == "1" ? 1 : 0;
    } else if (suffix == QLatin1String("info")) {
        terminal.infoSeen = true;
        terminal.info = body;
    } else if (suffix == QLatin1String("config")) {
        terminal.configSeen = true;
        terminal.config = body;
    }
}
