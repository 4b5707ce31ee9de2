/*
 * Drives the process-wide Logger through Qt's message functions and checks where each line lands.
 * init points standard error at a fresh temporary file and the system log at a lambda that records
 * priority and text; cleanup detaches both, so level, colour and output switches from one test do
 * not carry into the next. initTestCase runs before any of that and checks the logger as first
 * created. Tests cover the elapsed-seconds prefix, level filtering, colouring by message type,
 * naming of Qt's categories, system-log priorities and tags, and switching each output off.
 */
#include "Logger.h"

#include <QtTest>

#include <cstdio>
#include <syslog.h>

using manager::Logger;

// A category named under "qt." stands in the tests for Qt's own logging, which the level rows
// expect to pass only at trace level.
Q_LOGGING_CATEGORY(qtOwnCategory, "qt.novk.test")

class tst_Logger : public QObject {
    Q_OBJECT

    struct SyslogLine {
        int priority;
        QByteArray text;
    };

    // Temporary file that replaces standard error; it is reopened for every test in init.
    FILE* m_stderr = nullptr;
    // Every line given to the system-log writer during the current test, in order.
    QList<SyslogLine> m_syslog;

    // Everything written to the redirected standard error so far.
    QByteArray stderrText()
    {
        // Flushing first makes buffered writes visible to the read. Seeking back to the end
        // afterwards makes later messages append instead of overwriting what was read.
        std::fflush(m_stderr);
        std::rewind(m_stderr);
        QByteArray text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_stderr)) > 0)
            text.append(buffer, int(n));
        std::fseek(m_stderr, 0, SEEK_END);
        return text;
    }

    // Emits text at the given type. The fatal case is left empty because qFatal would abort the
    // test process.
    static void logAs(QtMsgType type, const char* text)
    {
        switch (type) {
        case QtDebugMsg: qDebug().noquote() << text; break;
        case QtInfoMsg: qInfo().noquote() << text; break;
        case QtWarningMsg: qWarning().noquote() << text; break;
        case QtCriticalMsg: qCritical().noquote() << text; break;
        case QtFatalMsg: break;
        }
    }

private slots:
    // Runs once before the first init, so it sees the logger's defaults rather than the test
    // setup.
    void initTestCase()
    {
        // The freshly created logger: system log only, information level.
        Logger* logger = Logger::instance();
        QVERIFY(logger->getSyslog());
        QVERIFY(!logger->getStderr());
        QVERIFY(logger->getStartTime() > 0);
        QVERIFY(!QLoggingCategory::defaultCategory()->isDebugEnabled());
        QVERIFY(QLoggingCategory::defaultCategory()->isInfoEnabled());
    }

    void init()
    {
        // A new file per test means stderrText returns only this test's lines.
        m_stderr = std::tmpfile();
        QVERIFY(m_stderr);
        m_syslog.clear();
        Logger* logger = Logger::instance();
        logger->setStderrFile(m_stderr);
        logger->setSyslogWriter([this](int priority, const QByteArray& line) { m_syslog.append({ priority, line }); });
        logger->setStderr(true);
        logger->setSyslog(true);
        logger->setColor(false);
        logger->setLevel(Logger::INFO);
    }
    // Both sinks are taken from the logger before the file is closed, so the logger is not left
    // with a closed stream.
    void cleanup()
    {
        Logger* logger = Logger::instance();
        logger->setStderrFile(nullptr);
        logger->setSyslogWriter({});
        logger->setStderr(false);
        logger->setSyslog(false);
        std::fclose(m_stderr);
        m_stderr = nullptr;
    }

    void stderrLinesStartWithTheElapsedSeconds()
    {
        qInfo().noquote().nospace() << "[Test] hello";
        const QByteArray line = stderrText();
        const QRegularExpression pattern(R"(^\[ *(\d+\.\d{3})\] \[Test\] hello\n$)");
        const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(line));
        QVERIFY2(match.hasMatch(), line.constData());
        // Index 10 means "[" at 0, a right-aligned field of nine characters such as "    1.234",
        // then "]". The field width stays fixed below 100000 seconds.
        QCOMPARE(line.indexOf(']'), 10); // "[" + nine characters + "]"
        // A value under a minute shows the count starts at the logger's creation, not at some
        // epoch.
        QVERIFY2(match.captured(1).toDouble() < 60.0, "elapsed time is not counted from the logger's creation");
    }

    void levelDecidesWhichMessagesPass_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("debug");
        QTest::addColumn<bool>("info");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<bool>("qtOwn");

        QTest::newRow("0 error") << 0 << false << false << false << false;
        QTest::newRow("1 warning") << 1 << false << false << true << false;
        QTest::newRow("2 info") << 2 << false << true << true << false;
        QTest::newRow("3 debug") << 3 << true << true << true << false;
        QTest::newRow("4 trace") << 4 << true << true << true << true;
        // Levels outside 0 to 4 are expected to fall back to information level.
        QTest::newRow("7 is info") << 7 << false << true << true << false;
        QTest::newRow("-1 is info") << -1 << false << true << true << false;
    }
    void levelDecidesWhichMessagesPass()
    {
        QFETCH(int, level);
        QFETCH(bool, debug);
        QFETCH(bool, info);
        QFETCH(bool, warning);
        QFETCH(bool, qtOwn);

        // Start from the opposite extreme so that every rule must really change.
        Logger::instance()->setLevel(level >= 3 && level <= 4 ? Logger::ERROR : Logger::TRACE);
        Logger::instance()->setLevel(level);

        qDebug().noquote() << "a debug line";
        qInfo().noquote() << "an info line";
        qWarning().noquote() << "a warning line";
        qCritical().noquote() << "a critical line";
        // This line is in the "qt." category, so only the trace row lets it through.
        qCDebug(qtOwnCategory).noquote() << "a line of Qt's own";

        const QByteArray text = stderrText();
        QCOMPARE(text.contains("a debug line"), debug);
        QCOMPARE(text.contains("an info line"), info);
        QCOMPARE(text.contains("a warning line"), warning);
        QVERIFY2(text.contains("a critical line"), "critical messages must pass at every level");
        QCOMPARE(text.contains("a line of Qt's own"), qtOwn);
    }

    void colourPatternColoursByType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("info plain") << int(QtInfoMsg) << QByteArray("text");
        QTest::newRow("warning yellow") << int(QtWarningMsg) << QByteArray("\033[33mtext\033[39m");
        QTest::newRow("debug magenta") << int(QtDebugMsg) << QByteArray("\033[35mtext\033[39m");
        QTest::newRow("critical red") << int(QtCriticalMsg) << QByteArray("\033[31mtext\033[39m");
    }
    void colourPatternColoursByType()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, expected);

        Logger::instance()->setLevel(Logger::DEBUG);
        Logger::instance()->setColor(true);
        logAs(QtMsgType(type), "text");
        Logger::instance()->setColor(false);
        logAs(QtMsgType(type), "text");

        // Two lines end with a newline, so split also returns an empty third piece.
        const QList<QByteArray> lines = stderrText().split('\n');
        QCOMPARE(lines.size(), 3);
        // On failure the line is printed as hex, because escape codes would otherwise be
        // invisible.
        QVERIFY2(lines.at(0).endsWith("] " + expected), lines.at(0).toHex(' ').constData());
        QVERIFY2(lines.at(1).endsWith("] text"), "the plain pattern still colours");
    }

    void colourPatternNamesQtsOwnCategories()
    {
        Logger::instance()->setLevel(Logger::TRACE);
        Logger::instance()->setColor(true);
        qCInfo(qtOwnCategory).noquote() << "from Qt";
        qInfo().noquote() << "from us";
        Logger::instance()->setColor(false);

        const QByteArray text = stderrText();
        // With colour on, a non-default category is shown in brackets before the text.
        QVERIFY2(text.contains("] [qt.novk.test] from Qt\n"), text.constData());
        QVERIFY2(text.contains("] from us\n"), "the default category must not be named");
    }

    void syslogGetsPriorityAndTagByType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("priority");
        QTest::addColumn<QByteArray>("tag");

        // System-log lines carry a level tag, except at information level. Standard-error lines
        // carry none.
        QTest::newRow("debug") << int(QtDebugMsg) << LOG_DEBUG << QByteArray("[debug] ");
        QTest::newRow("info") << int(QtInfoMsg) << LOG_INFO << QByteArray();
        QTest::newRow("warning") << int(QtWarningMsg) << LOG_WARNING << QByteArray("[warning] ");
        QTest::newRow("critical") << int(QtCriticalMsg) << 2 << QByteArray("[error] ");
    }
    void syslogGetsPriorityAndTagByType()
    {
        QFETCH(int, type);
        QFETCH(int, priority);
        QFETCH(QByteArray, tag);

        Logger::instance()->setLevel(Logger::DEBUG);
        logAs(QtMsgType(type), "the message");

        QCOMPARE(m_syslog.size(), 1);
        QCOMPARE(m_syslog.at(0).priority, priority);
        // escape is needed because the tags contain brackets, which would otherwise form a
        // character class.
        const QRegularExpression pattern("^\\[ *\\d+\\.\\d{3}\\] " + QRegularExpression::escape(tag) + "the message$");
        QVERIFY2(pattern.match(QString::fromUtf8(m_syslog.at(0).text)).hasMatch(), m_syslog.at(0).text.constData());
        const QByteArray onStderr = stderrText();
        QVERIFY2(onStderr.endsWith("] the message\n"), "standard error lines carry no level tag");
    }

    void outputsCanBeSwitchedOffSeparately()
    {
        Logger* logger = Logger::instance();
        // Each message is sent under a different switch setting. Afterwards each output must hold
        // exactly the messages sent while it was on.
        logger->setSyslog(false);
        qInfo().noquote() << "stderr only";
        logger->setSyslog(true);
        logger->setStderr(false);
        qInfo().noquote() << "syslog only";
        logger->setSyslog(false);
        qInfo().noquote() << "nowhere";

        QCOMPARE(m_syslog.size(), 1);
        QVERIFY(m_syslog.at(0).text.endsWith("] syslog only"));
        const QByteArray text = stderrText();
        QVERIFY(text.contains("stderr only"));
        QVERIFY(!text.contains("syslog only"));
        QVERIFY(!text.contains("nowhere"));
    }
};

QTEST_GUILESS_MAIN(tst_Logger)
#include "tst_Logger.moc"
