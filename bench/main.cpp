// The terminal UI's benchmark: every figure of the program side by side with
// its floor, measured in the same run. See scripts/bench.sh.
#include "BenchFigures.h"
#include "BenchTable.h"
#include "MqttBroker.h"

#include <QCommandLineParser>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // parser.process(app) below reads its arguments from this application object and handles
    // --help.
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Measures the terminal UI against its floors and prints one table.");
    parser.addHelpOption();
    const QCommandLineOption program("program", "The terminal UI program.", "path");
    const QCommandLineOption mqttFloor("mqtt-floor", "The bare broker client.", "path");
    const QCommandLineOption quickFloor("quick-floor", "The bare Qt Quick program.", "path");
    // The fourth argument is the default used when the option is absent; values go through toInt
    // below, so text that is not a number reads as 0 and is then raised to the minimum.
    const QCommandLineOption messages("messages", "Status messages per burst.", "n", "10000");
    const QCommandLineOption bursts("bursts", "Measured bursts of status messages.", "n", "5");
    const QCommandLineOption tickets("tickets", "Ticket round trips of each side.", "n", "200");
    const QCommandLineOption starts("starts", "Starts of each program.", "n", "5");
    const QCommandLineOption rssWait("rss-wait-ms", "When resident memory is read after a start.", "ms", "10000");
    const QCommandLineOption events("events", "Events held by the event log.", "n", "1000");
    const QCommandLineOption eventSamples("event-samples", "Samples of each event figure.", "n", "30");
    const QCommandLineOption only("only",
                                  "Measures only these groups of figures, comma-separated: messages (status CPU and "
                                  "ticket latency), starts (first frame, first publication, memory), events, page.",
                                  "groups", "messages,starts,events,page");
    parser.addOptions({ program, mqttFloor, quickFloor, messages, bursts, tickets, starts, rssWait, events,
                        eventSamples, only });
    parser.process(app);
    // The three programs have no default. Without any of them the run stops with 2 before a broker
    // starts, apart from the 1 of a failed broker or an incomplete run.
    if (!parser.isSet(program) || !parser.isSet(mqttFloor) || !parser.isSet(quickFloor)) {
        std::fprintf(stderr, "--program, --mqtt-floor and --quick-floor are needed\n");
        return 2;
    }

    // The load average is read now and again after the last figure, and the table gets both, so a
    // busy machine shows in the output.
    const QString loadBefore = BenchTable::loadAverage();
    MqttBroker broker;
    // The broker as a kiosk runs it, with mosquitto's own defaults.
    MqttBroker kioskBroker;
    // Unlike the first broker, this one is told not to set no-delay; the start figures use its
    // port.
    kioskBroker.setNoDelay(false);
    // Both brokers must start; the first that fails prints its log and ends the run with 1 before
    // any figure is measured.
    for (MqttBroker *one : { &broker, &kioskBroker }) {
        if (!one->start()) {
            std::fprintf(stderr, "The broker did not start:\n%s\n", qPrintable(one->log()));
            return 1;
        }
    }

    BenchFigures::Options options;
    options.program = parser.value(program);
    options.mqttFloor = parser.value(mqttFloor);
    options.quickFloor = parser.value(quickFloor);
    options.port = broker.port();
    options.startPort = kioskBroker.port();
    // Every count is at least 1, so --bursts=0 or --bursts=abc measures one burst; only the memory
    // wait may be 0.
    options.messages = qMax(1, parser.value(messages).toInt());
    options.bursts = qMax(1, parser.value(bursts).toInt());
    options.tickets = qMax(1, parser.value(tickets).toInt());
    options.starts = qMax(1, parser.value(starts).toInt());
    options.rssWaitMs = qMax(0, parser.value(rssWait).toInt());
    options.heldEvents = qMax(1, parser.value(events).toInt());
    options.eventSamples = qMax(1, parser.value(eventSamples).toInt());

    BenchTable table;
    BenchFigures figures(options, table);
    // Groups match by whole name and unknown names are ignored; --only=events,,page runs two
    // groups, because the empty entry is dropped.
    const QStringList groups = parser.value(only).split(QLatin1Char(','), Qt::SkipEmptyParts);
    bool complete = true;
    // The measure is called before the &&, so a failed group never skips a later one; complete
    // stays true only if every selected group succeeds.
    if (groups.contains(QLatin1String("messages")))
        complete = figures.measureMessages() && complete;
    if (groups.contains(QLatin1String("starts")))
        complete = figures.measureStarts() && complete;
    if (groups.contains(QLatin1String("events")))
        complete = figures.measureEventStore() && complete;
    if (groups.contains(QLatin1String("page")))
        complete = figures.measureEventPage() && complete;

    // The table is printed even when a group failed; the exit code then is 1.
    std::printf("%s", qPrintable(table.text(loadBefore, BenchTable::loadAverage())));
    std::fflush(stdout);
    return complete ? 0 : 1;
}
