/*
 * Parses the simulator's command line into the option fields. The fields start with their defaults
 * and are overwritten only by options that are given. Checks run in a fixed order, and the first
 * failure returns Error with a message; help returns Exit with the help text. The broker host must
 * be loopback. Base topics may not be empty, end in a slash or hold MQTT wildcards. Durations are
 * read in seconds and stored in milliseconds.
 */
#include "SimulatorOptions.h"

#include <QCommandLineParser>
#include <QHostAddress>

#include <cmath>

namespace {
// Accepts fractional seconds from 0 to 3600 and rounds to the nearest millisecond: "0.4" gives 400
// and "0.0004" gives 0. On failure msec is left as it was.
bool readSeconds(const QString& text, int* msec)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || seconds < 0 || seconds > 3600)
        return false;
    *msec = int(std::lround(seconds * 1000));
    return true;
}

// The range is inclusive at both ends; on failure value is left as it was.
bool readNumber(const QString& text, int minimum, int maximum, int* value)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || number < minimum || number > maximum)
        return false;
    *value = number;
    return true;
}
}

bool SimulatorOptions::isLoopback(const QString& host)
{
    if (host.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

SimulatorOptions::Outcome SimulatorOptions::parse(const QStringList& arguments, QString* message)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Plays the device services of the NOVK terminal UI against a local MQTT broker.\n"
        "Commands are read from standard input and from the control topic; type help.");
    const QCommandLineOption helpOption = parser.addHelpOption();

    struct TopicOption {
        QString name;
        QString* target;
        QString what;
    };
    // Each entry points at the field it fills. The field's current value is shown as the default
    // in the help text, so the fields must hold their defaults when parse is called.
    const QList<TopicOption> topics = {
        {"diz-base", &dizBase, "validation service"},
        {"barcode-base", &barcodeBase, "validator's barcode reader switches"},
        {"board-base", &boardBase, "I/O board"},
        {"inspector-base", &inspectorBase, "system inspector"},
        {"network-base", &networkBase, "network and Ethernet"},
        {"device-base", &deviceBase, "device service (update, clock)"},
        {"rfid-base", &rfidBase, "RFID reader"},
        {"dispenser-base", &dispenserBase, "card dispenser"},
        {"control-base", &controlBase, "simulator's own topics"},
    };

    // The host and port options default to the fields' current values, so parser.value returns
    // those when the option is absent.
    const QCommandLineOption hostOption("host", "Broker host, loopback only (default 127.0.0.1).", "host", host);
    const QCommandLineOption portOption("port", "Broker port (default 1883).", "port", QString::number(port));
    const QCommandLineOption userOption("username", "MQTT user name.", "name");
    const QCommandLineOption passwordOption("password", "MQTT password.", "password");
    const QCommandLineOption clientOption("client-id", "MQTT client identifier.", "id");
    const QCommandLineOption takeOption("take-delay", "Seconds before the driver takes an ejected card (default 3).", "seconds");
    const QCommandLineOption motionOption("motion", "Seconds a card movement of the dispenser takes (default 0.4).", "seconds");
    const QCommandLineOption detectOption("detect", "Seconds the reader takes to notice a card (default 0.3).", "seconds");
    const QCommandLineOption stackOption("stack", "Cards in the dispenser's stack at start (default 50).", "count");
    const QCommandLineOption capacityOption("capacity", "Capacity of the dispenser's stack (default 50).", "count");
    const QCommandLineOption stepOption("update-step", "Seconds between update progress reports (default 0.5).", "seconds");
    const QCommandLineOption checkOption("update-check", "Seconds an update check takes (default 1).", "seconds");
    const QCommandLineOption ntpOption("ntp-sync", "Seconds an NTP synchronisation takes (default 1.5).", "seconds");
    const QCommandLineOption noConsoleOption("no-console", "Do not read commands from standard input.");
    const QCommandLineOption verboseOption({"v", "verbose"}, "Log every message sent and received.");
    parser.addOptions({hostOption, portOption, userOption, passwordOption, clientOption});
    QList<QCommandLineOption> topicOptions;
    for (const TopicOption& t : topics) {
        topicOptions.append(QCommandLineOption(t.name, "Base topic of the " + t.what + " (default "
                                                           + *t.target + ").",
                                               "topic"));
        parser.addOption(topicOptions.last());
    }
    parser.addOptions({takeOption, motionOption, detectOption, stackOption, capacityOption,
                       stepOption, checkOption, ntpOption, noConsoleOption, verboseOption});

    // Parsing comes before the help check, so an unknown option is an error even alongside --help.
    if (!parser.parse(arguments)) {
        *message = parser.errorText();
        return Outcome::Error;
    }
    if (parser.isSet(helpOption)) {
        *message = parser.helpText();
        return Outcome::Exit;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *message = "Unexpected argument: " + parser.positionalArguments().first();
        return Outcome::Error;
    }

    // The host is checked even when left at its default.
    host = parser.value(hostOption);
    if (!isLoopback(host)) {
        *message = "Refusing broker host '" + host + "': only this machine (loopback) may be reached.";
        return Outcome::Error;
    }
    int number = 0;
    if (!readNumber(parser.value(portOption), 1, 65535, &number)) {
        *message = "Invalid port: " + parser.value(portOption);
        return Outcome::Error;
    }
    port = quint16(number);
    username = parser.value(userOption);
    password = parser.value(passwordOption);
    clientId = parser.value(clientOption);

    // topics and topicOptions were built in the same order, so index i pairs an option with its
    // field.
    for (int i = 0; i < topics.size(); ++i) {
        if (!parser.isSet(topicOptions.at(i)))
            continue;
        const QString topic = parser.value(topicOptions.at(i));
        // A base topic must be a plain prefix: services append suffixes beginning with "/" and
        // subscribe with wildcards of their own.
        if (topic.isEmpty() || topic.endsWith('/') || topic.contains('+') || topic.contains('#')) {
            *message = "Invalid base topic for --" + topics.at(i).name + ": '" + topic + "'";
            return Outcome::Error;
        }
        *topics.at(i).target = topic;
    }

    // Only options that are given overwrite their field; the others keep their millisecond
    // defaults.
    const QList<QPair<const QCommandLineOption*, int*>> durations = {
        {&takeOption, &takeDelayMs}, {&motionOption, &motionMs}, {&detectOption, &detectMs},
        {&stepOption, &updateStepMs}, {&checkOption, &updateCheckMs}, {&ntpOption, &ntpSyncMs},
    };
    for (const auto& d : durations) {
        if (parser.isSet(*d.first) && !readSeconds(parser.value(*d.first), d.second)) {
            *message = "Invalid duration for --" + d.first->names().first() + ": "
                       + parser.value(*d.first) + " (seconds, 0 to 3600)";
            return Outcome::Error;
        }
    }
    // Capacity is read before the stack count, because it bounds that count.
    if (parser.isSet(capacityOption)
        && !readNumber(parser.value(capacityOption), 0, 100000, &stackCapacity)) {
        *message = "Invalid capacity: " + parser.value(capacityOption);
        return Outcome::Error;
    }
    // Clamps the default count to the capacity: with a default of 50 and --capacity 20, the stack
    // starts with 20 cards.
    stackCount = std::min(stackCount, stackCapacity);
    // A given --stack must lie between 0 and the final capacity.
    if (parser.isSet(stackOption)
        && !readNumber(parser.value(stackOption), 0, stackCapacity, &stackCount)) {
        *message = "Invalid stack count: " + parser.value(stackOption) + " (0 to "
                   + QString::number(stackCapacity) + ")";
        return Outcome::Error;
    }
    // Commands are read from standard input unless --no-console is given.
    console = !parser.isSet(noConsoleOption);
    verbose = parser.isSet(verboseOption);
    return Outcome::Run;
}
