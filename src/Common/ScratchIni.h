#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryFile>

// QSettings keeps what it has read of a path and reads the file again only
// when its size or time stamp has changed: a file replaced by one of the same
// length within one tick of the file system's clock would go unseen, and a
// write would put the old values back. So QSettings is only ever given a
// scratch file of its own, under a name used once, removed with this object.
//
//     const ScratchIni scratch(QDir::tempPath(), bytesOfTheFile);
//     QSettings settings(scratch.path(), QSettings::IniFormat);
class ScratchIni {
public:
    // A scratch file in folder holding bytes; ok() is false when it cannot be made.
    ScratchIni(const QString& folder, const QByteArray& bytes);

    bool ok() const { return m_ok; }
    QString path() const { return m_file.fileName(); }

    // What is there now: QSettings replaces the file rather than writing into it.
    QByteArray bytes(bool* ok) const;

private:
    QTemporaryFile m_file;
    bool m_ok = false;
};
