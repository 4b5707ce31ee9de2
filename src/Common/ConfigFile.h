#pragma once

#include <QString>
#include <QVariantMap>

// The settings file on disk: an INI file of "group/name" keys in UTF-8 (files
// of older versions, which escaped every non-ASCII character, read the same).
// Every value is one text: an unquoted comma does not make a list.
class ConfigFile {
public:
    enum class State {
        Missing,  // nothing at the path
        Readable, // read, values below
        Damaged   // there, but it cannot be read or holds no settings (see problem)
    };

    struct Contents {
        State state = State::Missing;
        QVariantMap values;
        QString problem;
        // Lines that are neither a section, a setting nor a comment; skipped.
        QStringList strayLines;
    };

    explicit ConfigFile(const QString& path);

    QString path() const { return m_path; }
    Contents read() const;
    // Writes every value (keys already in the file and not in values stay);
    // false when the file could not be written.
    bool write(const QVariantMap& values) const;
    // Moves the file aside under a new name next to it, so nothing is lost
    // when the settings are written again; the new path, or empty when the
    // file could not be moved.
    QString setAside() const;

private:
    QString m_path;
};
