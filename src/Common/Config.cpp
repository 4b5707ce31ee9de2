#include "Config.h"

#include "Secrets.h"
#include "SettingsSchema.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>

namespace {

const QString kDashLine = QStringLiteral("[Config] ") + QString(60, QLatin1Char('-'));

QDebug warning()
{
    return qWarning().noquote().nospace() << "[Config] WARN: ";
}

QJsonObject refusal(const QString& key, const QVariant& value, const QString& reason)
{
    return { { QStringLiteral("key"), key },
             { QStringLiteral("value"), SettingsSchema::shown(key, value) },
             { QStringLiteral("reason"), reason } };
}

} // namespace

QVariantMap Config::builtinDefaults()
{
    return SettingsSchema::defaults();
}

Config::Config(const QString& filename, const QVariantMap& defaults, QObject* parent)
    : QObject(parent)
    , m_filename(filename)
    , m_settings(defaults)
    , m_defaults(defaults)
{
    if (!QFile::exists(m_filename)) {
        qWarning().noquote().nospace() << "[Config] Creating default config file : " << m_filename;
        save();
    }
    load();
    connect(&m_watch, &QFileSystemWatcher::fileChanged, this, &Config::onFileChanged);
    m_watch.addPath(m_filename);
}

QVariant Config::get(const QString& key) const
{
    if (m_overrides.contains(key))
        return m_overrides.value(key);
    if (m_defaults.contains(key))
        return m_settings.value(key, m_defaults.value(key));
    return m_settings.value(key);
}

bool Config::set(const QString& key, const QVariant& given)
{
    QVariant value = given;
    if (const SettingsSchema::Setting* setting = SettingsSchema::find(key)) {
        QString reason;
        value = SettingsSchema::fromValue(*setting, given, &reason);
        if (!value.isValid()) {
            warning() << "Refused " << key << " = " << SettingsSchema::shown(key, given) << " : " << reason;
            return false;
        }
    }
    if (m_settings.contains(key) && m_settings.value(key) == value)
        return true;
    m_overrides.remove(key);
    m_settings.insert(key, value);
    emit configChanged({ { key, value } });
    save();
    return true;
}

QStringList Config::keys() const { return m_settings.keys(); }

QVariantMap Config::defaults() const { return m_defaults; }

QString Config::filename() const { return m_filename; }

void Config::addOverrides(const QVariantMap& overrides)
{
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) {
        QVariant value = it.value();
        if (const SettingsSchema::Setting* setting = SettingsSchema::find(it.key())) {
            QString reason;
            value = SettingsSchema::fromText(*setting, it.value(), &reason);
            if (!value.isValid()) {
                warning() << "Ignored the command line's " << it.key() << " = "
                          << SettingsSchema::shown(it.key(), it.value()) << " : " << reason;
                continue;
            }
        }
        m_overrides.insert(it.key(), value);
    }
}

void Config::addDefaults(const QVariantMap& defaults)
{
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_defaults.insert(it.key(), it.value());
}

QVariantMap Config::readChangesFromFile()
{
    QVariantMap changes;
    QSettings file(m_filename, QSettings::defaultFormat());
    const QStringList fileKeys = file.allKeys();
    for (const QString& key : fileKeys) {
        const QVariant value = typedFromFile(key, file.value(key));
        if (!value.isValid())
            continue;
        if (value != m_settings.value(key)) {
            m_settings.insert(key, value);
            changes.insert(key, value);
        }
    }
    return changes;
}

QVariant Config::typedFromFile(const QString& key, const QVariant& raw) const
{
    const SettingsSchema::Setting* setting = SettingsSchema::find(key);
    if (!setting)
        return raw;
    QString reason;
    const QVariant value = SettingsSchema::fromText(*setting, raw, &reason);
    if (!value.isValid())
        warning() << "Invalid " << key << " = " << SettingsSchema::shown(key, raw) << " in " << m_filename << " : "
                  << reason << "; keeping " << SettingsSchema::shown(key, m_settings.value(key));
    return value;
}

void Config::load()
{
    const QVariantMap changes = readChangesFromFile();
    if (!changes.isEmpty())
        emit configChanged(changes);
}

void Config::save()
{
    // Our own write must not come back as an outside edit.
    m_watch.removePath(m_filename);
    {
        QSettings file(m_filename, QSettings::defaultFormat());
        for (auto it = m_settings.cbegin(); it != m_settings.cend(); ++it)
            file.setValue(it.key(), it.value());
        file.sync();
        if (file.status() != QSettings::NoError)
            qWarning().noquote().nospace() << "[Config] WARN: Failed to write config file : " << m_filename;
    }
    m_watch.addPath(m_filename);
}

void Config::onFileChanged(const QString&)
{
    if (!QFile::exists(m_filename))
        qWarning().noquote().nospace() << "[Config] WARN: Config file vanished, keeping current settings : "
                                       << m_filename;
    const QVariantMap changes = readChangesFromFile();
    if (!changes.isEmpty()) {
        emit configFileChanged();
        emit configChanged(changes);
    }
    // An editor that replaces the file by rename leaves the watcher without a path.
    m_watch.addPath(m_filename);
}

void Config::print() const
{
    int width = 0;
    for (auto it = m_settings.cbegin(); it != m_settings.cend(); ++it)
        width = qMax(width, it.key().size());

    qInfo().noquote().nospace() << kDashLine;
    qInfo().noquote().nospace() << "[Config]  SETTINGS (" << m_filename << ")";
    qInfo().noquote().nospace() << kDashLine;
    for (auto it = m_settings.cbegin(); it != m_settings.cend(); ++it) {
        QString value = get(it.key()).toString();
        if (SettingsSchema::isSecret(it.key()))
            value = Secrets::mask(value);
        qInfo().noquote().nospace() << QStringLiteral("[Config]  %1 : %2").arg(it.key(), -width).arg(value);
    }
    qInfo().noquote().nospace() << kDashLine;
}

QJsonObject Config::toJson() const
{
    QMap<QString, QVariantMap> groups;
    for (auto it = m_settings.cbegin(); it != m_settings.cend(); ++it) {
        const QStringList parts = it.key().split(QLatin1Char('/'));
        // Keys outside a section or nested deeper only come from hand edits;
        // they have no place in the group/name document.
        if (parts.size() != 2)
            continue;
        const bool secret = SettingsSchema::isSecret(it.key());
        groups[parts.at(0)].insert(parts.at(1), secret ? Secrets::mask(it.value().toString()) : it.value());
    }
    QJsonObject json;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        json.insert(it.key(), QJsonDocument::fromVariant(it.value()).object());
    return json;
}

QJsonArray Config::fromJson(const QJsonObject& json)
{
    QVariantMap changes;
    QJsonArray refused;
    for (auto group = json.constBegin(); group != json.constEnd(); ++group) {
        if (!group.value().isObject()) {
            refused.append(refusal(group.key(), group.value().toVariant(), QStringLiteral("not a group of settings")));
            continue;
        }
        const QJsonObject members = group.value().toObject();
        for (auto member = members.constBegin(); member != members.constEnd(); ++member) {
            const QString key = group.key() + QLatin1Char('/') + member.key();
            const QVariant given = member.value().toVariant();
            const SettingsSchema::Setting* setting = SettingsSchema::find(key);
            if (!setting) {
                // A key the file brought in may come back unchanged with the rest.
                if (!m_settings.contains(key) || m_settings.value(key) != given)
                    refused.append(refusal(key, given, QStringLiteral("no such setting")));
                continue;
            }
            // A document read from "/config" carries secrets masked.
            if (setting->secret && given == QVariant(Secrets::Mask))
                continue;
            QString reason;
            const QVariant value = SettingsSchema::fromValue(*setting, given, &reason);
            if (!value.isValid()) {
                refused.append(refusal(key, given, reason));
                continue;
            }
            if (m_settings.value(key) == value)
                continue;
            if (setting->localOnly) {
                refused.append(refusal(key, given, QStringLiteral("names a file on the terminal; changed in ")
                                                       + m_filename + QStringLiteral(" only")));
                continue;
            }
            changes.insert(key, value);
        }
    }
    if (!refused.isEmpty()) {
        for (const QJsonValue& entry : qAsConst(refused)) {
            const QJsonObject object = entry.toObject();
            warning() << "Refused " << object.value("key").toString() << " = " << object.value("value").toString()
                      << " : " << object.value("reason").toString();
        }
        warning() << "Configuration change refused, nothing changed";
        return refused;
    }
    if (!changes.isEmpty()) {
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            m_settings.insert(it.key(), it.value());
        save();
        emit configChanged(changes);
    }
    return refused;
}
