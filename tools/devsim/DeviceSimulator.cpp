/*
 * Builds the eight simulated services from the options, applies their timings and wires them
 * together. The dispenser's card movements place and remove tags in the reader's field, and every
 * reader state or service-up change is copied to the terminal service. Link messages go either to
 * the control handler, which runs them as console lines and publishes a JSON answer, or to every
 * service in turn. On each connection and on the publish command, every service republishes its
 * state or its offline state, followed last by the control status.
 */
#include "DeviceSimulator.h"

#include "ServiceLink.h"

#include <QDebug>
#include <QJsonDocument>

DeviceSimulator::DeviceSimulator(ServiceLink& link, const SimulatorOptions& options, QObject* parent)
    : QObject(parent),
      m_link(link),
      m_options(options),
      m_terminal(link, options.dizBase, options.barcodeBase),
      m_board(link, options.boardBase),
      m_inspector(link, options.inspectorBase),
      m_network(link, options.networkBase),
      m_clock(link, options.deviceBase),
      m_update(link, options.deviceBase),
      m_reader(link, options.rfidBase),
      m_dispenser(link, options.dispenserBase, options.stackCapacity, options.stackCount)
{
    // The options' timings are handed to the services here, since only the dispenser's capacity
    // and count go through its constructor.
    m_dispenser.setMotionMs(options.motionMs);
    m_dispenser.setTakeDelayMs(options.takeDelayMs);
    m_reader.setDetectMs(options.detectMs);
    m_update.setStepMs(options.updateStepMs);
    m_update.setCheckMs(options.updateCheckMs);
    m_clock.setSyncMs(options.ntpSyncMs);

    // The dispenser's reader position lies in the reader's field.
    connect(&m_dispenser, &DispenserService::cardArrivedAtReader, this,
            [this](const QString& uid, int type) {
                // If the field already holds another tag, the placement is refused and only a
                // warning shows it; the dispenser still counts the card as at its reader.
                if (!m_reader.placeTag(uid, type))
                    qWarning().noquote().nospace()
                        << "[Sim] WARN: Card " << uid << " lies at the reader, but the field holds "
                        << m_reader.tagInField();
            });
    connect(&m_dispenser, &DispenserService::cardLeftReader, &m_reader,
            [this](const QString& uid) { m_reader.removeTag(uid); });
    // Both signals push the reader's state, error and service-up flag together, so the terminal
    // never gets one without the others.
    auto reportReader = [this] {
        m_terminal.setReaderState(m_reader.state(), m_reader.error(), m_reader.isServiceUp());
    };
    connect(&m_reader, &ReaderService::stateChanged, this, reportReader);
    connect(&m_reader, &ReaderService::serviceUpChanged, this, reportReader);

    connect(&m_link, &ServiceLink::connected, this, &DeviceSimulator::onConnected);
    connect(&m_link, &ServiceLink::received, this, &DeviceSimulator::onReceived);

    // The built-in commands go in first, so on a name of equal length they win over a service's
    // command.
    m_console.add({"help", "[words]", "list the commands (those starting with the words)",
                   [this](const QStringList&, const QString& rest) {
                       // rest is the raw text after "help", so "help dispenser" lists only
                       // commands starting with "dispenser".
                       return ConsoleCommand::done(m_console.helpText(rest));
                   }});
    m_console.add({"state", "", "show the state of every service",
                   [this](const QStringList&, const QString&) {
                       QStringList lines;
                       for (SimulatedService* service : services())
                           lines.append(service->summary());
                       return ConsoleCommand::done(lines.join('\n'));
                   }});
    m_console.add({"publish", "", "publish every service's state again",
                   [this](const QStringList&, const QString&) {
                       // Reuses the connection handler, so the control status is published again
                       // as well.
                       onConnected();
                       return ConsoleCommand::done("state published");
                   }});
    m_console.add({"quit", "", "report the services down and stop",
                   [this](const QStringList&, const QString&) {
                       emit quitRequested();
                       return ConsoleCommand::done("stopping");
                   }});
    // Service commands are collected once, here, in the order of services().
    for (SimulatedService* service : services())
        m_console.add(service->commands());
}

QList<SimulatedService*> DeviceSimulator::services()
{
    // This order sets the order of subscription, publication, summaries and message delivery.
    return {&m_terminal, &m_board,  &m_inspector, &m_network,
            &m_clock,    &m_update, &m_reader,    &m_dispenser};
}

void DeviceSimulator::start()
{
    for (SimulatedService* service : services())
        service->subscribe();
    m_link.subscribe(commandTopic());
    // Requests carry an id in the last topic level, which onControlMessage reuses for the response
    // topic.
    m_link.subscribe(commandTopic() + "/request/+");
}

void DeviceSimulator::onConnected()
{
    qInfo().noquote().nospace() << "[Sim] Publishing the state of every service";
    for (SimulatedService* service : services()) {
        if (service->isServiceUp())
            service->publishState();
        else
            service->publishOffline();
    }
    // Last, so that it tells a watcher that everything else is in place.
    m_link.publish(statusTopic(), R"({"service":true})", true);
}

void DeviceSimulator::publishOffline()
{
    for (SimulatedService* service : services())
        service->publishOffline();
    m_link.publish(statusTopic(), R"({"service":false})", true);
}

void DeviceSimulator::onReceived(const QString& topic, const QByteArray& payload)
{
    qDebug().noquote().nospace() << "[Sim] <- " << topic << " " << payload;
    if (topic.startsWith(commandTopic())) {
        onControlMessage(topic, payload);
        return;
    }
    // A topic may concern more than one service (the validator's card reader
    // is the reader service), so every service sees every message.
    bool handled = false;
    for (SimulatedService* service : services())
        handled = service->receive(topic, payload) || handled;
    if (!handled)
        qDebug().noquote().nospace() << "[Sim] Nobody handles " << topic;
}

void DeviceSimulator::onControlMessage(const QString& topic, const QByteArray& payload)
{
    const QString requestPrefix = commandTopic() + "/request/";
    const bool isRequest = topic.startsWith(requestPrefix);
    if (!isRequest && topic != commandTopic())
        return;  // our own replies

    // A bare command line, or {"command": "..."}.
    QString line = QString::fromUtf8(payload);
    const QJsonDocument doc = QJsonDocument::fromJson(payload);
    if (doc.isObject())
        line = doc.object().value("command").toString();

    qInfo().noquote().nospace() << "[Sim] Control command : " << line;
    const ConsoleCommand::Result result = execute(line);
    QJsonObject answer{{"command", line}, {"ok", result.ok}, {"output", result.text}};
    QString replyTopic = commandTopic() + "/reply";
    if (isRequest) {
        answer.insert("completed", result.ok);
        // Example: a request on <control>/command/request/42 is answered on
        // <control>/command/response/42 with completed set, while a plain line on
        // <control>/command is answered on <control>/command/reply.
        replyTopic = commandTopic() + "/response/" + topic.mid(requestPrefix.size());
    }
    m_link.publish(replyTopic, QJsonDocument(answer).toJson(QJsonDocument::Compact), false);
}

ConsoleCommand::Result DeviceSimulator::execute(const QString& line)
{
    return m_console.execute(line);
}
