/*
 * Sends one change set to many terminals and gives each a verdict. start() sorts the ids into ones
 * that get an outcome at once and a queue. sendMore() moves queued ids into m_pending, at most
 * InFlight at a time, by publishing the change set and then a configuration request. onHeard()
 * settles a pending id from the terminal's answer, and checkTimeouts(), run by a 100 ms clock,
 * settles ids whose answer is too late. Each settle frees a slot and calls sendMore() again.
 * finished() is emitted once the queue and m_pending are both empty, and outcomes() then holds one
 * entry per terminal.
 */
#include "ChangeRun.h"

#include "FleetView.h"
#include "ProgressBar.h"
#include "Secrets.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Terminals asked at the same time: enough to keep a slow bridge busy,
// few enough for the broker's in-flight window.
constexpr int InFlight = 16;

} // namespace

// The 100 ms interval means a late terminal is settled at most about 100 ms after m_timeoutMs has
// passed.
ChangeRun::ChangeRun(FleetView& view, const QJsonObject& changes, int timeoutMs, ProgressBar& progress,
                     QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_changes(changes)
    , m_timeoutMs(timeoutMs)
    , m_progress(progress)
{
    connect(&m_view, &FleetView::heard, this, &ChangeRun::onHeard);
    m_clock.setInterval(100);
    connect(&m_clock, &QTimer::timeout, this, &ChangeRun::checkTimeouts);
}

// Turns an outcome into the table text, for example Refused with detail "gui/x (range)" gives
// "refused: gui/x (range)", and an empty detail gives just "refused".
QString ChangeRun::text(const Outcome& outcome)
{
    QString verdict;
    switch (outcome.verdict) {
    case Outcome::Verdict::Applied:
        verdict = QStringLiteral("applied");
        break;
    case Outcome::Verdict::Refused:
        verdict = QStringLiteral("refused");
        break;
    case Outcome::Verdict::NotApplied:
        verdict = QStringLiteral("not applied");
        break;
    case Outcome::Verdict::NoAnswer:
        verdict = QStringLiteral("no answer");
        break;
    case Outcome::Verdict::NotSent:
        verdict = QStringLiteral("not sent");
        break;
    }
    return outcome.detail.isEmpty() ? verdict : verdict + QStringLiteral(": ") + outcome.detail;
}

// Unknown or unavailable ids get a NotSent outcome at once and are never queued. With three ids
// and one unknown, the bar starts at 1 before anything is sent.
void ChangeRun::start(const QStringList& ids)
{
    m_total = ids.size();
    for (const QString& id : ids) {
        const auto found = m_view.terminals().constFind(id);
        if (found == m_view.terminals().constEnd())
            m_outcomes.insert(id, { Outcome::Verdict::NotSent, QStringLiteral("no such terminal") });
        else if (!found->isUp())
            m_outcomes.insert(id, { Outcome::Verdict::NotSent, found->availabilityText() });
        else
            m_queue << id;
    }
    m_progress.set(m_outcomes.size());
    m_clock.start();
    // If every id was decided already, sendMore() finds nothing to do and emits finished() at
    // once.
    sendMore();
}

// Pending ids were sent but not answered, so they become NoAnswer; queued ids never left, so they
// become NotSent. sendMore() then sees both lists empty, stops the clock and emits finished().
void ChangeRun::abandon(const QString& why)
{
    for (const QString& id : m_pending.keys())
        m_outcomes.insert(id, { Outcome::Verdict::NoAnswer, why });
    for (const QString& id : qAsConst(m_queue))
        m_outcomes.insert(id, { Outcome::Verdict::NotSent, why });
    m_pending.clear();
    m_queue.clear();
    sendMore();
}

void ChangeRun::sendMore()
{
    // The loop stops when 16 terminals are waiting; each settle frees one slot and calls back
    // here.
    while (!m_queue.isEmpty() && m_pending.size() < InFlight) {
        const QString id = m_queue.takeFirst();
        // The request for the configuration follows the change set on the
        // same way, so its answer comes after the verdict on the change set.
        if (!m_view.publish(id, QStringLiteral("config/set"), m_changes)
            || !m_view.publish(id, QStringLiteral("config/get"), QJsonObject())) {
            // A failed publish settles the id at once, and continue lets the next queued id take
            // the free slot.
            m_outcomes.insert(id, { Outcome::Verdict::NotSent, QStringLiteral("lost the central broker") });
            continue;
        }
        Pending pending;
        // The time-out of each terminal counts from its own send, not from the start of the run.
        pending.since.start();
        m_pending.insert(id, pending);
    }
    m_progress.set(m_outcomes.size());
    if (m_queue.isEmpty() && m_pending.isEmpty()) {
        m_clock.stop();
        emit finished();
    }
}

void ChangeRun::onHeard(const QString& id, const QString& suffix, const QByteArray& payload)
{
    // Answers from terminals outside this run, or already settled, are ignored.
    auto pending = m_pending.find(id);
    if (pending == m_pending.end())
        return;
    const QJsonObject body = QJsonDocument::fromJson(payload).object();
    if (suffix == QLatin1String("config/error")) {
        QStringList reasons;
        // Each refused entry such as {"key":"gui/x","reason":"range"} becomes "gui/x (range)".
        // When there is none, the body's "error" text is the detail.
        for (const QJsonValue& refused : body.value(QLatin1String("refused")).toArray()) {
            const QJsonObject item = refused.toObject();
            reasons << item.value(QLatin1String("key")).toString() + QStringLiteral(" (")
                    + item.value(QLatin1String("reason")).toString() + QLatin1Char(')');
        }
        settle(id, Outcome::Verdict::Refused,
               reasons.isEmpty() ? body.value(QLatin1String("error")).toString() : reasons.join(QStringLiteral(", ")));
    } else if (suffix == QLatin1String("config")) {
        const QString differs = differences(body);
        if (differs.isEmpty()) {
            // A configuration that already holds every change counts as applied, even if it
            // answers an earlier request.
            settle(id, Outcome::Verdict::Applied);
        } else {
            // Perhaps an answer to an earlier request: the one to this run's follows.
            pending->configSeen = true;
            pending->holds = differs;
        }
    }
}

void ChangeRun::settle(const QString& id, Outcome::Verdict verdict, const QString& detail)
{
    // The id is removed before sendMore() so that its slot counts as free.
    m_pending.remove(id);
    m_outcomes.insert(id, { verdict, detail });
    sendMore();
}

void ChangeRun::checkTimeouts()
{
    // The keys are copied first because settle() removes entries from m_pending and may add new
    // ones while the loop runs.
    const QStringList ids = m_pending.keys();
    for (const QString& id : ids) {
        const Pending& pending = m_pending.value(id);
        if (pending.since.elapsed() < m_timeoutMs)
            continue;
        // A terminal that sent only configurations that differ was heard but did not take the
        // change; a silent one is reported without a verdict on the change.
        if (pending.configSeen)
            settle(id, Outcome::Verdict::NotApplied, QStringLiteral("it holds ") + pending.holds);
        else
            settle(id, Outcome::Verdict::NoAnswer, QStringLiteral("it may still take the change"));
    }
}

QString ChangeRun::differences(const QJsonObject& config) const
{
    QStringList differs;
    // The change set is read as groups of settings. For example, changes
    // {"gui":{"displayOffMin":5}} against a configuration holding 3 give "gui/displayOffMin=" plus
    // the text of 3.
    for (auto group = m_changes.begin(); group != m_changes.end(); ++group) {
        const QJsonObject wanted = group.value().toObject();
        const QJsonObject held = config.value(group.key()).toObject();
        for (auto it = wanted.begin(); it != wanted.end(); ++it) {
            const QString key = group.key() + QLatin1Char('/') + it.key();
            const QJsonValue value = held.value(it.key());
            // A secret shows masked: the terminal took the set whole, or said why not.
            if (value.toString() == Secrets::Mask)
                continue;
            // A key missing from the configuration counts as a difference, and values are compared
            // through their text form.
            if (value.isUndefined() || FleetTerminal::text(value) != FleetTerminal::text(it.value()))
                differs << key + QLatin1Char('=')
                        + (Secrets::isSecretName(it.key()) ? Secrets::mask(FleetTerminal::text(value))
                                                           : FleetTerminal::text(value));
        }
    }
    return differs.join(QStringLiteral(", "));
}
