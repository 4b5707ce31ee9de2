/*
 * Writes the bytes once into a fresh temporary file, then rereads that file by its name, whatever
 * has replaced it since.
 */
#include "ScratchIni.h"

#include <QFile>

ScratchIni::ScratchIni(const QString& folder, const QByteArray& bytes)
    : m_file(folder + QStringLiteral("/.scratch-XXXXXX.ini"))
{
    // A failed open skips the write, and a short write counts as a failure.
    m_ok = m_file.open() && m_file.write(bytes) == bytes.size() && m_file.flush();
    m_file.close();
}

QByteArray ScratchIni::bytes(bool* ok) const
{
    QFile file(path());
    *ok = file.open(QIODevice::ReadOnly);
    const QByteArray bytes = *ok ? file.readAll() : QByteArray();
    *ok = *ok && file.error() == QFileDevice::NoError;
    return bytes;
}
