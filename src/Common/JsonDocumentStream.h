#pragma once

#include <QByteArray>

// Cuts a byte stream into whole JSON documents: a document may arrive in
// pieces, several may arrive at once. Only objects and arrays are framed;
// anything else is handed back at once as text that is not JSON. A document
// longer than the limit is dropped, whether complete or not.
class JsonDocumentStream {
public:
    enum class Result {
        NeedMore, // nothing complete yet
        Document, // *text holds one whole document
        NotJson,  // *text holds what was buffered; it does not start a document
        TooLarge  // the document in the buffer exceeds the limit; dropped
    };

    explicit JsonDocumentStream(int maxBytes);

    void append(const QByteArray& data) { m_buffer += data; }
    // Takes the next result from the buffer; call again until NeedMore.
    Result next(QByteArray* text);
    int buffered() const { return m_buffer.size(); }
    int maxBytes() const { return m_maxBytes; }

private:
    void restart();

    QByteArray m_buffer;
    int m_maxBytes;
    // How far the document at the start of the buffer has been scanned.
    int m_scanned = 0;
    int m_depth = 0;
    bool m_inString = false;
    bool m_escaped = false;
};
