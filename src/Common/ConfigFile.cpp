/*
 * Reads and writes the settings INI file. read() first checks the raw bytes (no control bytes,
 * valid UTF-8), then scans the lines itself to keep each value's text as written and to collect
 * stray lines. It then lets QSettings parse a copy of the same bytes, and puts the scanned text
 * back wherever QSettings split a value into a list. write() merges the new values over what a
 * readable file already holds, has QSettings render them into a scratch file, and puts the
 * rendered bytes in place with QSaveFile. setAside() renames the file under a new, time-stamped
 * name.
 */
#include "ConfigFile.h"

#include "ScratchIni.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTextCodec>
#include <QUrl>

namespace {

// Used for the UTF-8 check and as QSettings' codec for both reading and writing, so what passes
// the check is read the same way.
const char* const Codec = "UTF-8";

// Any control byte other than tab, newline and carriage return, or DEL, marks the file as binary;
// for example a NUL byte or 0x1b. Bytes of 0x80 and above pass here and are left to isUtf8().
bool isBinary(const QByteArray& bytes)
{
    for (const char c : bytes) {
        const auto byte = quint8(c);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
            return true;
        if (byte == 0x7f)
            return true;
    }
    return false;
}

bool isUtf8(const QByteArray& bytes)
{
    QTextCodec::ConverterState state;
    // The state counts invalid sequences and the bytes of a sequence cut off at the end; for
    // example, a file ending in a lone 0xC3 leaves remainingChars at 1 and fails.
    QTextCodec::codecForName(Codec)->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 ends the run of hex digits taken after \x in oneText().
    return -1;
}

// A value as one text, the way the settings reader reads a quoted value:
// quotes, backslash escapes (\n, \", \x3a9, octal) and UTF-8, but a comma
// outside quotes stays a comma instead of splitting the value.
QString oneText(const QByteArray& raw)
{
    QString text;
    QByteArray run;
    // Plain bytes are gathered in run and decoded together, so a multi-byte UTF-8 character is
    // decoded whole; run is flushed before a \x or octal code is appended, which keeps the
    // characters in order.
    const auto flush = [&] {
        text += QString::fromUtf8(run);
        run.clear();
    };
    const QByteArray value = raw.trimmed();
    for (int i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        // An unescaped quote is dropped wherever it stands; an escaped one is kept by the table
        // below.
        if (c == '"')
            continue;
        // A backslash as the very last byte is kept as a backslash.
        if (c != '\\' || i + 1 == value.size()) {
            run += c;
            continue;
        }
        const char e = value.at(++i);
        static const QByteArray plain("abfnrtv\"'?\\");
        // The two tables line up by index: 'n' sits at index 3 of plain, and the newline sits at
        // index 3 of meant.
        static const QByteArray meant("\a\b\f\n\r\t\v\"'?\\");
        if (plain.contains(e)) {
            run += meant.at(plain.indexOf(e));
        } else if (e == 'x') {
            flush();
            uint code = 0;
            while (i + 1 < value.size() && hexValue(value.at(i + 1)) >= 0)
                code = code * 16 + uint(hexValue(value.at(++i)));
            text += QChar(code);
        } else if (e >= '0' && e <= '7') {
            flush();
            uint code = uint(e - '0');
            for (int n = 0; n < 2 && i + 1 < value.size() && value.at(i + 1) >= '0' && value.at(i + 1) <= '7'; ++n)
                code = code * 8 + uint(value.at(++i) - '0');
            text += QChar(code);
        } else {
            run += e;
        }
    }
    flush();
    return text;
}

QString keyName(const QByteArray& raw)
{
    return QUrl::fromPercentEncoding(raw.trimmed());
}

} // namespace

ConfigFile::ConfigFile(const QString& path)
    : m_path(path)
{
}

ConfigFile::Contents ConfigFile::read() const
{
    Contents contents;
    if (!QFileInfo::exists(m_path))
        return contents;
    // Damaged is set first, so every early return below reports damage along with its problem;
    // only the end of the method makes the contents Readable.
    contents.state = State::Damaged;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        contents.problem = QStringLiteral("cannot be read (") + file.errorString() + QStringLiteral(")");
        return contents;
    }
    const QByteArray bytes = file.readAll();
    // A read error found after readAll() keeps a partly read file from being taken as whole.
    if (file.error() != QFileDevice::NoError) {
        contents.problem = QStringLiteral("cannot be read (") + file.errorString() + QStringLiteral(")");
        return contents;
    }
    if (isBinary(bytes)) {
        contents.problem = QStringLiteral("holds binary data");
        return contents;
    }
    if (!isUtf8(bytes)) {
        contents.problem = QStringLiteral("is not UTF-8 text");
        return contents;
    }

    // The text of every value as written, for values the reader below splits at commas.
    QMap<QString, QByteArray> rawValues;
    QString section;
    const QList<QByteArray> lines = bytes.split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        // Trimming also drops the carriage return of CRLF lines.
        const QByteArray line = lines.at(n).trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            // Keys under [General] are stored without a group, as QSettings reports them:
            // "[General]" then "a=1" gives "a", while "[net]" then "port=1" gives "net/port".
            section = keyName(line.mid(1, line.size() - 2));
            if (section.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
                section.clear();
            continue;
        }
        const int equals = line.indexOf('=');
        // No '=' at all, or an empty name before it; the line is recorded with its 1-based number
        // and skipped.
        if (equals <= 0) {
            contents.strayLines << QStringLiteral("line %1: %2").arg(n + 1).arg(QString::fromUtf8(line));
            continue;
        }
        const QString name = keyName(line.left(equals));
        // When a key is written twice, the later line's text replaces the earlier one.
        rawValues.insert(section.isEmpty() ? name : section + QLatin1Char('/') + name, line.mid(equals + 1));
    }

    // Without room for the copy the file itself is read: the settings are
    // sound, only the cache's blind spot comes back.
    const ScratchIni scratch(QDir::tempPath(), bytes);
    QSettings settings(scratch.ok() ? scratch.path() : m_path, QSettings::IniFormat);
    settings.setIniCodec(Codec);
    const QStringList keys = settings.allKeys();
    // allKeys() makes QSettings read the file, so its status is only meaningful after that call.
    if (settings.status() != QSettings::NoError) {
        contents.problem = QStringLiteral("is malformed");
        return contents;
    }
    // An existing file without a single key counts as damaged rather than as empty settings.
    if (keys.isEmpty()) {
        contents.problem = QStringLiteral("holds no settings");
        return contents;
    }
    for (const QString& key : keys) {
        QVariant value = settings.value(key);
        // Every setting is one value; only the reader's list syntax made a list of it.
        if (value.type() == QVariant::StringList)
            value = rawValues.contains(key) ? oneText(rawValues.value(key)) : value.toStringList().join(QLatin1Char(','));
        contents.values.insert(key, value);
    }
    contents.state = State::Readable;
    return contents;
}

bool ConfigFile::write(const QVariantMap& values) const
{
    const Contents current = read();
    // A missing or damaged file contributes nothing, so only the given values are written.
    QVariantMap all = current.state == State::Readable ? current.values : QVariantMap();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        all.insert(it.key(), it.value());

    // Next to the file: its folder is writable when the file is.
    const ScratchIni scratch(QFileInfo(m_path).absolutePath(), QByteArray());
    if (!scratch.ok())
        return false;
    {
        QSettings settings(scratch.path(), QSettings::IniFormat);
        settings.setIniCodec(Codec);
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return false;
    }
    bool ok = false;
    const QByteArray bytes = scratch.bytes(&ok);
    if (!ok)
        return false;
    QSaveFile file(m_path);
    // QSaveFile replaces m_path only on commit(), so a failed open or a short write leaves the old
    // file as it was.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QString ConfigFile::setAside() const
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = m_path + QStringLiteral(".unreadable-") + stamp;
    // A second set-aside within the same second gets "-2", then "-3", and so on, so no earlier
    // copy is overwritten.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = m_path + QStringLiteral(".unreadable-") + stamp + QStringLiteral("-%1").arg(n);
    // When the rename fails, the file stays where it is and the caller gets an empty path.
    return QFile::rename(m_path, aside) ? aside : QString();
}
