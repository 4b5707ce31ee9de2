#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

class Event;
class QObject;

// The content of the event log's file: an INI file with one "events" array
// (category, name, desc, timestamp), as QSettings reads and writes it. Each
// event is encoded once and its text kept, so that adding one event to a
// thousand costs one encoding, not a thousand.
class EventStore {
public:
    // The whole file for these events, in this order.
    QByteArray render(const QList<QObject*>& events);

    // A text value as the INI file holds it (escaped and quoted as needed).
    static QByteArray encodeString(const QString& value);
    static QByteArray encodeEvent(const Event& event);

private:
    static QByteArray escape(const QString& text);

    // The encoded lines of each event written before (after its index).
    QHash<const QObject*, QByteArray> m_encoded;
};
