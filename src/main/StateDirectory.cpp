/*
 * Chooses the state folder once at construction, from the override or else the first
 * colon-separated environment entry, made absolute against the working directory; the other
 * methods then resolve relative names in it, move the device-id default into it and create it.
 */
#include "StateDirectory.h"

#include <QDebug>
#include <QDir>

StateDirectory::StateDirectory(const QVariantMap& overrides, const QString& environmentValue)
{
    QString path = overrides.value(QStringLiteral("stateDir")).toString();
    if (path.isEmpty())
        path = environmentValue.section(QLatin1Char(':'), 0, 0);
    if (!path.isEmpty())
        m_path = QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

QString StateDirectory::resolve(const QString& name) const
{
    if (m_path.isEmpty() || name.isEmpty() || QDir::isAbsolutePath(name))
        return name;
    return QDir::cleanPath(m_path + QLatin1Char('/') + name);
}

void StateDirectory::applyToDefaults(QVariantMap& defaults) const
{
    if (m_path.isEmpty())
        return;
    defaults.insert(QStringLiteral("gui/deviceId"), resolve(QStringLiteral("serialnumber")));
}

bool StateDirectory::prepare() const
{
    if (m_path.isEmpty() || QDir().mkpath(m_path))
        return true;
    qWarning().noquote().nospace() << "WARN: Cannot create the state folder " << m_path;
    return false;
}
