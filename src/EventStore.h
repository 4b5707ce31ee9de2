#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

class Event;
class QObject;

// The content of the event log's file: an INI file with one "events" array
// (category, name, desc, timestamp), as QSettings reads and writes it. Each
// event is encoded once and its text kept, so that adding one event to a
// thousand costs one encoding and a copy of the others' text.
class EventStore {
public:
    // The whole file for these events, in this order. The text stays valid
    // until the next call.
    const QByteArray& render(const QList<QObject*>& events);

    // A text value as the INI file holds it (escaped and quoted as needed).
    static QByteArray encodeString(const QString& value);
    static QByteArray encodeEvent(const Event& event);

private:
    static QByteArray escape(const QString& text);

    // An event's four lines without their index, where each line starts,
    // and the lines framed for an index of a given number of digits (the
    // digits themselves left to fill in).
    struct Encoded {
        const QObject* event = nullptr;
        QByteArray lines;
        int starts[4] = {};
        QByteArray framed;
        int framedSize = 0;
        int digits = 0;
    };
    static Encoded encoded(const QObject* event);
    static void frame(Encoded& entry, int digits);

    // The events of the last render, in its order.
    QVector<Encoded> m_encoded;
    QByteArray m_text;
};
