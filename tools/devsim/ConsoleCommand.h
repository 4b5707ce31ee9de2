#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// One command of the simulator's control interface (console and control
// topic): its words, what it takes, and what it does.
struct ConsoleCommand {
    struct Result {
        bool ok = true;
        QString text;
    };
    // args: the words after the command's name; rest: the raw text after the
    // name, for commands that take free text such as a JSON document.
    using Handler = std::function<Result(const QStringList& args, const QString& rest)>;

    QString name;   // one or more words, e.g. "dispenser jam"
    QString usage;  // the arguments, e.g. "<on|off>"
    QString help;
    Handler run;

    static Result done(const QString& text) { return Result{true, text}; }
    static Result fail(const QString& text) { return Result{false, text}; }
};
