/*
 * Imitates one terminal on the broker for fleet tests, connecting with the client id "terminal-"
 * plus its id. start() publishes a retained status, and optionally a retained bridge record, then
 * subscribes to get requests and config/set. onMessage answers info and config requests from the
 * held objects and merges accepted changes into config. It refuses a displayOffMin outside 0 to
 * 1440 with a config/error, and in Silent manner it answers nothing.
 */
#include "FakeTerminal.h"

#include <QJsonArray>
#include <QJsonDocument>

FakeTerminal::FakeTerminal(quint16 port, const QString& id, Manner manner)
    : id(id)
    , info { { "version", "1.4.2" }, { "deviceId", id } }
    , config { { "gui", QJsonObject { { "isEntryGate", true }, { "displayOffMin", 10 }, { "settingsPin", "********" } } },
               { "mqtt", QJsonObject { { "host", "127.0.0.1" }, { "password", "********" } } } }
    , m_manner(manner)
    , m_peer(port, "terminal-" + id)
{
    connect(&m_peer.connection(), &manager::MqttConnection::messageReceived, this, &FakeTerminal::onMessage);
}

bool FakeTerminal::start(bool running, bool technician, const QByteArray& bridge)
{
    // The status is retained at QoS 1, so late subscribers receive it; the && chain stops at the
    // first failing step.
    const QJsonObject status = running ? QJsonObject { { "service", true }, { "technician", technician } }
                                       : QJsonObject { { "service", false } };
    return m_peer.connectToBroker() && m_peer.subscribe(topic("+/get"), 2) && m_peer.subscribe(topic("config/set"), 2)
        && m_peer.publish(topic("status"), QJsonDocument(status).toJson(QJsonDocument::Compact), 1, true)
        && (bridge.isEmpty() || m_peer.publish("fleet/" + id + "/bridge", bridge, 1, true));
}

QString FakeTerminal::refusal(const QJsonObject& changes)
{
    const QJsonValue value = changes.value("gui").toObject().value("displayOffMin");
    // An absent displayOffMin is accepted; for example 1500 gives "out of range" and a string
    // gives "not a whole number".
    if (value.isUndefined() || (value.isDouble() && value.toDouble() >= 0 && value.toDouble() <= 1440))
        return QString();
    return value.isDouble() ? "out of range" : "not a whole number";
}

void FakeTerminal::onMessage(const manager::MqttMessage& message)
{
    if (m_manner == Manner::Silent)
        return;
    const auto publish = [this](const QString& suffix, const QJsonObject& body) {
        m_peer.publish(topic(suffix), QJsonDocument(body).toJson(QJsonDocument::Compact), 0);
    };
    if (message.topic == topic("info/get")) {
        publish("info", info);
    } else if (message.topic == topic("config/get")) {
        publish("config", config);
    } else if (message.topic == topic("config/set")) {
        // Counted before validation, so refused sets are counted too.
        ++changeSets;
        const QJsonObject changes = QJsonDocument::fromJson(message.payload).object();
        const QString why = refusal(changes);
        if (!why.isEmpty()) {
            const QJsonObject refused { { "key", "gui/displayOffMin" },
                                        { "value", QString::fromUtf8(QJsonDocument(changes).toJson(QJsonDocument::Compact)) },
                                        { "reason", why } };
            publish("config/error", { { "error", "Configuration change refused" }, { "refused", QJsonArray { refused } } });
            return;
        }
        // Changes are merged key by key into each group, and a group that is not held yet is
        // created.
        for (auto group = changes.begin(); group != changes.end(); ++group) {
            QJsonObject held = config.value(group.key()).toObject();
            const QJsonObject wanted = group.value().toObject();
            for (auto it = wanted.begin(); it != wanted.end(); ++it)
                held.insert(it.key(), it.value());
            config.insert(group.key(), held);
        }
        publish("config", config);
    }
}
