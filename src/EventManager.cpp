#include "EventManager.h"

#include "AtomicFileWriter.h"
#include "Config.h"
#include "Event.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace {

const int kMaxLoaded = 1000;
const int kMaxHeldBeforePush = 1000;
const int kMaxAgeDays = 30;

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
    load();
    clear(QDateTime::currentDateTime().addDays(-kMaxAgeDays));
}

EventManager::~EventManager()
{
    qDeleteAll(m_data);
}

QVariant EventManager::data() const
{
    return QVariant::fromValue(m_visible);
}

void EventManager::load()
{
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
    qDeleteAll(loaded);
    setAside(problem);
}

QString EventManager::readStore(QList<QObject*>* events)
{
    QFile file(m_storePath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read (%1)").arg(file.errorString());
    file.close();

    QSettings store(m_storePath, QSettings::defaultFormat());
    if (store.status() != QSettings::NoError)
        return QStringLiteral("cannot be parsed");
    bool counted = false;
    const int size = store.value("events/size").toInt(&counted);
    if (!counted || size < 0)
        return QStringLiteral("has no valid event count");
    store.beginGroup("events");
    const int entries = store.childGroups().size();
    store.endGroup();
    if (entries != size)
        return QStringLiteral("holds %1 entries but counts %2").arg(entries).arg(size);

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

bool EventManager::render(QByteArray* content, QString* error)
{
    // The store keeps its settings-file format; that format is written to a
    // scratch file and then copied into place as a whole.
    if (!m_scratch.isOpen() && !m_scratch.open()) {
        *error = m_scratch.errorString();
        return false;
    }
    {
        QSettings scratch(m_scratch.fileName(), QSettings::defaultFormat());
        scratch.clear();
        scratch.beginWriteArray("events", m_data.size());
        for (int i = 0; i < m_data.size(); ++i) {
            const Event* event = asEvent(m_data.at(i));
            scratch.setArrayIndex(i);
            scratch.setValue("category", event->category());
            scratch.setValue("name", event->name());
            scratch.setValue("desc", event->description());
            scratch.setValue("timestamp", event->timestamp());
        }
        scratch.endArray();
        scratch.sync();
        if (scratch.status() != QSettings::NoError) {
            *error = QStringLiteral("cannot write the scratch file %1").arg(m_scratch.fileName());
            return false;
        }
    }
    QFile rendered(m_scratch.fileName());
    if (!rendered.open(QIODevice::ReadOnly)) {
        *error = rendered.errorString();
        return false;
    }
    *content = rendered.readAll();
    // The count is the file's last line: a scratch file cut short by a full
    // disk must not become the store.
    if (!content->endsWith("size=" + QByteArray::number(m_data.size()) + "\n")) {
        *error = QStringLiteral("the scratch file %1 was cut short").arg(m_scratch.fileName());
        return false;
    }
    return true;
}

void EventManager::save()
{
    if (m_storeBlocked)
        return;
    QByteArray content;
    QString error;
    // The events stay in memory either way; the next successful write stores them all.
    if (!render(&content, &error) || !AtomicFileWriter::write(m_storePath, content, &error))
        qWarning().noquote().nospace() << "[EventManager] WARN: Cannot save events to " << m_storePath << " ("
                                       << error << ")";
}

void EventManager::push(Event* event)
{
    if (!event || m_data.contains(event))
        return;
    // Owned from now on, whoever created it.
    event->setParent(this);
    if (m_data.size() > kMaxHeldBeforePush)
        m_data.takeFirst()->deleteLater();
    m_data.append(event);
    save();
    update();
    emit added(event);
}

void EventManager::clear(const QDateTime& before)
{
    int removed = 0;
    for (auto it = m_data.begin(); it != m_data.end();) {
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
    update();
}

void EventManager::clear()
{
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
    m_filterFrom = from;
    m_filterTo = to;
    update();
}

void EventManager::applyFilter(const QDateTime& from)
{
    applyFilter(from, QDateTime::currentDateTime());
}

void EventManager::applyFilterPeriod(const QString& period)
{
    qInfo().noquote().nospace() << "[EventManager] Filtering (period) : " << period;
    const QDateTime now = QDateTime::currentDateTime();
    const QDate today = now.date();
    const QTime midnight(0, 0, 0);
    const QTime lastSecond(23, 59, 59);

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
    m_visible.clear();
    // Newest pushed first, so that events with equal timestamps keep that order after the sort.
    for (auto it = m_data.crbegin(); it != m_data.crend(); ++it) {
        const Event* event = asEvent(*it);
        if (m_filterFrom.isValid() && (event->timestamp() < m_filterFrom || event->timestamp() > m_filterTo))
            continue;
        if (!m_filterName.isEmpty() && !event->name().contains(m_filterName, Qt::CaseInsensitive))
            continue;
        m_visible.append(*it);
    }
    std::stable_sort(m_visible.begin(), m_visible.end(), [](const QObject* a, const QObject* b) {
        return asEvent(a)->timestamp() > asEvent(b)->timestamp();
    });
    emit dataChanged();
}
