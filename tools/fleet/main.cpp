// The fleet console: lists the terminals bridged to a central broker, shows
// one terminal's configuration and applies change sets, from the command line.
#include "FleetConsole.h"
#include "FleetOptions.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("novk-fleet"));

    FleetOptions options;
    if (!options.parse(app.arguments())) {
        std::fprintf(stderr, "novk-fleet: %s\n\n%s", qPrintable(options.error()), qPrintable(FleetOptions::usage()));
        return 2;
    }
    if (options.help()) {
        std::fputs(qPrintable(FleetOptions::usage()), stdout);
        return 0;
    }
    // The MQTT client's own lines are for finding faults, not for the operator.
    if (!options.verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));

    FleetConsole console(options);
    QObject::connect(&console, &FleetConsole::finished, &app, [](int status) { QCoreApplication::exit(status); },
                     Qt::QueuedConnection);
    console.start();
    return app.exec();
}
