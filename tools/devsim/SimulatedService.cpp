/*
 * Shared plumbing of the simulated services: topics built from the base prefix, JSON publishing
 * through the link, the service-up switch and the console command helpers. The up flag gates both
 * directions. While it is false, publishToTopic drops output and receive drops input.
 * publishOffline writes to the link directly, so the offline status still goes out.
 */
#include "SimulatedService.h"

#include "CommandConsole.h"
#include "ServiceLink.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

SimulatedService::SimulatedService(ServiceLink& link, const QString& name, const QString& base,
                                   QObject* parent)
    : QObject(parent), m_link(link), m_name(name), m_tag("[Sim][" + name + "] "), m_base(base)
{
}

void SimulatedService::listen(const QString& suffix)
{
    m_link.subscribe(m_base + suffix);
}

void SimulatedService::listenTopic(const QString& topic)
{
    m_link.subscribe(topic);
}

void SimulatedService::publishJson(const QString& suffix, const QJsonObject& doc, bool retain)
{
    publishToTopic(m_base + suffix, doc, retain);
}

void SimulatedService::publishToTopic(const QString& topic, const QJsonObject& doc, bool retain)
{
    if (!m_up)
        return;
    const QByteArray payload = QJsonDocument(doc).toJson(QJsonDocument::Compact);
    qDebug().noquote().nospace() << m_tag << "-> " << topic << " " << payload;
    m_link.publish(topic, payload, retain);
}

// Writes straight to the link, because publishToTopic drops everything while the service is down.
// The message is retained, so later subscribers also see the service as down.
void SimulatedService::publishOffline()
{
    if (reportsLiveness())
        m_link.publish(m_base + "/status", R"({"service":false})", true);
}

// m_up changes before publishing, so coming up republishes the whole state and going down sends
// only the offline status.
void SimulatedService::setServiceUp(bool up)
{
    if (up == m_up)
        return;
    m_up = up;
    qInfo().noquote().nospace() << m_tag << "Service " << (up ? "up" : "down");
    emit serviceUpChanged(up);
    if (up)
        publishState();
    else
        publishOffline();
}

bool SimulatedService::receive(const QString& topic, const QByteArray& payload)
{
    return m_up && handleMessage(topic, payload);
}

// Example: a payload of only whitespace gives {} and true. "[1]" parses but is not an object, so
// it is logged as "other JSON value" and refused.
bool SimulatedService::parseObject(const QString& topic, const QByteArray& payload,
                                   QJsonObject* doc) const
{
    if (payload.trimmed().isEmpty()) {
        *doc = QJsonObject();
        return true;
    }
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject()) {
        qWarning().noquote().nospace() << m_tag << "WARN: Ignoring message on " << topic
                                       << ", not a JSON object: "
                                       << (error.error != QJsonParseError::NoError
                                               ? error.errorString()
                                               : QStringLiteral("other JSON value"));
        return false;
    }
    *doc = parsed.object();
    return true;
}

// operation is a suffix with a leading slash, such as "/card/read". With base "rfid", the topic
// "rfid/card/read/request/7" gives id "7"; an empty id or one with a further level is refused.
bool SimulatedService::isRequest(const QString& topic, const QString& operation, QString* id) const
{
    const QString prefix = m_base + operation + "/request/";
    if (!topic.startsWith(prefix))
        return false;
    const QString rest = topic.mid(prefix.size());
    if (rest.isEmpty() || rest.contains('/'))
        return false;
    *id = rest;
    return true;
}

// Responses are not retained and go to operation + "/response/" + id.
void SimulatedService::respond(const QString& operation, const QString& id,
                               const QJsonObject& answer)
{
    publishJson(operation + "/response/" + id, answer, false);
}

// Needs exactly one argument that parseSwitch accepts; the captured command name is reused in both
// the usage and the confirmation text.
ConsoleCommand SimulatedService::switchCommand(const QString& command, const QString& help,
                                               std::function<void(bool)> apply)
{
    return {command, "<on|off>", help,
            [command, apply](const QStringList& args, const QString&) {
                bool on = false;
                if (args.size() != 1 || !CommandConsole::parseSwitch(args.first(), &on))
                    return ConsoleCommand::fail("usage: " + command + " <on|off>");
                apply(on);
                return ConsoleCommand::done(command + " " + (on ? "on" : "off"));
            }};
}

// Switching the service off makes receive ignore every message and makes publishing silent.
ConsoleCommand SimulatedService::serviceCommand(const QString& prefix, const QString& what)
{
    return switchCommand(prefix + " service", "the " + what + " service up or down (down: answers nothing)",
                         [this](bool on) { setServiceUp(on); });
}
