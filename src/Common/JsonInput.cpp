#include "JsonInput.h"

#include <QDebug>
#include <QSet>
#include <QVector>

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

struct Level {
    bool object;
    bool expectingKey;
    QSet<QString> keys;
};

} // namespace

QString JsonInput::repeatedKey(const QByteArray& data, int* offset)
{
    QVector<Level> levels;
    QString text;
    int i = 0;
    while (i < data.size()) {
        const char c = data.at(i);
        switch (c) {
        case '{':
        case '[':
            if (levels.size() >= MaxDepth)
                return QString();
            levels.append({ c == '{', c == '{', {} });
            ++i;
            break;
        case '}':
        case ']':
            if (levels.isEmpty())
                return QString();
            levels.removeLast();
            ++i;
            break;
        case ',':
            if (!levels.isEmpty() && levels.last().object)
                levels.last().expectingKey = true;
            ++i;
            break;
        case '"': {
            const int start = i;
            if (!readString(data, &i, &text))
                return QString();
            if (!levels.isEmpty() && levels.last().object && levels.last().expectingKey) {
                Level& level = levels.last();
                level.expectingKey = false;
                if (level.keys.contains(text)) {
                    if (offset)
                        *offset = start;
                    return text;
                }
                level.keys.insert(text);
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
