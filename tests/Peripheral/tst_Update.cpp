/*
 * Drives the update proxy through a real MQTT broker and checks how it reacts to the update
 * service. Each test builds an Update on a harness client, and a peer client subscribed to every
 * device topic records what the proxy publishes. The tests deliver the service's JSON reports on
 * the status, software status and progress topics. The assertions pin down how the versions,
 * status text, progress fields, error and installing flag follow from those reports, from check
 * and install requests, and from their timeouts. The broker is started once for the whole run, and
 * cleanup destroys the proxy before the harness whose client it was built on.
 */
#include "LogCapture.h"
#include "MqttBroker.h"
#include "ProxyHarness.h"
#include "Update.h"
#include "WaitUntil.h"

#include <QtTest>

#include <QElapsedTimer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>

#include <memory>

using manager::Update;

namespace {

// Every device topic hangs off this prefix, so the peer's subscription to Base + "/#" sees all of
// them.
const QString Base = QStringLiteral("quvo/device");

// Builds a full topic from a suffix; for example, topic("/status/get") gives
// "quvo/device/status/get".
QString topic(const char* suffix)
{
    return Base + QLatin1String(suffix);
}

} // namespace

class tst_Update : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void startsDisconnectedWithoutProgress();
    void connectionAsksForStatusAndItsLossShowsDisconnected();
    void statusMessageSetsVersionsAndSettledStatus_data();
    void statusMessageSetsVersionsAndSettledStatus();
    void installationEndsWithTheStatusReport_data();
    void installationEndsWithTheStatusReport();
    void softwareStatusChangesVersionsButNotTheStatusText();
    void checkEndsWithTheAnswerOrSaysThereIsNone_data();
    void checkEndsWithTheAnswerOrSaysThereIsNone();
    void noChecksWhileInstalling();
    void installWithoutAnswerSaysThereIsNone();
    void progressReportSetsStatusAndEndsTheCheck_data();
    void progressReportSetsStatusAndEndsTheCheck();
    void installNeedsAPendingVersion_data();
    void installNeedsAPendingVersion();
    void unparsablePayloadLogsTheParserTextAndChangesNothing_data();
    void unparsablePayloadLogsTheParserTextAndChangesNothing();
    void updatePageFindsWhatItBindsTo_data();
    void updatePageFindsWhatItBindsTo();

private:
    // An update proxy on a connected client; the peer records the device topics.
    bool startConnected();
    // Returns once everything the proxy sent before has reached the peer.
    bool flushOutgoing();
    QStringList state() const;

    // One broker serves every test except the one that stops its broker, which starts a broker of
    // its own.
    MqttBroker m_broker;
    std::unique_ptr<ProxyHarness> m_harness;
    // Constructed from m_harness->client(), so it must be released before m_harness.
    std::unique_ptr<Update> m_update;
};

void tst_Update::initTestCase()
{
    // The client's traffic lines would bury the proxy's own.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    // If the broker fails to start, its log becomes the failure message.
    QVERIFY2(m_broker.start(), qPrintable(m_broker.log()));
}

void tst_Update::cleanup()
{
    // Released before the harness, because the proxy was built on the harness's client.
    m_update.reset();
    m_harness.reset();
}

bool tst_Update::startConnected()
{
    // A fresh harness and proxy for each test, so every row of a data-driven test starts from the
    // same empty state.
    m_harness = std::make_unique<ProxyHarness>(m_broker.port());
    m_update = std::make_unique<Update>(m_harness->client(), Base);
    // The peer subscribes before the client connects, so it already listens when the proxy sends
    // the status request that connecting triggers.
    return m_harness->peer().subscribe(Base + "/#") && m_harness->connectClient();
}

bool tst_Update::flushOutgoing()
{
    // Counts the status requests so far, makes refresh() send one more, and waits for that count
    // plus one. Because one client's messages reach the peer in the order they were sent, anything
    // published before the refresh has arrived as well.
    const int before = m_harness->peer().messagesOn(topic("/status/get")).size();
    m_update->refresh();
    return m_harness->peer().waitForMessages(topic("/status/get"), before + 1);
}

QStringList tst_Update::state() const
{
    // Folds the visible state into one list so that a failing QCOMPARE prints every field side by
    // side. For example, a failed install gives {"Installation failed", "current 1.0.0", "pending
    // 1.1.0", "progress Disk full 12"}.
    return { m_update->status(), "current " + m_update->current(), "pending " + m_update->pending(),
             "progress " + m_update->progressMessage() + " " + QString::number(m_update->progressPercent()) };
}

void tst_Update::startsDisconnectedWithoutProgress()
{
    // A client that never connects, so the proxy shows only its initial values.
    manager::MqttClient mqtt;
    Update update(mqtt, Base);

    QCOMPARE(update.status(), QString("Disconnected"));
    QCOMPARE(update.progressMessage(), QString());
    QCOMPARE(update.progressPercent(), 0);
    QCOMPARE(update.current(), QString());
    QCOMPARE(update.pending(), QString());
}

void tst_Update::connectionAsksForStatusAndItsLossShowsDisconnected()
{
    // A broker of its own: this test takes it down.
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.log()));
    ProxyHarness harness(broker.port());
    Update update(harness.client(), Base);
    QVERIFY(harness.peer().subscribe(Base + "/#"));
    QVERIFY(harness.connectClient());

    // Connecting alone makes the proxy ask for the status, with an empty payload.
    QVERIFY2(harness.peer().waitForMessages(topic("/status/get")), "no status request after connecting");
    QCOMPARE(harness.peer().messagesOn(topic("/status/get")).first().payload, QByteArray());
    QVERIFY2(update.status() == "Disconnected", "the status text waits for the service's answer");

    // A plain version string with no pending version settles the text on "No pending updates".
    QVERIFY(harness.deliver(topic("/status"), R"({"update": {"software": "1.0.0"}})"));
    QCOMPARE(update.status(), QString("No pending updates"));

    broker.stop();
    // The loss of the broker is noticed asynchronously, so waitUntil polls for the text instead of
    // checking it once.
    QVERIFY2(waitUntil([&] { return update.status() == "Disconnected"; }), "a lost broker must show as Disconnected");
}

void tst_Update::statusMessageSetsVersionsAndSettledStatus_data()
{
    QTest::addColumn<QByteArray>("known");   // an earlier software status, if any
    QTest::addColumn<QByteArray>("message"); // on "/status"
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("pending");
    QTest::addColumn<QString>("status");

    // In the rows that use it, this software status is delivered before the /status message, so
    // that a 1.1.0 pending version is already known.
    const QByteArray pending11 = R"({"current": "1.0.0", "pending": "1.1.0"})";

    // A version string replaces only the current version and keeps a known pending one. A versions
    // object replaces both, and a missing "pending" clears it. A message with no update member, or
    // with a number as the software value, leaves current 1.0.0 and pending 1.1.0 from the earlier
    // report. The text reads "Ready to install" whenever a pending version is left.
    QTest::newRow("version text, nothing pending")
        << QByteArray() << QByteArray(R"({"update": {"software": "1.0.5"}})") << "1.0.5" << "" << "No pending updates";
    QTest::newRow("version text keeps the pending version")
        << pending11 << QByteArray(R"({"update": {"software": "1.0.5"}})") << "1.0.5" << "1.1.0" << "Ready to install";
    QTest::newRow("versions object with a pending version")
        << QByteArray() << QByteArray(R"({"update": {"software": {"current": "1.0.0", "pending": "1.2.0"}}})")
        << "1.0.0" << "1.2.0" << "Ready to install";
    QTest::newRow("versions object without pending clears it")
        << pending11 << QByteArray(R"({"update": {"software": {"current": "1.1.0"}}})") << "1.1.0" << ""
        << "No pending updates";
    QTest::newRow("no update member changes no version")
        << pending11 << QByteArray("{}") << "1.0.0" << "1.1.0" << "Ready to install";
    QTest::newRow("a number changes no version")
        << pending11 << QByteArray(R"({"update": {"software": 7}})") << "1.0.0" << "1.1.0" << "Ready to install";
}

void tst_Update::statusMessageSetsVersionsAndSettledStatus()
{
    QFETCH(QByteArray, known);
    QFETCH(QByteArray, message);
    QFETCH(QString, current);
    QFETCH(QString, pending);
    QFETCH(QString, status);

    QVERIFY(startConnected());
    // The software status topic sets the versions but not the text, so the text checked below
    // comes from the /status message alone.
    if (!known.isEmpty())
        QVERIFY(m_harness->deliver(topic("/update/software/status"), known));
    QVERIFY(m_harness->deliver(topic("/status"), message));

    QCOMPARE(m_update->current(), current);
    QCOMPARE(m_update->pending(), pending);
    QCOMPARE(m_update->status(), status);
}

void tst_Update::installationEndsWithTheStatusReport_data()
{
    QTest::addColumn<QList<QByteArray>>("progress");
    QTest::addColumn<QByteArray>("software");
    QTest::addColumn<QStringList>("ended");
    QTest::addColumn<QString>("error");

    // When the final report has no pending version, the status is "No pending updates" with no
    // error, and the progress fields keep the last report. When 1.1.0 is still pending, the
    // install failed, and the error is the last progress message. With no progress at all, the
    // error names the pending version and progress stays "Idle 0".
    QTest::newRow("installed")
        << QList<QByteArray> { R"({"message": "Downloading 24/24 MB", "progress": 100, "version": "1.1.0"})",
                               R"({"message": "Finishing installation", "progress": 100, "version": "1.1.0"})" }
        << QByteArray(R"({"current": "1.1.0", "pending": ""})")
        << QStringList { "No pending updates", "current 1.1.0", "pending ", "progress Finishing installation 100" } << "";
    QTest::newRow("failed")
        << QList<QByteArray> { R"({"message": "Downloading 3/24 MB", "progress": 12, "version": "1.1.0"})",
                               R"({"message": "Disk full", "progress": 12, "version": "1.1.0"})" }
        << QByteArray(R"({"current": "1.0.0", "pending": "1.1.0"})")
        << QStringList { "Installation failed", "current 1.0.0", "pending 1.1.0", "progress Disk full 12" } << "Disk full";
    QTest::newRow("failed before any progress")
        << QList<QByteArray> {} << QByteArray(R"({"current": "1.0.0", "pending": "1.1.0"})")
        << QStringList { "Installation failed", "current 1.0.0", "pending 1.1.0", "progress Idle 0" }
        << "The installation of 1.1.0 did not complete";
}

void tst_Update::installationEndsWithTheStatusReport()
{
    QFETCH(QList<QByteArray>, progress);
    QFETCH(QByteArray, software);
    QFETCH(QStringList, ended);
    QFETCH(QString, error);

    QVERIFY(startConnected());
    // Makes 1.1.0 pending so that install() has something to install; until a report arrives, the
    // progress message reads "Idle".
    QVERIFY(m_harness->deliver(topic("/status"), R"({"update": {"software": {"current": "1.0.0", "pending": "1.1.0"}}})"));
    QCOMPARE(m_update->progressMessage(), QString("Idle"));
    m_update->install();
    QVERIFY(m_update->installing());
    for (const QByteArray& report : progress)
        QVERIFY(m_harness->deliver(topic("/update/software/progress"), report));
    // Progress reports, even those at 100, do not end the installation; only the next /status
    // message does.
    QVERIFY(m_update->installing());
    // Created here so that only the warning caused by the final status report is counted.
    LogCapture log;

    // Wraps the row's software value into a /status message, for example {"update": {"software":
    // {"current": "1.1.0", "pending": ""}}}.
    QVERIFY(m_harness->deliver(topic("/status"), R"({"update": {"software": )" + software + "}}"));

    QCOMPARE(state(), ended);
    QCOMPARE(m_update->error(), error);
    QVERIFY(!m_update->installing());
    // Exactly one warning when the installation failed, and none when it succeeded.
    QCOMPARE(log.texts("[Update] WARN: ").size(), error.isEmpty() ? 0 : 1);
}

void tst_Update::softwareStatusChangesVersionsButNotTheStatusText()
{
    QVERIFY(startConnected());
    QVERIFY(m_harness->deliver(topic("/status"), R"({"update": {"software": "1.0.0"}})"));
    // The spy is attached after the first /status message, so it counts only the signals caused by
    // the software status report.
    QSignalSpy status(m_update.get(), &Update::statusChanged);

    QVERIFY(m_harness->deliver(topic("/update/software/status"), R"({"current": "1.0.1", "pending": "1.1.0"})"));

    QCOMPARE(m_update->current(), QString("1.0.1"));
    QCOMPARE(m_update->pending(), QString("1.1.0"));
    QCOMPARE(m_update->status(), QString("No pending updates"));
    QCOMPARE(status.count(), 0);
}

void tst_Update::checkEndsWithTheAnswerOrSaysThereIsNone_data()
{
    QTest::addColumn<QByteArray>("known");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("settled");

    const QByteArray pending = R"({"current": "1.0.0", "pending": "1.1.0"})";
    // Without an answer, the check ends on the timeout text even when a pending version is known.
    // With an answer, the text follows that answer's pending version.
    QTest::newRow("no answer, nothing pending") << QByteArray() << QByteArray() << "No answer from the update service";
    QTest::newRow("no answer, a pending version known") << pending << QByteArray() << "No answer from the update service";
    QTest::newRow("answered: nothing new") << pending << QByteArray(R"({"current": "1.0.0", "pending": ""})")
                                           << "No pending updates";
    QTest::newRow("answered: a new version") << QByteArray() << pending << "Ready to install";
}

void tst_Update::checkEndsWithTheAnswerOrSaysThereIsNone()
{
    QFETCH(QByteArray, known);
    QFETCH(QByteArray, answer);
    QFETCH(QString, settled);

    QVERIFY(startConnected());
    if (!known.isEmpty())
        QVERIFY(m_harness->deliver(topic("/update/software/status"), known));
    // 50 ms lets the rows without an answer time out quickly. 60 s keeps the timeout from firing
    // before the answer is delivered.
    m_update->setCheckTimeout(answer.isEmpty() ? 50 : 60000);
    LogCapture log;

    m_update->check();
    QCOMPARE(m_update->status(), QString("Checking for updates"));
    QCOMPARE(log.count("[Update] Checking for updates"), 1);
    // The check request goes to "/software/check", without "/update" in the topic, and carries an
    // empty payload.
    QVERIFY(m_harness->peer().waitForMessages(topic("/software/check")));
    QCOMPARE(m_harness->peer().messagesOn(topic("/software/check")).first().payload, QByteArray());

    if (answer.isEmpty()) {
        QVERIFY2(log.waitFor("[Update] WARN: No answer from the update service"), "the check never timed out");
        QCOMPARE(m_update->error(), QString("No answer from the update service"));
    } else {
        // An answer on the software status topic ends the check and leaves the error empty.
        QVERIFY(m_harness->deliver(topic("/update/software/status"), answer));
        QCOMPARE(m_update->error(), QString());
    }
    QCOMPARE(m_update->status(), settled);
}

void tst_Update::noChecksWhileInstalling()
{
    QVERIFY(startConnected());
    QVERIFY(m_harness->deliver(topic("/status"), R"({"update": {"software": {"current": "1.0.0", "pending": "1.1.0"}}})"));
    m_update->setCheckTimeout(50);
    m_update->install();
    // This report switches the status to "Downloading" while the installation is still running.
    QVERIFY(m_harness->deliver(topic("/update/software/progress"),
                               R"({"message": "Downloading 1/24 MB", "progress": 4, "version": "1.1.0"})"));
    LogCapture log;

    m_update->check();
    // After the flush, any check request would already be at the peer, so a count of zero proves
    // that none was sent.
    QVERIFY(flushOutgoing());
    QCOMPARE(m_harness->peer().messagesOn(topic("/software/check")).size(), 0);
    QCOMPARE(m_update->status(), QString("Downloading"));
    QCOMPARE(log.count("[Update] WARN: Cannot check for updates while an installation is running"), 1);
}

void tst_Update::installWithoutAnswerSaysThereIsNone()
{
    QVERIFY(startConnected());
    QVERIFY(m_harness->deliver(topic("/status"), R"({"update": {"software": {"current": "1.0.0", "pending": "1.1.0"}}})"));
    // The install request waits for its answer under the same timeout as a check.
    m_update->setCheckTimeout(50);
    LogCapture log;

    m_update->install();
    QVERIFY(m_update->installing());
    QVERIFY2(log.waitFor("[Update] WARN: No answer from the update service"), "the install request never timed out");
    // On timeout the installation ends, and both the status and the error carry the no-answer
    // text.
    QVERIFY(!m_update->installing());
    QCOMPARE(m_update->status(), QString("No answer from the update service"));
    QCOMPARE(m_update->error(), QString("No answer from the update service"));
}

void tst_Update::progressReportSetsStatusAndEndsTheCheck_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");

    // The rows cover both progress topic suffixes. "Downloading 2/5" must give the status
    // "Downloading", and "Installing packages" must give "Installing".
    for (const char* suffix : { "/update/software/progress", "/update/software/progess" }) {
        QTest::addRow("%s, downloading", suffix) << suffix << "Downloading 2/5" << "Downloading";
        QTest::addRow("%s, installing", suffix) << suffix << "Installing packages" << "Installing";
    }
}

void tst_Update::progressReportSetsStatusAndEndsTheCheck()
{
    QFETCH(QString, suffix);
    QFETCH(QString, message);
    QFETCH(QString, status);
    const int checkTime = 500;

    QVERIFY(startConnected());
    m_update->setCheckTimeout(checkTime);
    LogCapture log;

    QElapsedTimer elapsed;
    elapsed.start();
    m_update->check();
    const QJsonObject report { { "message", message }, { "progress", 35 }, { "version", "1.1.0" } };
    QVERIFY(m_harness->deliver(Base + suffix, QJsonDocument(report).toJson()));
    // The report must arrive within the check time; otherwise the absence of the timeout warning
    // below would prove nothing.
    QVERIFY2(elapsed.elapsed() < checkTime, "the report took longer than the check time to arrive");

    // The report's version becomes the pending version, while current stays empty because no
    // status message has arrived.
    QCOMPARE(state(), (QStringList { status, "current ", "pending 1.1.0", "progress " + message + " 35" }));

    // Long past the check time: the report ended the check.
    QVERIFY2(!log.waitFor("[Update] WARN: No answer from the update service", 1, 2 * checkTime - int(elapsed.elapsed())),
             "the check still timed out after a progress report");
    QCOMPARE(m_update->status(), status);
}

void tst_Update::installNeedsAPendingVersion_data()
{
    QTest::addColumn<QByteArray>("known");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("requests");

    // Without a pending version, install() sends nothing and logs a warning. With one, it sends a
    // single request and logs the version.
    QTest::newRow("nothing pending") << QByteArray(R"({"current": "1.0.0"})")
                                     << "[Update] WARN: Cannot install. There are no pending versions" << 0;
    QTest::newRow("a pending version") << QByteArray(R"({"current": "1.0.0", "pending": "1.1.0"})")
                                       << "[Update] Installing pending update : 1.1.0" << 1;
}

void tst_Update::installNeedsAPendingVersion()
{
    QFETCH(QByteArray, known);
    QFETCH(QString, line);
    QFETCH(int, requests);

    QVERIFY(startConnected());
    QVERIFY(m_harness->deliver(topic("/status"), R"({"update": {"software": "1.0.0"}})"));
    QVERIFY(m_harness->deliver(topic("/update/software/status"), known));
    // Taken before install() so the test can show that the request leaves the status text alone.
    const QString before = m_update->status();
    LogCapture log;

    m_update->install();
    // After the flush, any install request would already be at the peer, so the count below is
    // final.
    QVERIFY(flushOutgoing());

    const auto sent = m_harness->peer().messagesOn(topic("/update/software/install"));
    QCOMPARE(sent.size(), requests);
    // The install request carries an empty payload.
    if (requests > 0)
        QCOMPARE(sent.first().payload, QByteArray());
    QCOMPARE(log.count(line), 1);
    QVERIFY2(m_update->status() == before, "only the service's reports change the status text");
    // The proxy counts as installing only when a request was actually sent.
    QCOMPARE(m_update->installing(), requests > 0);
}

void tst_Update::unparsablePayloadLogsTheParserTextAndChangesNothing_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("payload");

    // Empty payloads on /status and on the progress topic, and a truncated object on the software
    // status topic.
    QTest::newRow("empty status") << "/status" << QByteArray();
    QTest::newRow("empty progress") << "/update/software/progress" << QByteArray();
    QTest::newRow("truncated software status") << "/update/software/status" << QByteArray(R"({"pending": "2.0)");
}

void tst_Update::unparsablePayloadLogsTheParserTextAndChangesNothing()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, payload);

    QVERIFY(startConnected());
    // Sets known, non-empty versions first, so that "changes nothing" is checked against real
    // values.
    QVERIFY(m_harness->deliver(topic("/status"), R"({"update": {"software": {"current": "1.0.0", "pending": "1.1.0"}}})"));
    const QStringList before = state();
    QJsonParseError error;
    // Parses the same payload with QJsonDocument to get Qt's own error text, which the proxy's
    // critical log line must contain word for word.
    QJsonDocument::fromJson(payload, &error);
    LogCapture log;

    QVERIFY(m_harness->deliver(Base + suffix, payload));

    QCOMPARE(state(), before);
    QVERIFY2(log.contains(QtCriticalMsg, "[Update] Failed to parse JSON message: " + error.errorString()),
             qPrintable(log.dump()));
}

void tst_Update::updatePageFindsWhatItBindsTo_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");

    // The expected values follow from the setup: "1.0.0" comes from the /status message, and the
    // pending version, percent, message and "Installing" status come from the progress report.
    // check and install must be callable from QML, so typeof gives "function".
    QTest::newRow("status") << "manager.update.status" << "Installing";
    QTest::newRow("current") << "manager.update.current" << "1.0.0";
    QTest::newRow("pending") << "manager.update.pending" << "1.1.0";
    QTest::newRow("percent") << "manager.update.progressPercent" << "35";
    QTest::newRow("message") << "manager.update.progressMessage" << "Installing packages";
    QTest::newRow("check") << "typeof manager.update.check" << "function";
    QTest::newRow("install") << "typeof manager.update.install" << "function";
}

void tst_Update::updatePageFindsWhatItBindsTo()
{
    QFETCH(QString, expression);
    QFETCH(QString, expected);

    QVERIFY(startConnected());
    QVERIFY(m_harness->deliver(topic("/status"), R"({"update": {"software": "1.0.0"}})"));
    QVERIFY(m_harness->deliver(topic("/update/software/progess"),
                               R"({"message": "Installing packages", "progress": 35, "version": "1.1.0"})"));

    QQmlEngine engine;
    // Exposes the proxy as manager.update, the path a page binds to. QQmlExpression then evaluates
    // each row's expression the way a binding would.
    engine.rootContext()->setContextProperty("manager",
                                             QVariantMap { { "update", QVariant::fromValue<QObject*>(m_update.get()) } });
    QQmlExpression binding(engine.rootContext(), nullptr, expression);
    const QVariant value = binding.evaluate();
    QVERIFY2(!binding.hasError(), qPrintable(binding.error().toString()));
    // Compared as text, so the percent 35 is expected as "35".
    QCOMPARE(value.toString(), expected);
}

// Runs the tests under a QCoreApplication, since no GUI is needed.
QTEST_GUILESS_MAIN(tst_Update)
#include "tst_Update.moc"
