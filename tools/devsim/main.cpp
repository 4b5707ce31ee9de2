/*
 * Starts the device simulator: it reads the command line, sets up the MQTT client with a last
 * will, and hands the client to the simulator through an MqttLink. Two paths end the run, a quit
 * request from the simulator and a termination request, and both go through the same stop
 * sequence. An optional console reads lines from standard input and passes them to the simulator
 * as commands. The simulator is started before the connection is opened, and the event loop then
 * runs until the stop sequence quits it.
 */
#include "DeviceSimulator.h"
#include "MqttClient.h"
#include "MqttLink.h"
#include "SimulatorOptions.h"
#include "StdinConsole.h"
#include "TerminationWatcher.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    app.setApplicationName("novk-devsim");

    SimulatorOptions options;
    QString message;
    // Exit covers output such as help, which is printed before leaving with status 0; Error leaves
    // with status 1; only Run goes on.
    switch (options.parse(app.arguments(), &message)) {
    case SimulatorOptions::Outcome::Exit:
        QTextStream(stdout) << message;
        return 0;
    case SimulatorOptions::Outcome::Error:
        QTextStream(stderr) << "ERROR: " << message << "\n";
        return 1;
    case SimulatorOptions::Outcome::Run:
        break;
    }

    qSetMessagePattern("%{time hh:mm:ss.zzz} %{message}");
    if (!options.verbose)
        QLoggingCategory::setFilterRules("default.debug=false");

    manager::MqttClient mqtt;
    mqtt.setHostname(options.host);
    mqtt.setPort(options.port);
    mqtt.setUsername(options.username);
    mqtt.setPassword(options.password);
    // Without a given id, the process id makes one, for example novk-devsim_4711, so two
    // simulators on one host do not share a client id.
    mqtt.setClientId(options.clientId.isEmpty()
                         ? QStringLiteral("novk-devsim_%1").arg(QCoreApplication::applicationPid())
                         : options.clientId);

    MqttLink link(mqtt);
    DeviceSimulator simulator(link, options);
    // Should the simulator vanish, the broker tells its listeners.
    mqtt.setWillTopic(simulator.statusTopic());
    mqtt.setWillMessage(R"({"service":false})");

    // Both the simulator's quit request and a termination request run this lambda, so the offline
    // state is always published before the process quits.
    auto stop = [&] {
        simulator.publishOffline();
        // Give the connection a moment to send the last words, then leave
        // cleanly so that the broker does not publish the will as well.
        QTimer::singleShot(300, &app, [&] {
            mqtt.disconnect();
            QTimer::singleShot(100, &app, &QCoreApplication::quit);
        });
    };
    QObject::connect(&simulator, &DeviceSimulator::quitRequested, &app, stop);
    TerminationWatcher termination;
    QObject::connect(&termination, &TerminationWatcher::terminationRequested, &app, stop);

    StdinConsole* console = nullptr;
    // The console is parented to app, which frees it, and each entered line becomes one simulator
    // command; an empty result text prints nothing.
    if (options.console) {
        console = new StdinConsole(0, &app);
        QObject::connect(console, &StdinConsole::lineEntered, &app, [&](const QString& line) {
            const ConsoleCommand::Result result = simulator.execute(line);
            if (!result.text.isEmpty()) {
                // Output is written with stdio and flushed at once so it shows without delay when
                // stdout is a pipe.
                std::fputs(qPrintable((result.ok ? "" : "ERROR: ") + result.text + "\n"), stdout);
                std::fflush(stdout);
            }
        });
    }

    // The simulator is started before the connection exists, so whatever it does on start is in
    // place when the broker connects.
    simulator.start();
    mqtt.connect();
    return app.exec();
}
