#include "EventStore.h"

#include "Event.h"

#include <QDataStream>
#include <QVariant>

#include <algorithm>
#include <cstring>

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

EventStore::Encoded EventStore::encoded(const QObject* event)
{
    Encoded entry;
    entry.event = event;
    entry.lines = encodeEvent(*static_cast<const Event*>(event));
    int line = 0;
    for (int at = 0; at < entry.lines.size() && line < 4; at = entry.lines.indexOf('\n', at) + 1)
        entry.starts[line++] = at;
    return entry;
}

void EventStore::frame(Encoded& entry, int digits)
{
    entry.framed.resize(entry.lines.size() + 4 * digits);
    char* out = entry.framed.data();
    for (int line = 0; line < 4; ++line) {
        out = std::fill_n(out, digits, '0');
        const int end = line < 3 ? entry.starts[line + 1] : entry.lines.size();
        out = std::copy(entry.lines.constData() + entry.starts[line], entry.lines.constData() + end, out);
    }
    entry.digits = digits;
    entry.framedSize = entry.framed.size();
}

namespace {

// The decimal digits of a positive number, written backwards from end.
char* writeNumber(char* end, int number)
{
    do {
        *--end = char('0' + number % 10);
        number /= 10;
    } while (number > 0);
    return end;
}

// A few digits, written in place rather than by a library call per line.
void putDigits(char* at, const char* digits, int count)
{
    switch (count) {
    case 4: at[3] = digits[3]; Q_FALLTHROUGH();
    case 3: at[2] = digits[2]; Q_FALLTHROUGH();
    case 2: at[1] = digits[1]; Q_FALLTHROUGH();
    case 1: at[0] = digits[0]; break;
    default: std::memcpy(at, digits, size_t(count));
    }
}

} // namespace

const QByteArray& EventStore::render(const QList<QObject*>& events)
{
    // The events keep their order from one render to the next: the oldest
    // leave, new ones come last. An event is looked for from where the last
    // one was found; one not found is new, and encoded.
    QVector<Encoded> next;
    next.reserve(events.size());
    int from = 0;
    for (const QObject* event : events) {
        int found = from;
        while (found < m_encoded.size() && m_encoded.at(found).event != event)
            ++found;
        if (found < m_encoded.size()) {
            next.append(std::move(m_encoded[found]));
            from = found + 1;
        } else {
            next.append(encoded(event));
        }
    }
    m_encoded.swap(next);

    static const QByteArray head = QByteArrayLiteral("[events]\n");
    const QByteArray tail = "size=" + QByteArray::number(events.size()) + "\n";
    int size = head.size() + tail.size();
    for (int i = 0, digits = 1, tenfold = 10; i < m_encoded.size(); ++i) {
        if (i + 1 == tenfold) {
            ++digits;
            tenfold *= 10;
        }
        Encoded& entry = m_encoded[i];
        if (entry.digits != digits)
            frame(entry, digits);
        size += entry.framedSize;
    }

    // Each entry is copied whole, and its index written before each of its
    // four lines.
    m_text.resize(size);
    char* out = std::copy(head.constBegin(), head.constEnd(), m_text.data());
    char index[12];
    char* const indexEnd = index + sizeof index;
    for (int i = 0; i < m_encoded.size(); ++i) {
        const Encoded& entry = m_encoded.at(i);
        std::memcpy(out, entry.framed.constData(), size_t(entry.framedSize));
        const char* digits = writeNumber(indexEnd, i + 1);
        for (int line = 0; line < 4; ++line)
            putDigits(out + entry.starts[line] + line * entry.digits, digits, entry.digits);
        out += entry.framedSize;
    }
    std::copy(tail.constBegin(), tail.constEnd(), out);
    return m_text;
}
