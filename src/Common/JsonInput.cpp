#include "JsonInput.h"

#include <QDebug>
#include <QSet>

#include <cstring>
#include <memory>
#include <vector>

namespace manager {

namespace {

// Deeper than Qt's parser accepts: such a document is refused there anyway.
constexpr int MaxDepth = 1100;

// Reads the string that starts at data[*pos] (the opening quote) into text,
// escapes decoded; leaves *pos after the closing quote. False when the string
// is not well formed.
bool readString(const QByteArray& data, int* pos, QString* text)
{
    int i = *pos + 1;
    int runStart = i;
    text->clear();
    while (i < data.size()) {
        const char c = data.at(i);
        if (c == '"') {
            text->append(QString::fromUtf8(data.constData() + runStart, i - runStart));
            *pos = i + 1;
            return true;
        }
        if (c != '\\') {
            ++i;
            continue;
        }
        text->append(QString::fromUtf8(data.constData() + runStart, i - runStart));
        if (i + 1 >= data.size())
            return false;
        const char escaped = data.at(i + 1);
        i += 2;
        switch (escaped) {
        case '"': case '\\': case '/': text->append(QLatin1Char(escaped)); break;
        case 'b': text->append(QLatin1Char('\b')); break;
        case 'f': text->append(QLatin1Char('\f')); break;
        case 'n': text->append(QLatin1Char('\n')); break;
        case 'r': text->append(QLatin1Char('\r')); break;
        case 't': text->append(QLatin1Char('\t')); break;
        case 'u': {
            if (i + 4 > data.size())
                return false;
            bool ok = false;
            const ushort unit = data.mid(i, 4).toUShort(&ok, 16);
            if (!ok)
                return false;
            text->append(QChar(unit));
            i += 4;
            break;
        }
        default:
            // Qt's parser takes an unknown escape as the character itself and
            // reads on; so does this scan, or a key repeated later would slip by.
            text->append(QChar(uchar(escaped)));
            break;
        }
        runStart = i;
    }
    return false;
}

// A key as the scan met it: the bytes themselves while they are plain ASCII
// without escapes (nearly every key), otherwise the decoded text.
struct Key {
    const char* bytes = nullptr;
    int size = 0;
    QString decoded;
    bool plain() const { return bytes != nullptr; }
    QString text() const { return plain() ? QString::fromLatin1(bytes, size) : decoded; }
};

bool sameKey(const Key& a, const Key& b)
{
    if (a.plain() && b.plain())
        return a.size == b.size && std::memcmp(a.bytes, b.bytes, size_t(a.size)) == 0;
    if (a.plain())
        return QLatin1String(a.bytes, a.size) == b.decoded;
    if (b.plain())
        return QLatin1String(b.bytes, b.size) == a.decoded;
    return a.decoded == b.decoded;
}

// Past this many keys an object's keys are looked up in a set rather than
// compared one by one, so a huge object costs no more than a small one per key.
constexpr int KeysComparedInTurn = 16;

struct Level {
    bool object;
    bool expectingKey;
    // Where this object's keys start in the scan's list of keys.
    int firstKey;
    std::unique_ptr<QSet<QString>> manyKeys;
};

// Reads the string that starts at data[*pos] (the opening quote) as a key;
// leaves *pos after the closing quote. False when it is not well formed.
bool readKey(const QByteArray& data, int* pos, Key* key)
{
    const char* const begin = data.constData();
    const char* const end = begin + data.size();
    const char* p = begin + *pos + 1;
    bool ascii = true;
    while (p < end && *p != '"' && *p != '\\') {
        ascii = ascii && uchar(*p) < 0x80;
        ++p;
    }
    if (p < end && *p == '"' && ascii) {
        key->bytes = begin + *pos + 1;
        key->size = int(p - key->bytes);
        key->decoded.clear();
        *pos = int(p - begin) + 1;
        return true;
    }
    key->bytes = nullptr;
    key->size = 0;
    return readString(data, pos, &key->decoded);
}

// Skips the string that starts at data[*pos] (the opening quote), as
// readString() would read it; false when it is not well formed.
bool skipString(const QByteArray& data, int* pos, QString* scratch)
{
    const char* const begin = data.constData();
    const char* const end = begin + data.size();
    const char* p = begin + *pos + 1;
    while (p < end && *p != '"' && *p != '\\')
        ++p;
    if (p < end && *p == '"') {
        *pos = int(p - begin) + 1;
        return true;
    }
    // An escape, or no end: only the full reading tells whether it is well formed.
    return readString(data, pos, scratch);
}

} // namespace

QString JsonInput::repeatedKey(const QByteArray& data, int* offset)
{
    std::vector<Level> levels;
    std::vector<Key> keys;
    levels.reserve(16);
    keys.reserve(64);
    Key key;
    QString scratch;
    int i = 0;
    while (i < data.size()) {
        const char c = data.at(i);
        switch (c) {
        case '{':
        case '[':
            if (int(levels.size()) >= MaxDepth)
                return QString();
            levels.push_back({ c == '{', c == '{', int(keys.size()), nullptr });
            ++i;
            break;
        case '}':
        case ']':
            if (levels.empty())
                return QString();
            keys.resize(size_t(levels.back().firstKey));
            levels.pop_back();
            ++i;
            break;
        case ',':
            if (!levels.empty() && levels.back().object)
                levels.back().expectingKey = true;
            ++i;
            break;
        case '"': {
            const int start = i;
            if (levels.empty() || !levels.back().object || !levels.back().expectingKey) {
                if (!skipString(data, &i, &scratch))
                    return QString();
                break;
            }
            if (!readKey(data, &i, &key))
                return QString();
            Level& level = levels.back();
            level.expectingKey = false;
            bool repeated = false;
            if (level.manyKeys) {
                const QString text = key.text();
                repeated = level.manyKeys->contains(text);
                level.manyKeys->insert(text);
            } else {
                for (size_t k = size_t(level.firstKey); k < keys.size() && !repeated; ++k)
                    repeated = sameKey(keys[k], key);
                keys.push_back(key);
                if (!repeated && int(keys.size()) - level.firstKey > KeysComparedInTurn) {
                    level.manyKeys = std::make_unique<QSet<QString>>();
                    for (size_t k = size_t(level.firstKey); k < keys.size(); ++k)
                        level.manyKeys->insert(keys[k].text());
                }
            }
            if (repeated) {
                if (offset)
                    *offset = start;
                return key.text();
            }
            break;
        }
        default:
            ++i;
            break;
        }
    }
    return QString();
}

QJsonDocument JsonInput::parse(const QByteArray& data, QJsonParseError* error)
{
    int offset = 0;
    const QString key = repeatedKey(data, &offset);
    if (key.isNull())
        return QJsonDocument::fromJson(data, error);
    qWarning().noquote().nospace() << "[JSON] Key \"" << key.left(64) << "\" named twice in one object (byte "
                                   << offset << "): document refused";
    if (error) {
        error->error = QJsonParseError::IllegalValue;
        error->offset = offset;
    }
    return QJsonDocument();
}

} // namespace manager
