/*
 * Presents a source object's `data` list of event objects as rows for QML, and registers itself as
 * a QML type when the application core starts. setSource reads the whole list at once with a model
 * reset. If the source's `data` property has a notify signal, setSource connects it by method
 * index to readSource, which reads the list again and hands it to show. show first tries
 * showChanges, which removes and inserts only the rows that differ, and resets the model when the
 * kept rows changed order. forgetSource empties the rows when the source is destroyed, and data
 * reads each role from the event object's properties.
 */
#include "EventListModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaProperty>
#include <QQmlEngine>
#include <QSet>

namespace {

// The page creates its own list; every program that shows it has the type.
void registerEventListModel()
{
    qmlRegisterType<EventListModel>("com.quvo.eventlog", 1, 0, "EventListModel");
}

} // namespace

// Runs the registration when the QCoreApplication is constructed, so the type exists before any
// QML engine loads a page that uses it.
Q_COREAPP_STARTUP_FUNCTION(registerEventListModel)

EventListModel::EventListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

EventListModel::~EventListModel() = default;

void EventListModel::setSource(QObject* source)
{
    // Setting the same source again does nothing, so it neither resets the rows nor emits
    // sourceChanged.
    if (source == m_source)
        return;
    // The links to the old source are cut first; otherwise its later notifications or its
    // destruction would still reach this model and overwrite the new source's rows.
    disconnect(m_followed);
    disconnect(m_destroyed);
    m_source = source;
    if (source) {
        const QMetaObject* type = source->metaObject();
        // A source without a `data` property yields an invalid property with no notify signal, so
        // it is not followed, and property("data") below gives an empty list.
        const QMetaProperty data = type->property(type->indexOfProperty("data"));
        // The notify signal is known only by index at run time, so the slot is looked up by index
        // too for QMetaObject::connect.
        const int reread = staticMetaObject.indexOfSlot("readSource()");
        if (data.hasNotifySignal())
            m_followed = QMetaObject::connect(source, data.notifySignalIndex(), this, reread);
        m_destroyed = connect(source, &QObject::destroyed, this, &EventListModel::forgetSource);
    }
    // A new source is shown whole.
    beginResetModel();
    m_events = source ? source->property("data").value<QList<QObject*>>() : QList<QObject*>();
    endResetModel();
    emit sourceChanged();
}

void EventListModel::readSource()
{
    // m_source is a QPointer, so once the source is gone this reads an empty list.
    show(m_source ? m_source->property("data").value<QList<QObject*>>() : QList<QObject*>());
}

void EventListModel::forgetSource()
{
    // Its events go with it.
    beginResetModel();
    m_events.clear();
    endResetModel();
    emit sourceChanged();
}

int EventListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_events.size();
}

QVariant EventListModel::data(const QModelIndex& index, int role) const
{
    // Rows past the end give an empty value instead of reading outside the list.
    if (!index.isValid() || index.row() >= m_events.size())
        return QVariant();
    const QObject* event = m_events.at(index.row());
    switch (role) {
    case NameRole:
        return event->property("name");
    case DescriptionRole:
        return event->property("description");
    case TimestampRole:
        return event->property("timestamp");
    case DayRole: {
        const QDateTime when = event->property("timestamp").toDateTime();
        // The time is moved to local time before its date is taken, so an event stored in another
        // zone near midnight falls on the local day.
        return when.isValid() ? when.toLocalTime().date().toString(Qt::ISODate) : QString();
    }
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> EventListModel::roleNames() const
{
    return {
        { NameRole, "name" },
        { DescriptionRole, "description" },
        { DayRole, "day" },
        { TimestampRole, "timestamp" },
    };
}

void EventListModel::show(const QList<QObject*>& events)
{
    if (showChanges(events))
        return;
    beginResetModel();
    m_events = events;
    endResetModel();
}

bool EventListModel::showChanges(const QList<QObject*>& events)
{
    // Only the rows between the unchanged first and last ones are looked at.
    const int oldSize = m_events.size();
    const int newSize = events.size();
    // For old rows A B C D and new rows E A C D, head stays 0 and tail reaches 2 (C and D match
    // from the end), which leaves old A B against new E A; the steps below drop B and insert E at
    // row 0.
    int head = 0;
    while (head < oldSize && head < newSize && m_events.at(head) == events.at(head))
        ++head;
    int tail = 0;
    // tail is bounded by what head left, so no row matched from the front is matched again from
    // the back: old A against new A A gives head 1 and tail 0.
    while (tail < oldSize - head && tail < newSize - head
           && m_events.at(oldSize - 1 - tail) == events.at(newSize - 1 - tail))
        ++tail;
    const int oldEnd = oldSize - tail;
    const int newEnd = newSize - tail;

    QSet<const QObject*> before;
    QSet<const QObject*> after;
    before.reserve(oldEnd - head);
    after.reserve(newEnd - head);
    for (int i = head; i < oldEnd; ++i)
        before.insert(m_events.at(i));
    for (int j = head; j < newEnd; ++j)
        after.insert(events.at(j));

    // The rows that stay must keep their order; otherwise the list is new.
    for (int i = head, j = head;; ++i, ++j) {
        while (i < oldEnd && !after.contains(m_events.at(i)))
            ++i;
        while (j < newEnd && !before.contains(events.at(j)))
            ++j;
        if (i == oldEnd || j == newEnd) {
            if (i != oldEnd || j != newEnd)
                return false;
            break;
        }
        if (m_events.at(i) != events.at(j))
            return false;
    }

    // Rows that went, from the last, so that the rows above keep their place.
    for (int i = oldEnd - 1; i >= head;) {
        if (after.contains(m_events.at(i))) {
            --i;
            continue;
        }
        int first = i;
        while (first > head && !after.contains(m_events.at(first - 1)))
            --first;
        dropRows(first, i - first + 1);
        i = first - 1;
    }
    // Rows that came, each run at the place it has in the new list.
    for (int j = head; j < newEnd;) {
        if (before.contains(events.at(j))) {
            ++j;
            continue;
        }
        int last = j;
        while (last + 1 < newEnd && !before.contains(events.at(last + 1)))
            ++last;
        // Each run of consecutive new events goes in as one block, so views get one insert per
        // run.
        addRows(j, events, j, last - j + 1);
        j = last + 1;
    }
    return true;
}

void EventListModel::dropRows(int first, int count)
{
    beginRemoveRows(QModelIndex(), first, first + count - 1);
    m_events.erase(m_events.begin() + first, m_events.begin() + first + count);
    endRemoveRows();
}

void EventListModel::addRows(int at, const QList<QObject*>& events, int first, int count)
{
    beginInsertRows(QModelIndex(), at, at + count - 1);
    for (int k = 0; k < count; ++k)
        m_events.insert(at + k, events.at(first + k));
    endInsertRows();
}
