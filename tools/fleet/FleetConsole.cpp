/*
 * Runs one command-line session against the fleet. start() sets up the MQTT client and a deadline
 * for reaching the broker. When the view settles, onSettled() picks the command. List and show
 * first go through askThen(), which asks the terminals that are up and waits on onHeard() until
 * each has sent both info and configuration or the deadline fires. Apply hands its ids to a
 * ChangeRun and prints its outcomes. m_deadline is reused for each waiting phase, and its old
 * connections are dropped between phases. Every path ends in done(), which reports the exit status
 * through finished() only once.
 */
#include "FleetConsole.h"

#include "ChangeRun.h"
#include "ProgressBar.h"
#include "Secrets.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// Table rows and summaries go to standard output.
void print(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
}

// Errors go to standard error with the program name in front, so they stay apart from the table
// output.
void complain(const QString& line)
{
    std::fputs(qPrintable(QStringLiteral("novk-fleet: ") + line + QLatin1Char('\n')), stderr);
}

// Columns as wide as their widest cell, two blanks apart.
void printTable(const QList<QStringList>& rows)
{
    // widths grows to the longest row. For rows {"ID","STATE"} and {"t1","up"} the widths are 2
    // and 5.
    QVector<int> widths;
    for (const QStringList& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (int i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row.at(i).size());
    }
    for (const QStringList& row : rows) {
        QString line;
        for (int i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row.at(i).leftJustified(widths[i] + 2) : row.at(i);
        print(line);
    }
}

// Turns nested objects into path rows, for example {"gui":{"displayOffMin":5}} gives a row keyed
// "gui/displayOffMin". Arrays are not split up and are shown as compact JSON.
void flatten(const QJsonObject& object, const QString& prefix, QList<QStringList>* rows)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('/') + it.key();
        if (it.value().isObject())
            flatten(it.value().toObject(), key, rows);
        else if (it.value().isArray())
            *rows << QStringList { key, QString::fromUtf8(QJsonDocument(it.value().toArray()).toJson(QJsonDocument::Compact)) };
        else
            *rows << QStringList { key, FleetTerminal::text(it.value()) };
    }
}

} // namespace

FleetConsole::FleetConsole(const FleetOptions& options, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_view(options.prefix)
{
    // m_deadline is single shot, and each phase starts it again with the time-out.
    m_deadline.setSingleShot(true);
    connect(&m_view, &FleetView::settled, this, &FleetConsole::onSettled);
    connect(&m_view, &FleetView::heard, this,
            [this](const QString& id, const QString& suffix, const QByteArray&) { onHeard(id, suffix); });
    // A loss before the view has settled is left to the broker deadline, and a loss after done()
    // is ignored.
    connect(&m_view, &FleetView::lost, this, [this] {
        if (!m_view.isSettled() || m_done)
            return;
        const QString lost = QStringLiteral("lost the central broker at %1:%2").arg(m_options.host).arg(m_options.port);
        complain(lost);
        // What each terminal said before is still worth knowing.
        if (m_run)
            m_run->abandon(lost);
        else
            done(2);
    });
}

FleetConsole::~FleetConsole() = default;

void FleetConsole::start()
{
    manager::MqttClient& mqtt = m_view.mqtt();
    mqtt.setHostname(m_options.host);
    mqtt.setPort(m_options.port);
    mqtt.setUsername(m_options.username);
    mqtt.setPassword(m_options.password);
    // Reconnect attempts come at least every 3 s, or sooner with a shorter time-out, so a retry
    // can happen within the deadline.
    mqtt.setRetryMillis(std::min(m_options.timeoutMs, 3000));
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        complain(QStringLiteral("no central broker at %1:%2 within %3 s")
                     .arg(m_options.host)
                     .arg(m_options.port)
                     .arg(m_options.timeoutMs / 1000.0));
        done(2);
    });
    m_deadline.start(m_options.timeoutMs);
    m_view.start();
}

void FleetConsole::onSettled()
{
    // Dropping the broker-deadline handler lets askThen() connect its own handler to the same
    // timer.
    m_deadline.disconnect();
    m_deadline.stop();
    switch (m_options.command) {
    case FleetOptions::Command::List:
        askThen(m_view.terminals().keys(), [this] { list(); });
        break;
    case FleetOptions::Command::Show:
        askThen(m_options.ids, [this] { show(); });
        break;
    case FleetOptions::Command::Apply:
        // Named ids and --all go straight to the run; filter terms need each terminal's info and
        // configuration first, so matching waits for the answers.
        if (!m_options.ids.isEmpty())
            apply(m_options.ids);
        else if (m_options.all)
            apply(m_view.terminals().keys());
        else
            askThen(m_view.terminals().keys(), [this] { apply(matching(m_options.terms)); });
        break;
    }
}

// m_then is stored before any answer can arrive, because onHeard() ignores everything while it is
// empty.
void FleetConsole::askThen(const QStringList& ids, std::function<void()> then)
{
    m_then = std::move(then);
    for (const QString& id : ids) {
        const auto found = m_view.terminals().constFind(id);
        // Only terminals that are known, up and accepted by ask() are waited for; the others are
        // reported without an answer.
        if (found != m_view.terminals().constEnd() && found->isUp() && m_view.ask(id))
            m_asked.insert(id);
    }
    m_askTotal = m_asked.size();
    // A bar is drawn when --progress asks for it, or when more than one terminal is asked and
    // standard error is a terminal.
    m_progress = std::make_unique<ProgressBar>(stderr, m_askTotal,
                                               m_options.progress || (m_asked.size() > 1 && isatty(STDERR_FILENO)));
    // At the deadline the waiting list is emptied, so then() runs with whatever has arrived by
    // then.
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        m_asked.clear();
        onHeard(QString(), QString());
    });
    m_deadline.start(m_options.timeoutMs);
    // This call runs then() at once when no terminal was asked.
    onHeard(QString(), QString());
}

void FleetConsole::onHeard(const QString& id, const QString& suffix)
{
    if (!m_then)
        return;
    // A terminal counts as answered only once both its info and its configuration are seen,
    // whichever arrives last.
    if (m_asked.contains(id) && (suffix == QLatin1String("info") || suffix == QLatin1String("config"))) {
        const FleetTerminal& terminal = m_view.terminals()[id];
        if (terminal.infoSeen && terminal.configSeen)
            m_asked.remove(id);
    }
    if (m_progress)
        m_progress->set(m_askTotal - int(m_asked.size()));
    if (!m_asked.isEmpty())
        return;
    m_deadline.disconnect();
    m_deadline.stop();
    if (m_progress)
        m_progress->finish();
    // m_then is cleared before the call, so later events return early and then() runs only once.
    const std::function<void()> then = std::exchange(m_then, nullptr);
    then();
}

QStringList FleetConsole::matching(const QStringList& terms) const
{
    QStringList ids;
    for (const FleetTerminal& terminal : m_view.terminals()) {
        // all_of is true for an empty list, so no terms matches every terminal.
        if (std::all_of(terms.begin(), terms.end(), [&terminal](const QString& term) { return terminal.matches(term); }))
            ids << terminal.id;
    }
    return ids;
}

void FleetConsole::list()
{
    QList<QStringList> rows { { "TERMINAL", "STATE", "VERSION", "VALIDATOR", "GATE", "TECHNICIAN", "LAST FAULT" } };
    const QStringList ids = matching(m_options.terms);
    for (const QString& id : ids) {
        const FleetTerminal& terminal = m_view.terminals()[id];
        const bool answered = terminal.infoSeen && terminal.configSeen;
        // "(no answer)" marks a terminal that is up but did not answer both requests; for one that
        // is down, a dash is enough.
        const QString unknown = terminal.isUp() && !answered ? QStringLiteral("(no answer)") : QStringLiteral("-");
        rows << QStringList { id,
                              terminal.availabilityText(),
                              terminal.infoSeen ? terminal.version() : unknown,
                              terminal.infoSeen && !terminal.validatorVersion().isEmpty() ? terminal.validatorVersion()
                                                                                         : unknown,
                              terminal.configSeen ? terminal.gate() : unknown,
                              terminal.isUp() ? (terminal.technician ? "yes" : "no") : "-",
                              terminal.lastFault().isEmpty() ? "-" : terminal.lastFault() };
    }
    printTable(rows);
    // The summary counts only the listed ids, for example "3 terminal(s), 2 up".
    const int up = int(std::count_if(ids.begin(), ids.end(), [this](const QString& id) { return m_view.terminals()[id].isUp(); }));
    print(QStringLiteral("%1 terminal(s), %2 up").arg(ids.size()).arg(up));
    done(0);
}

void FleetConsole::show()
{
    // parse() lets show through only with exactly one id.
    const QString id = m_options.ids.value(0);
    const auto found = m_view.terminals().constFind(id);
    if (found == m_view.terminals().constEnd()) {
        complain(QStringLiteral("no terminal %1 on the central broker").arg(id));
        done(1);
        return;
    }
    print(QStringLiteral("%1: %2").arg(id, found->availabilityText()));
    // Without a configuration there is nothing to show, so this counts as a failure with status 1.
    if (!found->configSeen) {
        complain(QStringLiteral("%1 did not send its configuration").arg(id));
        done(1);
        return;
    }
    if (found->infoSeen)
        print(QStringLiteral("version %1, validator %2, %3 gate")
                  .arg(found->version(), found->validatorVersion().isEmpty() ? "-" : found->validatorVersion(),
                       found->gate()));
    QList<QStringList> rows;
    // The terminal masks its secrets; whatever it sent, none is shown here.
    flatten(Secrets::masked(found->config).toObject(), QString(), &rows);
    printTable(rows);
    done(0);
}

void FleetConsole::apply(const QStringList& ids)
{
    // This happens when --filter matched no terminal.
    if (ids.isEmpty()) {
        complain(QStringLiteral("no terminal to apply the change set to"));
        done(1);
        return;
    }
    // The bar counts every id given, including those that start() settles as not sent at once.
    m_progress = std::make_unique<ProgressBar>(stderr, ids.size(),
                                               m_options.progress || (ids.size() > 1 && isatty(STDERR_FILENO)));
    m_run = std::make_unique<ChangeRun>(m_view, m_options.changes, m_options.timeoutMs, *m_progress);
    connect(m_run.get(), &ChangeRun::finished, this, [this] {
        m_progress->finish();
        QList<QStringList> rows;
        int applied = 0;
        for (auto it = m_run->outcomes().begin(); it != m_run->outcomes().end(); ++it) {
            rows << QStringList { it.key(), ChangeRun::text(it.value()) };
            if (it.value().verdict == ChangeRun::Outcome::Verdict::Applied)
                ++applied;
        }
        printTable(rows);
        print(QStringLiteral("%1 of %2 terminal(s) applied the change set").arg(applied).arg(rows.size()));
        // The status is 0 only when every outcome is Applied; any refusal, missing answer or
        // unsent change gives 1.
        done(applied == rows.size() ? 0 : 1);
    });
    m_run->start(ids);
}

void FleetConsole::done(int status)
{
    // std::exchange makes a second call, such as a deadline after an abandon, return without
    // emitting again.
    if (std::exchange(m_done, true))
        return;
    std::fflush(stdout);
    // The client leaves before finished() is emitted.
    m_view.mqtt().leave();
    emit finished(status);
}
