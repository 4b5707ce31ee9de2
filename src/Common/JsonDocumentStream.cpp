/*
 * Buffers the bytes it is given and hands back whole top-level JSON objects or arrays, found by
 * counting brackets outside strings. The scan position, depth and string flags persist between
 * next() calls, so a document that arrives in pieces is scanned only once; restart() clears them
 * whenever a document ends or the buffer is dropped. The content is framed but not checked as
 * JSON.
 */
#include "JsonDocumentStream.h"

namespace {

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

JsonDocumentStream::JsonDocumentStream(int maxBytes)
    : m_maxBytes(maxBytes)
{
}

void JsonDocumentStream::restart()
{
    m_scanned = 0;
    m_depth = 0;
    m_inString = false;
    m_escaped = false;
}

JsonDocumentStream::Result JsonDocumentStream::next(QByteArray* text)
{
    // Leading whitespace is skipped, and the first byte checked, only at the start of a document.
    if (m_scanned == 0) {
        int start = 0;
        while (start < m_buffer.size() && isJsonSpace(m_buffer.at(start)))
            ++start;
        m_buffer.remove(0, start);
        if (m_buffer.isEmpty())
            return Result::NeedMore;
        const char first = m_buffer.at(0);
        if (first != '{' && first != '[') {
            *text = m_buffer;
            m_buffer.clear();
            return Result::NotJson;
        }
    }
    // Brackets inside strings do not count; an escaped quote does not end one.
    for (; m_scanned < m_buffer.size(); ++m_scanned) {
        const char c = m_buffer.at(m_scanned);
        if (m_inString) {
            if (m_escaped)
                m_escaped = false;
            else if (c == '\\')
                m_escaped = true;
            else if (c == '"')
                m_inString = false;
            continue;
        }
        if (c == '"') {
            m_inString = true;
        } else if (c == '{' || c == '[') {
            ++m_depth;
        } else if ((c == '}' || c == ']') && --m_depth == 0) {
            const int length = m_scanned + 1;
            restart();
            if (length > m_maxBytes) {
                // Only the oversized document is removed, so any that follow it can still be read.
                m_buffer.remove(0, length);
                return Result::TooLarge;
            }
            *text = m_buffer.left(length);
            m_buffer.remove(0, length);
            return Result::Document;
        }
    }
    // An unfinished document already over the limit is dropped along with its scan state.
    if (m_buffer.size() > m_maxBytes) {
        m_buffer.clear();
        restart();
        return Result::TooLarge;
    }
    return Result::NeedMore;
}
