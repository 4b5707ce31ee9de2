#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QString>

namespace manager {

// JSON from outside (messages, the camera's answers), read through Qt's
// parser once it is known to be safe for it: Qt's parser loses the memory of
// an object or array whose key comes again later in the same object, so a
// peer repeating keys could make the program grow without end. A document
// that names a key twice in one object is refused as malformed, with a log
// line, before Qt's parser sees it.
class JsonInput {
public:
    // The document, or a null one with error set (IllegalValue and the offset
    // of the repeated key when that is what is wrong).
    static QJsonDocument parse(const QByteArray& data, QJsonParseError* error = nullptr);
    // The first key named twice in one object, or a null string; looks only as
    // far as the text is well formed.
    static QString repeatedKey(const QByteArray& data, int* offset = nullptr);
};

} // namespace manager
