#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file as a whole: the new content goes to a temporary file in the
// same folder, every write, the sync to disk and the close are checked, and
// only then is the temporary file renamed over the old one. A failure at any
// step leaves the old file as it was and removes the temporary one.
class AtomicFileWriter {
public:
    // Writes content to path; on failure returns false and, when asked,
    // says why in *error.
    static bool write(const QString& path, const QByteArray& content, QString* error = nullptr);

    // The first of "<dir>/<stem><suffix>", "<dir>/<stem>_2<suffix>", ...
    // that does not exist yet, for files that must never replace another.
    static QString unusedName(const QString& dir, const QString& stem, const QString& suffix);
};
