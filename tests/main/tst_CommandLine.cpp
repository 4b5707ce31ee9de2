/*
 * Tests command-line handling in two ways. parseCLIArgs is called in-process, and its map of
 * overrides and its log lines are compared. The built program is also started as a child in an
 * empty temporary working directory, to check exit codes, output, the files it creates and how it
 * ends on signals. initTestCase must find the program first. Each child is launched through start,
 * and runToEnd collects one finished run into a Run. Tests that leave the program running wait for
 * its settings file to appear before stopping it.
 */
#include "CommandLine.h"
#include "LogCapture.h"

#include <QtTest>

#include <csignal>

namespace {

// Result of one child run. The defaults of -1, CrashExit and empty output remain when the program
// did not end in time, so a hung program fails every comparison made on it.
struct Run {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString out;
    QString err;
};

} // namespace

class tst_CommandLine : public QObject {
    Q_OBJECT

    QString m_program;

    // Starts the program in its own empty working directory.
    void start(QProcess& process, const QTemporaryDir& dir, const QStringList& arguments)
    {
        process.setProgram(m_program);
        process.setArguments(arguments);
        process.setWorkingDirectory(dir.path());
        process.start();
        // A failing check here returns only from this helper, but QTest still records the failure
        // for the running test.
        QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    }

    Run runToEnd(const QTemporaryDir& dir, const QStringList& arguments)
    {
        QProcess process;
        start(process, dir, arguments);
        Run run;
        // Ten seconds at most. A program still running then is killed and waited for before the
        // default Run is returned.
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.exitCode = process.exitCode();
        run.exitStatus = process.exitStatus();
        // Output is read only after the process has ended, so everything it wrote is already
        // buffered.
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

private slots:
    void initTestCase()
    {
        // The program is expected one folder above the folder holding this test binary. cleanPath
        // folds the ".." so the failure message shows a plain path.
        m_program = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../NOVKTerminalUI");
        QVERIFY2(QFileInfo(m_program).isExecutable(), qPrintable("the program is not built: " + m_program));
    }

    // Each row gives the exact map expected, so options that are not given must be absent rather
    // than defaulted. A non-numeric level drops log/level, a non-numeric port becomes 0, and
    // levels out of range or negative pass through as given.
    void optionsBecomeOverrides_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QVariantMap>("overrides");

        QTest::newRow("nothing") << QStringList() << QVariantMap();
        QTest::newRow("positional ignored") << QStringList({ "extra" }) << QVariantMap();
        QTest::newRow("verbose") << QStringList({ "-v", "3" }) << QVariantMap({ { "log/level", 3 } });
        QTest::newRow("verbose out of range kept") << QStringList({ "--verbose=7" }) << QVariantMap({ { "log/level", 7 } });
        QTest::newRow("verbose negative") << QStringList({ "-v", "-1" }) << QVariantMap({ { "log/level", -1 } });
        QTest::newRow("verbose not a number") << QStringList({ "-v", "loud" }) << QVariantMap();
        QTest::newRow("stderr") << QStringList({ "-e" }) << QVariantMap({ { "log/stderr", true } });
        QTest::newRow("color") << QStringList({ "--color" }) << QVariantMap({ { "log/color", true } });
        QTest::newRow("broker")
            << QStringList({ "-H", "brokerhost", "--port", "8883", "-u", "gate", "--password", "pw" })
            << QVariantMap({ { "mqtt/host", "brokerhost" },
                             { "mqtt/port", 8883 },
                             { "mqtt/username", "gate" },
                             { "mqtt/password", "pw" } });
        QTest::newRow("port not a number") << QStringList({ "-P", "http" }) << QVariantMap({ { "mqtt/port", 0 } });
        QTest::newRow("config file") << QStringList({ "-f", "other.conf" }) << QVariantMap({ { "config", "other.conf" } });
        QTest::newRow("state folder") << QStringList({ "--state-dir", "/var/lib/x" }) << QVariantMap({ { "stateDir", "/var/lib/x" } });
    }
    void optionsBecomeOverrides()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QVariantMap, overrides);

        // The program name goes first, where argv holds it.
        const QVariantMap result = parseCLIArgs(QStringList("NOVKTerminalUI") + arguments);
        // Comparing keys first makes an extra or missing key fail even when every expected value
        // matches.
        QCOMPARE(result.keys(), overrides.keys());
        for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) {
            QCOMPARE(result.value(it.key()), it.value());
            // QVariant equality can hold across convertible types, so the type is checked
            // separately: a port of 8883 must arrive as an int, not as text.
            QVERIFY2(result.value(it.key()).type() == it.value().type(),
                     qPrintable(it.key() + " has the type " + result.value(it.key()).typeName()));
        }
    }

    void optionsAreLoggedInFixedOrderWithoutThePassword()
    {
        LogCapture log;
        parseCLIArgs({ "NOVKTerminalUI", "-f", "other.conf", "-p", "s3cret", "-u", "gate", "-P", "8883", "-H",
                       "brokerhost", "-c", "-e", "-v", "3" });

        // The arguments come in a different order from these lines, so the log keeps an order of
        // its own. The password is passed with -p, yet no line carries it.
        QCOMPARE(log.texts(),
                 QStringList({ "Setting Log level : 3", "Log to stderr overridden from user to true",
                               "Log with color overridden from user to true", "Setting MQTT Host : brokerhost",
                               "Setting MQTT Port : 8883", "Setting MQTT User : gate",
                               "Using configuration file : other.conf" }));
        // Every line is logged at info level, none as a warning.
        for (const LogCapture::Message& message : log.messages())
            QCOMPARE(message.type, QtInfoMsg);
    }

    void versionPrintsNameAndVersionAndStartsNothing()
    {
        QTemporaryDir dir;
        const Run run = runToEnd(dir, { "--version" });
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        // The version goes to standard output. The empty working directory afterwards shows that
        // no settings file was written.
        QCOMPARE(run.out, QString("NOVKTerminalUI 0.0.0\n"));
        QVERIFY2(QDir(dir.path()).isEmpty(), "the version option created files");
    }

    void helpWinsOverVersion()
    {
        QTemporaryDir dir;
        const Run run = runToEnd(dir, { "-h", "-V" });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains("-V, --version") && run.out.contains("Print help and exit"), qPrintable(run.out));
        QVERIFY2(run.out.contains("Set log level: 0=err, 1=warn, 2=info(dfl), 3=dbg"), qPrintable(run.out));
        // With both -h and -V given, only the help is printed.
        QVERIFY2(!run.out.contains("0.0.0"), "the version was printed as well as the help");
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    void parseErrorEndsWithStatus1AndCreatesNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");

        QTest::newRow("unknown option") << QStringList({ "--bogus" }) << "ERROR: Unknown option 'bogus'.";
        QTest::newRow("missing value") << QStringList({ "-H" }) << "ERROR: Missing value after '-H'.";
    }
    void parseErrorEndsWithStatus1AndCreatesNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);

        QTemporaryDir dir;
        const Run run = runToEnd(dir, arguments);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        // Standard error is split into lines, so the message must match one whole line.
        QVERIFY2(run.err.split('\n').contains(message), qPrintable(run.err));
        QVERIFY2(QDir(dir.path()).isEmpty(), "a settings file was created despite the error");
    }

    void configFileOptionIsUsedAndOverridesStayOutOfIt()
    {
        QTemporaryDir dir;
        QProcess process;
        start(process, dir, { "-f", "other.conf", "-H", "somehost" });
        // QTRY_VERIFY2 polls until the file named by -f exists. That file's appearance shows the
        // program has started.
        QTRY_VERIFY2(QFile::exists(dir.filePath("other.conf")), "the given settings file was not created");

        // terminate sends SIGTERM, and the program is expected to end with code 0.
        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(!QFile::exists(dir.filePath("gui.conf")), "the default settings file was used as well");
        QSettings file(dir.filePath("other.conf"), QSettings::IniFormat);
        // The -H value is applied for the run but not written back, so the file keeps its default
        // host.
        QCOMPARE(file.value("mqtt/host").toString(), QString("localhost"));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.contains("Using configuration file : other.conf"), qPrintable(err));
        QVERIFY2(err.contains("Setting MQTT Host : somehost"), qPrintable(err));
    }

    void terminationSignalEndsTheProgramCleanly_data()
    {
        QTest::addColumn<int>("signum");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void terminationSignalEndsTheProgramCleanly()
    {
        QFETCH(int, signum);

        QTemporaryDir dir;
        QProcess process;
        start(process, dir, {});
        // The settings file appears once start-up has passed the signal set-up.
        QTRY_VERIFY(QFile::exists(dir.filePath("gui.conf")));

        // QProcess can only send SIGTERM or SIGKILL, so SIGINT needs the raw POSIX call.
        QCOMPARE(::kill(pid_t(process.processId()), signum), 0);
        QVERIFY2(process.waitForFinished(10000), "the program did not end on the signal");
        // A normal exit with code 0 shows the signal was handled and did not kill the process.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }
};

// A QCoreApplication is enough, because these tests open no windows.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_CommandLine.moc"
