/*
 * Keeps the event history: every event object, oldest first, in m_data, owned by this object, and
 * a filtered, newest-first view in m_visible that the `data` property hands out. Construction
 * reads the store file and sets a damaged one aside. It then drops events older than thirty days,
 * which also builds the first view. Each change to the history rewrites the whole store through
 * EventStore::render and AtomicFileWriter, unless a damaged store could not be moved away. push
 * adds one event and slots it into the view, while filter changes and clears rebuild the view with
 * update and emit dataChanged.
 */
#include "EventManager.h"

#include "AtomicFileWriter.h"
#include "Config.h"
#include "Event.h"
#include "ScratchIni.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace {

// Only the last this-many entries of the store are read.
const int kMaxLoaded = 1000;
// push drops the oldest event once more than this many are held.
const int kMaxHeldBeforePush = 1000;
const int kMaxAgeDays = 30;

// Every object in m_data and m_visible comes from readStore or push, and both hold Event objects;
// the unchecked cast relies on that.
const Event* asEvent(const QObject* object)
{
    return static_cast<const Event*>(object);
}

} // namespace

EventManager::EventManager(Config& config, QObject* parent)
    : EventManager(config, QCoreApplication::applicationDirPath(), parent)
{
}

EventManager::EventManager(Config& config, const QString& storeDir, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_storePath(storeDir + "/events.ini")
{
    // The age trim runs after loading and calls update, which builds m_visible for the first time;
    // it saves only if something was dropped.
    load();
    clear(QDateTime::currentDateTime().addDays(-kMaxAgeDays));
}

EventManager::~EventManager()
{
    qDeleteAll(m_data);
}

QVariant EventManager::data() const
{
    // The list model reads this back with value<QList<QObject*>>(), so the variant must carry
    // exactly that type.
    return QVariant::fromValue(m_visible);
}

void EventManager::load()
{
    // A missing or empty store is a fresh start, not damage, so it is never set aside.
    if (!QFileInfo::exists(m_storePath) || QFileInfo(m_storePath).size() == 0) {
        qInfo().noquote().nospace() << "[EventManager] Loading saved events : from=0 to=0";
        return;
    }
    QList<QObject*> loaded;
    const QString problem = readStore(&loaded);
    if (problem.isEmpty()) {
        m_data = loaded;
        return;
    }
    // A partly read store is discarded whole: the events read so far are deleted and the log
    // starts empty.
    qDeleteAll(loaded);
    setAside(problem);
}

QString EventManager::readStore(QList<QObject*>* events)
{
    QFile file(m_storePath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read (%1)").arg(file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("cannot be read (%1)").arg(file.errorString());
    file.close();

    // Read from a copy: QSettings would take a store replaced by one of the
    // same size and time stamp for the one it read before. Without room for
    // the copy the store itself is read: it is sound, and is never set aside
    // for a full scratch folder.
    const ScratchIni scratch(QDir::tempPath(), bytes);
    QSettings store(scratch.ok() ? scratch.path() : m_storePath, QSettings::IniFormat);
    if (store.status() != QSettings::NoError)
        return QStringLiteral("cannot be parsed");
    bool counted = false;
    const int size = store.value("events/size").toInt(&counted);
    if (!counted || size < 0)
        return QStringLiteral("has no valid event count");
    store.beginGroup("events");
    const int entries = store.childGroups().size();
    store.endGroup();
    // Each entry is a numbered subgroup of events, so a count that disagrees, say size=3 with two
    // subgroups, marks the file as damaged.
    if (entries != size)
        return QStringLiteral("holds %1 entries but counts %2").arg(entries).arg(size);

    // With 1500 entries first is 500, so entries 500 to 1499 are read: the last 1000 in the file.
    const int first = size >= kMaxLoaded ? size - kMaxLoaded : 0;
    qInfo().noquote().nospace() << QString("[EventManager] Loading saved events : from=%1 to=%2").arg(first).arg(size);
    store.beginReadArray("events");
    for (int i = first; i < size; ++i) {
        store.setArrayIndex(i);
        const QDateTime timestamp = store.value("timestamp").toDateTime();
        if (!timestamp.isValid())
            return QStringLiteral("has an entry without a valid time stamp (%1)").arg(i + 1);
        events->append(new Event(store.value("category").toString(), store.value("name").toString(),
                                 store.value("desc").toString(), timestamp, this));
    }
    store.endArray();
    return QString();
}

void EventManager::setAside(const QString& problem)
{
    const QFileInfo store(m_storePath);
    const QString stem = store.completeBaseName() + ".damaged-"
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    // The damaged copy stays in the store's folder and keeps the store's base name and suffix,
    // with the current time in between.
    const QString aside = AtomicFileWriter::unusedName(store.path(), stem, "." + store.suffix());
    QFile file(m_storePath);
    if (!file.rename(aside)) {
        // Saving now would overwrite the only copy of the old events.
        m_storeBlocked = true;
        qCritical().noquote().nospace() << "[EventManager] ERROR: Event store " << m_storePath << " " << problem
                                        << " and cannot be set aside (" << file.errorString()
                                        << "); new events are kept until the program ends, not saved";
        return;
    }
    qWarning().noquote().nospace() << "[EventManager] WARN: Event store " << m_storePath << " " << problem
                                   << "; set aside as " << aside << ", starting with an empty event log";
}

void EventManager::save()
{
    if (m_storeBlocked)
        return;
    QString error;
    // The events stay in memory either way; the next successful write stores them all.
    if (!AtomicFileWriter::write(m_storePath, m_store.render(m_data), &error))
        qWarning().noquote().nospace() << "[EventManager] WARN: Cannot save events to " << m_storePath << " ("
                                       << error << ")";
}

void EventManager::push(Event* event)
{
    // A null event or one already held is ignored, so pushing the same event twice neither saves
    // nor signals again.
    if (!event || m_data.contains(event))
        return;
    // Owned from now on, whoever created it.
    event->setParent(this);
    // With 1001 held, the oldest leaves before the append, so the list is back at 1001. The oldest
    // is also taken out of the view and deleted only once the event loop runs.
    if (m_data.size() > kMaxHeldBeforePush) {
        QObject* oldest = m_data.takeFirst();
        m_visible.removeOne(oldest);
        oldest->deleteLater();
    }
    m_data.append(event);
    // Saved before the view and listeners hear of it, so the store already holds the event when
    // added is emitted.
    save();
    showPushed(event);
    emit added(event);
}

void EventManager::showPushed(QObject* event)
{
    const Event* pushed = asEvent(event);
    if (passesFilter(pushed)) {
        // Newest first; among equal times the one pushed last comes first.
        const QDateTime at = pushed->timestamp();
        // The new event goes before the first shown event that is not later than it: with shown
        // times 10:05, 10:00, 10:00 and a new 10:00, it lands at row 1, ahead of both equal ones.
        const auto place = std::find_if(m_visible.begin(), m_visible.end(),
                                        [&at](const QObject* shown) { return !(at < asEvent(shown)->timestamp()); });
        m_visible.insert(place, event);
    }
    // Emitted even when the event is filtered out, because push may have removed the oldest event
    // from the view.
    emit dataChanged();
}

bool EventManager::passesFilter(const Event* event) const
{
    // A date range applies only when its start is valid, and both ends count as inside.
    if (m_filterFrom.isValid() && (event->timestamp() < m_filterFrom || event->timestamp() > m_filterTo))
        return false;
    // An empty name lets every event pass; otherwise the event's name must contain it, ignoring
    // case.
    return m_filterName.isEmpty() || event->name().contains(m_filterName, Qt::CaseInsensitive);
}

void EventManager::clear(const QDateTime& before)
{
    int removed = 0;
    for (auto it = m_data.begin(); it != m_data.end();) {
        // Events at exactly the cut-off time are removed as well; only later ones stay.
        if (asEvent(*it)->timestamp() > before) {
            ++it;
            continue;
        }
        (*it)->deleteLater();
        it = m_data.erase(it);
        ++removed;
    }
    qInfo().noquote().nospace() << QString("[EventManager] Deleted %1 event(s) older than %2")
                                       .arg(removed)
                                       .arg(before.toString("yyyy-MM-dd hh:mm:ss"));
    if (removed > 0)
        save();
    // The view is rebuilt even when nothing was removed, which the constructor relies on for the
    // first view.
    update();
}

void EventManager::clear()
{
    // An empty history needs no save and no new view.
    if (m_data.isEmpty())
        return;
    for (QObject* event : qAsConst(m_data))
        event->deleteLater();
    m_data.clear();
    save();
    update();
}

void EventManager::applyFilter(const QString& name)
{
    qInfo().noquote().nospace() << "[EventManager] Filtering : name=" << name;
    // The page sets its filters whenever it opens; the same ones need no new view.
    if (name == m_filterName)
        return;
    m_filterName = name;
    update();
}

void EventManager::applyFilter(int severity)
{
    qInfo().noquote().nospace() << "[EventManager] Filtering : severity=" << severity;
    m_filterSeverity = severity;
    update();
}

void EventManager::applyFilter(const QDateTime& from, const QDateTime& to)
{
    qInfo().noquote().nospace() << "[EventManager] Filtering : from=" << from.toString(Qt::TextDate)
                                << " to=" << to.toString(Qt::TextDate);
    // The same range leaves the view as it is.
    if (from == m_filterFrom && to == m_filterTo)
        return;
    m_filterFrom = from;
    m_filterTo = to;
    update();
}

void EventManager::applyFilter(const QDateTime& from)
{
    // The range ends at the time of the call and does not move forward afterwards.
    applyFilter(from, QDateTime::currentDateTime());
}

void EventManager::applyFilterPeriod(const QString& period)
{
    qInfo().noquote().nospace() << "[EventManager] Filtering (period) : " << period;
    const QDateTime now = QDateTime::currentDateTime();
    const QDate today = now.date();
    const QTime midnight(0, 0, 0);
    const QTime lastSecond(23, 59, 59);

    // Each named period becomes a fixed range: "Last 5 hours" is 18000 seconds back to now,
    // "Today" is 00:00:00 to 23:59:59, and "Last week" starts at midnight seven days ago. Any
    // other text clears the date range, since passesFilter skips an invalid start.
    if (period == "Last hour")
        applyFilter(now.addSecs(-3600), now);
    else if (period == "Last 2 hours")
        applyFilter(now.addSecs(-7200), now);
    else if (period == "Last 5 hours")
        applyFilter(now.addSecs(-18000), now);
    else if (period == "Today")
        applyFilter(QDateTime(today, midnight), QDateTime(today, lastSecond));
    else if (period == "Yesterday")
        applyFilter(QDateTime(today.addDays(-1), midnight), QDateTime(today.addDays(-1), lastSecond));
    else if (period == "Last week")
        applyFilter(QDateTime(today.addDays(-7), midnight), now);
    else if (period == "Last month")
        applyFilter(QDateTime(today.addMonths(-1), midnight), now);
    else
        applyFilter(QDateTime(), QDateTime());
}

void EventManager::update()
{
    // The view is built from scratch, so events dropped from m_data leave it too.
    m_visible.clear();
    // Newest pushed first, so that events with equal timestamps keep that order after the sort.
    for (auto it = m_data.crbegin(); it != m_data.crend(); ++it) {
        if (passesFilter(asEvent(*it)))
            m_visible.append(*it);
    }
    std::stable_sort(m_visible.begin(), m_visible.end(), [](const QObject* a, const QObject* b) {
        return asEvent(a)->timestamp() > asEvent(b)->timestamp();
    });
    emit dataChanged();
}
