#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

class Event;
class QObject;

// The event log's file: an INI file with one "events" array (category, name,
// desc, timestamp), as QSettings reads and writes it. Writing encodes each
// event once and keeps the text, so that adding one event to a thousand
// costs one encoding and one file write, not a thousand; the file is always
// replaced whole (a temporary file renamed over it), never left half written.
class EventStore {
public:
    explicit EventStore(const QString& path);

    QString path() const { return m_path; }
    // Replaces the file with these events, in this order; false when the
    // file could not be written (the previous file is then left as it was).
    bool save(const QList<QObject*>& events);

    // A text value as the INI file holds it (escaped and quoted as needed).
    static QByteArray encodeString(const QString& value);
    static QByteArray encodeEvent(const Event& event);

private:
    static QByteArray escape(const QString& text);

    QString m_path;
    // The encoded lines of each event written before (after its index).
    QHash<const QObject*, QByteArray> m_encoded;
};
