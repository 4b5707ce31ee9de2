#pragma once

#include "ConsoleCommand.h"

#include <QList>
#include <QString>
#include <QStringList>

// Parses and runs the simulator's command lines. The same lines come from the
// console on standard input and from the control topic.
class CommandConsole {
public:
    void add(const ConsoleCommand& command);
    void add(const QList<ConsoleCommand>& commands);

    // Blank lines and lines starting with "#" do nothing and succeed.
    ConsoleCommand::Result execute(const QString& line) const;
    // Every command, or those whose name starts with the given words.
    QString helpText(const QString& filter = QString()) const;

    // Splits at blanks; double quotes group words and are removed.
    static QStringList split(const QString& line);
    static bool parseSwitch(const QString& word, bool* on);
    static bool parseInt(const QString& word, int minimum, int maximum, int* value);

private:
    struct Word {
        QString text;
        int end = 0;  // position just after the word in the line
    };
    static QList<Word> words(const QString& line);

    QList<ConsoleCommand> m_commands;
};
