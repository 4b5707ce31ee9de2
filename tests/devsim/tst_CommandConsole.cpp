/*
 * Tests how CommandConsole dispatches a line. A Recorder registers four names that share prefixes,
 * and their handlers store which name ran, the parsed words and the raw remainder. Data rows then
 * check the longest-name choice, case, blanks, quotes and JSON. Further tests cover unknown, blank
 * and comment lines, help text and parseSwitch's words. Each test builds its own Recorder, so
 * nothing carries over.
 */
#include "CommandConsole.h"

#include <QtTest>

// Command lines find the command with the longest matching name and hand it
// the words and the raw text that follow.
class tst_CommandConsole : public QObject {
    Q_OBJECT

    struct Recorder {
        CommandConsole console;
        QString ran;
        QStringList args;
        QString rest;
        // The handlers capture this, so they write into the Recorder that registered them.
        Recorder()
        {
            for (const QString& name : QStringList{"dispenser", "dispenser jam", "dispenser jam next", "maintenance"})
                console.add({name, "", "help of " + name, [this, name](const QStringList& a, const QString& r) {
                                 ran = name;
                                 args = a;
                                 rest = r;
                                 return ConsoleCommand::done("ran " + name);
                             }});
        }
    };

private slots:
    void longestNameWins_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("rest");

        QTest::newRow("one word") << "dispenser" << "dispenser" << QStringList() << "";
        QTest::newRow("two words") << "dispenser jam" << "dispenser jam" << QStringList() << "";
        QTest::newRow("three words") << "dispenser jam next" << "dispenser jam next" << QStringList() << "";
        // The third word "now" is not "next", so "dispenser jam" is the longest match; the two
        // words left become args, and rest is the raw text after the name.
        QTest::newRow("arguments follow") << "dispenser jam now please" << "dispenser jam"
                                          << QStringList{"now", "please"} << "now please";
        // Name matching ignores case and collapses runs of blanks, and trailing blanks leave rest
        // empty.
        QTest::newRow("case and blanks") << "  DISPENSER   Jam  " << "dispenser jam" << QStringList() << "";
        // Quotes join "a b" into one argument and are stripped from args, but rest keeps them as
        // typed.
        QTest::newRow("quotes group words") << R"(dispenser "a b" c)" << "dispenser"
                                            << QStringList{"a b", "c"} << R"("a b" c)";
        // Splitting on blanks mangles the JSON into three quote-stripped words, while rest keeps
        // the exact text for a handler to parse.
        QTest::newRow("raw JSON stays whole") << R"(maintenance {"validator": {"obc": "mqtt://x"}})"
                                              << "maintenance" << QStringList{"{validator:", "{obc:", "mqtt://x}}"}
                                              << R"({"validator": {"obc": "mqtt://x"}})";
    }

    void longestNameWins()
    {
        QFETCH(QString, line);
        QFETCH(QString, command);
        QFETCH(QStringList, args);
        QFETCH(QString, rest);
        Recorder r;
        const ConsoleCommand::Result result = r.console.execute(line);
        // The console's message is printed if the line failed.
        QVERIFY2(result.ok, qPrintable(result.text));
        QCOMPARE(r.ran, command);
        QCOMPARE(r.args, args);
        QCOMPARE(r.rest, rest);
    }

    void unknownCommandFailsAndNamesTheWord()
    {
        Recorder r;
        // "dispense" is only part of the word "dispenser", so no name matches, and the error has
        // to quote the first word.
        const ConsoleCommand::Result result = r.console.execute("dispense jam");
        QVERIFY(!result.ok);
        QVERIFY2(result.text.contains("'dispense'"), qPrintable(result.text));
        QVERIFY(r.ran.isEmpty());
    }

    void blankAndCommentLinesDoNothing()
    {
        Recorder r;
        // A line starting with "#" is ignored even when the rest would run a command.
        for (const QString& line : QStringList{"", "   ", "# dispenser jam"}) {
            const ConsoleCommand::Result result = r.console.execute(line);
            QVERIFY(result.ok);
            QVERIFY(result.text.isEmpty());
        }
        QVERIFY(r.ran.isEmpty());
    }

    void helpListsMatchingCommandsWithTheirHelp()
    {
        Recorder r;
        const QString all = r.console.helpText();
        // Four commands give three newlines, so one line per command and no trailing newline.
        QCOMPARE(all.count('\n') + 1, 4);
        // The filter acts as a name prefix, so it includes "dispenser jam next" and leaves out
        // "maintenance".
        const QString jam = r.console.helpText("dispenser jam");
        QVERIFY2(jam.contains("help of dispenser jam next") && !jam.contains("maintenance"), qPrintable(jam));
        QVERIFY(r.console.helpText("nothing").contains("No command"));
    }

    void switchWords_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("on");
        for (const char* w : {"on", "ON", "true", "yes", "1"})
            QTest::newRow(w) << w << true << true;
        for (const char* w : {"off", "false", "no", "0"})
            QTest::newRow(w) << w << true << false;
        for (const char* w : {"", "maybe", "2"})
            QTest::newRow(qPrintable(QString("'%1'").arg(w))) << w << false << false;
    }

    void switchWords()
    {
        QFETCH(QString, word);
        QFETCH(bool, valid);
        QFETCH(bool, on);
        // Starting from the opposite value makes a parse that never writes the flag fail the
        // comparison.
        bool parsed = !on;
        QCOMPARE(CommandConsole::parseSwitch(word, &parsed), valid);
        if (valid)
            QCOMPARE(parsed, on);
    }
};

QTEST_GUILESS_MAIN(tst_CommandConsole)
#include "tst_CommandConsole.moc"
