#include "EventStore.h"

#include "Event.h"

#include <QDataStream>
#include <QVariant>

QByteArray EventStore::encodeString(const QString& value)
{
    // A text that looks like a typed value is marked as text.
    if (value.contains(QChar::Null))
        return escape(QStringLiteral("@String(") + value + QLatin1Char(')'));
    if (value.startsWith(QLatin1Char('@')))
        return escape(QLatin1Char('@') + value);
    return escape(value);
}

// The escaping QSettings uses for INI values: control characters and
// everything beyond ASCII as \x escapes (a hex digit right after one is
// escaped too, so that it does not join it), quotes and backslashes
// escaped, and the whole value quoted when it holds a separator or starts
// or ends with a space.
QByteArray EventStore::escape(const QString& text)
{
    QByteArray result;
    result.reserve(text.size() + 8);
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (const QChar c : qAsConst(text)) {
        const uint ch = c.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        const bool hexDigit = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
        if (escapeNextIfDigit && hexDigit) {
            result += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0': result += "\\0"; escapeNextIfDigit = true; break;
        case '\a': result += "\\a"; break;
        case '\b': result += "\\b"; break;
        case '\f': result += "\\f"; break;
        case '\n': result += "\\n"; break;
        case '\r': result += "\\r"; break;
        case '\t': result += "\\t"; break;
        case '\v': result += "\\v"; break;
        case '"':
        case '\\':
            result += '\\';
            result += char(ch);
            break;
        default:
            if (ch <= 0x1F || ch >= 0x7F) {
                result += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else {
                result += char(ch);
            }
        }
    }
    if (needsQuotes || (!result.isEmpty() && (result.startsWith(' ') || result.endsWith(' ')))) {
        result.prepend('"');
        result.append('"');
    }
    return result;
}

QByteArray EventStore::encodeEvent(const Event& event)
{
    // A date and time is kept as QSettings keeps it: the variant as a data
    // stream of the version that carries the time zone.
    QByteArray stream;
    {
        QDataStream out(&stream, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_6);
        out << QVariant(event.timestamp());
    }
    const QString timestamp =
        QStringLiteral("@DateTime(") + QString::fromLatin1(stream.constData(), stream.size()) + QLatin1Char(')');
    // Keys as QSettings sorts them within one entry.
    return "\\category=" + encodeString(event.category()) + "\n"
        + "\\desc=" + encodeString(event.description()) + "\n"
        + "\\name=" + encodeString(event.name()) + "\n"
        + "\\timestamp=" + escape(timestamp) + "\n";
}

QByteArray EventStore::render(const QList<QObject*>& events)
{
    QHash<const QObject*, QByteArray> encoded;
    encoded.reserve(events.size());
    QByteArray text = QByteArrayLiteral("[events]\n");
    text.reserve(events.size() * 160 + 32);
    for (int i = 0; i < events.size(); ++i) {
        const QObject* object = events.at(i);
        QByteArray lines = m_encoded.value(object);
        if (lines.isEmpty())
            lines = encodeEvent(*static_cast<const Event*>(object));
        // An index prefixes each of the entry's four lines.
        const QByteArray index = QByteArray::number(i + 1);
        int start = 0;
        for (int end = lines.indexOf('\n'); end >= 0; start = end + 1, end = lines.indexOf('\n', start)) {
            text += index;
            text += QByteArray::fromRawData(lines.constData() + start, end - start + 1);
        }
        encoded.insert(object, lines);
    }
    text += "size=" + QByteArray::number(events.size()) + "\n";
    m_encoded.swap(encoded);
    return text;
}
