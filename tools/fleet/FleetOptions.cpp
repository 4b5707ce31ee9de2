/*
 * Parses the fleet tool's command line into public fields: connection settings, the command, ids,
 * filter terms and a change set. parse() first handles help, then checks each option in turn, then
 * reads the positional words: the first names the command and the rest are its arguments. Every
 * rejection goes through fail(), which stores the message and returns false, so parse() stops at
 * the first error. usage() is the text that goes with these rules.
 */
#include "FleetOptions.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

// The exit statuses in this text are the ones the console passes to done().
QString FleetOptions::usage()
{
    return QStringLiteral(
        "Usage: novk-fleet [options] list [TERM...]\n"
        "       novk-fleet [options] show ID\n"
        "       novk-fleet [options] apply CHANGES (ID... | --all | --filter TERM...)\n"
        "\n"
        "Watches and configures the terminals bridged to a central broker.\n"
        "  list    every terminal (or those matching all TERMs): availability, versions\n"
        "          (its own and its validator's), gate, technician logged in, last fault\n"
        "  show    one terminal's configuration, secrets masked\n"
        "  apply   a change set (JSON text, or @file), for example '{\"gui\": {\"displayOffMin\": 5}}',\n"
        "          to the terminals named (comma or blank separated), to --all, or to those\n"
        "          matching every --filter TERM; says per terminal whether it was applied\n"
        "TERM: id=<wildcard>, up=true|false, gate=entry|exit, version=<v>, validator=<v>,\n"
        "      technician=true|false, or <group>/<name>=<value> of the configuration\n"
        "\n"
        "Options:\n"
        "  -H, --host <host>         central broker (default 127.0.0.1)\n"
        "  -P, --port <port>         its port (default 1883)\n"
        "  -u, --username <name>     user on the central broker\n"
        "  --password-file <file>    its password, first line of the file\n"
        "                            (or the environment variable NOVK_FLEET_PASSWORD)\n"
        "  --prefix <topic>          the fleet's topic prefix (default fleet)\n"
        "  -t, --timeout <seconds>   how long the broker and the terminals may take (default 10)\n"
        "  --progress                a progress bar on standard error (default: when it is a terminal)\n"
        "  -v, --verbose             the MQTT client's log on standard error\n"
        "\n"
        "Exit status: 0 all well, 1 a terminal refused, did not answer or was not reachable,\n"
        "2 a wrong command line or no central broker.\n");
}

// fail() returns false so that parse() can end with a single return fail(...) statement.
bool FleetOptions::fail(const QString& error)
{
    m_error = error;
    return false;
}

bool FleetOptions::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Options written after the command words are still read as options, so "apply CHANGES --all"
    // works.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption helpOption(QStringList { "h", "help" });
    const QCommandLineOption hostOption({ "H", "host" }, QString(), "host");
    const QCommandLineOption portOption({ "P", "port" }, QString(), "port");
    const QCommandLineOption userOption({ "u", "username" }, QString(), "name");
    const QCommandLineOption passwordOption("password-file", QString(), "file");
    const QCommandLineOption prefixOption("prefix", QString(), "topic");
    const QCommandLineOption timeoutOption({ "t", "timeout" }, QString(), "seconds");
    const QCommandLineOption progressOption("progress");
    const QCommandLineOption verboseOption(QStringList { "v", "verbose" });
    const QCommandLineOption allOption("all");
    const QCommandLineOption filterOption("filter", QString(), "term");
    parser.addOptions({ helpOption, hostOption, portOption, userOption, passwordOption, prefixOption, timeoutOption,
                        progressOption, verboseOption, allOption, filterOption });
    // An unknown option or a missing option value ends here with the parser's own message.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    // Help returns true at once, before any other value is checked.
    if (parser.isSet(helpOption)) {
        m_help = true;
        return true;
    }

    if (parser.isSet(hostOption))
        host = parser.value(hostOption);
    // toUInt rejects text that is not a number, and the range check rejects 0 and values above
    // 65535.
    if (parser.isSet(portOption)) {
        bool ok = false;
        const uint value = parser.value(portOption).toUInt(&ok);
        if (!ok || value < 1 || value > 65535)
            return fail(QStringLiteral("port \"%1\" is not 1 to 65535").arg(parser.value(portOption)));
        port = quint16(value);
    }
    username = parser.value(userOption);
    // The environment variable gives the password first; a password file, when one is given,
    // replaces it.
    password = qEnvironmentVariable("NOVK_FLEET_PASSWORD");
    if (parser.isSet(passwordOption)) {
        QFile file(parser.value(passwordOption));
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read the password file %1 (%2)").arg(file.fileName(), file.errorString()));
        // Only the first line counts, without its line end or surrounding blanks.
        password = QString::fromUtf8(file.readLine()).trimmed();
    }
    if (parser.isSet(prefixOption))
        prefix = parser.value(prefixOption);
    // An empty prefix is rejected, and so are the MQTT wildcards + and #, because the prefix is
    // used to build topics.
    if (prefix.isEmpty() || prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#')))
        return fail(QStringLiteral("prefix \"%1\" is not a topic prefix").arg(prefix));
    if (parser.isSet(timeoutOption)) {
        bool ok = false;
        // Fractions are allowed, for example "2.5" gives 2500 ms; zero, negative values and more
        // than an hour are rejected.
        const double seconds = parser.value(timeoutOption).toDouble(&ok);
        if (!ok || seconds <= 0 || seconds > 3600)
            return fail(QStringLiteral("time-out \"%1\" is not a number of seconds up to 3600").arg(parser.value(timeoutOption)));
        timeoutMs = int(seconds * 1000);
    }
    progress = parser.isSet(progressOption);
    verbose = parser.isSet(verboseOption);
    all = parser.isSet(allOption);
    const QStringList filters = parser.values(filterOption);

    // The first positional word is the command, and the remaining words are its arguments.
    QStringList words = parser.positionalArguments();
    if (words.isEmpty())
        return fail(QStringLiteral("no command (list, show or apply)"));
    const QString command = words.takeFirst();
    if (command == QLatin1String("list")) {
        this->command = Command::List;
        // For list, words and --filter values are the same kind of term.
        terms = words + filters;
    } else if (command == QLatin1String("show")) {
        this->command = Command::Show;
        if (words.size() != 1)
            return fail(QStringLiteral("show takes one terminal"));
        ids = words;
    } else if (command == QLatin1String("apply")) {
        this->command = Command::Apply;
        if (words.isEmpty())
            return fail(QStringLiteral("apply needs a change set"));
        QByteArray text = words.takeFirst().toUtf8();
        // A leading @ means the rest is a file name whose contents are the change set, for example
        // @changes.json.
        if (text.startsWith('@')) {
            QFile file(QString::fromUtf8(text.mid(1)));
            if (!file.open(QIODevice::ReadOnly))
                return fail(QStringLiteral("cannot read the change set %1 (%2)").arg(file.fileName(), file.errorString()));
            text = file.readAll();
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text, &error);
        if (error.error != QJsonParseError::NoError)
            return fail(QStringLiteral("the change set is not JSON: %1").arg(error.errorString()));
        // An empty object is refused because it would change nothing.
        if (!document.isObject() || document.object().isEmpty())
            return fail(QStringLiteral("the change set is not a JSON object with settings"));
        changes = document.object();
        // Ids may be split by commas or by blanks, so "a,b c" gives a, b and c, and empty pieces
        // are dropped.
        for (const QString& word : qAsConst(words))
            ids += word.split(QLatin1Char(','), Qt::SkipEmptyParts);
        terms = filters;
        // Exactly one way of choosing terminals must be given; for example, naming ids and --all
        // together gives 2 and fails.
        const int ways = (ids.isEmpty() ? 0 : 1) + (all ? 1 : 0) + (terms.isEmpty() ? 0 : 1);
        if (ways != 1)
            return fail(QStringLiteral("apply goes to terminals named, to --all or to --filter, one of them"));
    } else {
        return fail(QStringLiteral("unknown command \"%1\"").arg(command));
    }
    for (const QString& term : qAsConst(terms)) {
        // indexOf returns -1 when there is no '=' and 0 when the name is empty, so both are
        // rejected.
        if (term.indexOf(QLatin1Char('=')) <= 0)
            return fail(QStringLiteral("filter term \"%1\" is not name=value").arg(term));
    }
    return true;
}
