#pragma once

#include "BoardService.h"
#include "ClockService.h"
#include "CommandConsole.h"
#include "DispenserService.h"
#include "InspectorService.h"
#include "NetworkService.h"
#include "ReaderService.h"
#include "SimulatorOptions.h"
#include "TerminalService.h"
#include "UpdateService.h"

#include <QObject>

class ServiceLink;

// All simulated services on one link: it routes every incoming message to
// them, ties the dispenser's transport to the reader's field and the reader
// to the validation service, republishes every state on each connection, and
// runs the control commands from the console or the control topic.
class DeviceSimulator : public QObject {
    Q_OBJECT
public:
    DeviceSimulator(ServiceLink& link, const SimulatorOptions& options, QObject* parent = nullptr);

    // Subscribes every service's topics and the control topics.
    void start();
    ConsoleCommand::Result execute(const QString& line);
    // Reports every service with a liveness flag as down.
    void publishOffline();

    QString commandTopic() const { return m_options.controlBase + "/command"; }
    QString statusTopic() const { return m_options.controlBase + "/status"; }

    TerminalService& terminal() { return m_terminal; }
    BoardService& board() { return m_board; }
    InspectorService& inspector() { return m_inspector; }
    NetworkService& network() { return m_network; }
    ClockService& clock() { return m_clock; }
    UpdateService& update() { return m_update; }
    ReaderService& reader() { return m_reader; }
    DispenserService& dispenser() { return m_dispenser; }

signals:
    void quitRequested();

private:
    void onConnected();
    void onReceived(const QString& topic, const QByteArray& payload);
    void onControlMessage(const QString& topic, const QByteArray& payload);
    QList<SimulatedService*> services();

    ServiceLink& m_link;
    SimulatorOptions m_options;
    TerminalService m_terminal;
    BoardService m_board;
    InspectorService m_inspector;
    NetworkService m_network;
    ClockService m_clock;
    UpdateService m_update;
    ReaderService m_reader;
    DispenserService m_dispenser;
    CommandConsole m_console;
};
