/*
 * Runs the simulator's command lines. words splits a line at blanks, honouring double quotes and
 * recording where each word ends. execute picks the registered command whose multi-word name
 * matches the most leading words, case-insensitively, and hands it the remaining words plus the
 * raw text after the name. helpText lays commands out in two aligned columns, and parseSwitch and
 * parseInt are shared argument checks.
 */
#include "CommandConsole.h"

#include <algorithm>

void CommandConsole::add(const ConsoleCommand& command)
{
    m_commands.append(command);
}

void CommandConsole::add(const QList<ConsoleCommand>& commands)
{
    m_commands.append(commands);
}

QList<CommandConsole::Word> CommandConsole::words(const QString& line)
{
    QList<Word> result;
    int i = 0;
    const int n = line.size();
    while (i < n) {
        while (i < n && line.at(i).isSpace())
            ++i;
        if (i >= n)
            break;
        Word word;
        bool quoted = false;
        // A quote toggles quoting and is dropped, so spaces inside quotes stay in the word and an
        // unclosed quote runs to the end of the line; e.g. say "a b"c gives "say" (end 3) and "a
        // bc" (end 10), and a lone pair of quotes yields an empty word.
        while (i < n && (quoted || !line.at(i).isSpace())) {
            const QChar c = line.at(i++);
            if (c == '"')
                quoted = !quoted;
            else
                word.text.append(c);
        }
        word.end = i;
        result.append(word);
    }
    return result;
}

QStringList CommandConsole::split(const QString& line)
{
    QStringList result;
    for (const Word& word : words(line))
        result.append(word.text);
    return result;
}

ConsoleCommand::Result CommandConsole::execute(const QString& line) const
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('#'))
        return ConsoleCommand::done(QString());

    const QList<Word> given = words(trimmed);
    const ConsoleCommand* best = nullptr;
    int bestLength = 0;
    for (const ConsoleCommand& command : m_commands) {
        const QStringList name = command.name.split(' ', Qt::SkipEmptyParts);
        // Only strictly longer names replace the current best, so the longest match wins and, on
        // equal length, the earlier-added command does; an empty name never matches. E.g. with
        // "dispenser" and "dispenser jam" registered, "dispenser jam next" runs "dispenser jam"
        // with args ["next"].
        if (name.size() > given.size() || name.size() <= bestLength)
            continue;
        bool matches = true;
        for (int i = 0; i < name.size() && matches; ++i)
            matches = name.at(i).compare(given.at(i).text, Qt::CaseInsensitive) == 0;
        if (matches) {
            best = &command;
            bestLength = name.size();
        }
    }
    if (!best)
        return ConsoleCommand::fail("Unknown command '" + given.first().text
                                    + "'. Type help for the list.");

    QStringList args;
    for (int i = bestLength; i < given.size(); ++i)
        args.append(given.at(i).text);
    // The rest is cut from the trimmed line after the last matched name word, so quotes and
    // spacing survive for handlers that parse free text such as JSON.
    const QString rest = trimmed.mid(given.at(bestLength - 1).end).trimmed();
    return best->run(args, rest);
}

QString CommandConsole::helpText(const QString& filter) const
{
    QList<const ConsoleCommand*> shown;
    for (const ConsoleCommand& command : m_commands) {
        // The filter is a prefix of the whole name string, so "disp" also shows "dispenser jam".
        if (filter.isEmpty() || command.name.startsWith(filter, Qt::CaseInsensitive))
            shown.append(&command);
    }
    if (shown.isEmpty())
        return "No command starts with '" + filter + "'.";

    // Long synopses get their help on a line of its own.
    const int maxWidth = 34;
    int width = 0;
    for (const ConsoleCommand* command : shown) {
        const int length = (command->name + ' ' + command->usage).trimmed().size();
        if (length <= maxWidth)
            width = std::max(width, length);
    }
    QStringList lines;
    for (const ConsoleCommand* command : shown) {
        const QString synopsis = (command->name + ' ' + command->usage).trimmed();
        // A synopsis exceeds width only when it is over 34 characters; it then gets its own line
        // and the help is indented to the help column, e.g. after 24 spaces when width is 20.
        if (synopsis.size() > width) {
            lines.append("  " + synopsis);
            lines.append("  " + QString(width, ' ') + "  " + command->help);
        } else {
            lines.append("  " + synopsis.leftJustified(width) + "  " + command->help);
        }
    }
    return lines.join('\n');
}

bool CommandConsole::parseSwitch(const QString& word, bool* on)
{
    // Matching is case-insensitive; on an unknown word, *on is left unchanged and false is
    // returned.
    const QString w = word.toLower();
    if (w == "on" || w == "true" || w == "yes" || w == "1") {
        *on = true;
        return true;
    }
    if (w == "off" || w == "false" || w == "no" || w == "0") {
        *on = false;
        return true;
    }
    return false;
}

bool CommandConsole::parseInt(const QString& word, int minimum, int maximum, int* value)
{
    bool ok = false;
    const int parsed = word.toInt(&ok);
    // Both bounds are inclusive; on failure, *value is left untouched.
    if (!ok || parsed < minimum || parsed > maximum)
        return false;
    *value = parsed;
    return true;
}
