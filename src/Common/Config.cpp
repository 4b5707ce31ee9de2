#include "Config.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>

namespace {

const QString kDashLine = QStringLiteral("[Config] ") + QString(60, QLatin1Char('-'));
// Secrets that never reach the log: the broker password and the maintenance PIN.
const QStringList kSecretKeys = { QStringLiteral("mqtt/password"), QStringLiteral("gui/settingsPin") };

} // namespace

QVariantMap Config::builtinDefaults()
{
    return {
        { "log/level", 2 },
        { "log/syslog", true },
        { "log/stderr", true },
        { "log/color", false },
        { "mqtt/host", QStringLiteral("localhost") },
        { "mqtt/port", 1883 },
        { "mqtt/username", QStringLiteral("") },
        { "mqtt/password", QStringLiteral("") },
        { "mqtt/base", QStringLiteral("quvo/ui") },
        { "gui/settingsPin", QStringLiteral("8264") },
        { "gui/showCursor", true },
        { "gui/isEntryGate", true },
        { "gui/errorOccured", false },
        { "gui/deviceId", QStringLiteral("/etc/serialnumber") },
        { "gui/errorMessageScreen", QStringLiteral("") },
        { "gui/locale", QStringLiteral("el_GR") },
        { "gui/displayOffMin", 3 },
        { "gui/shutdownDelaySec", 60 },
        { "gui/showErrorDesc", false },
        { "gui/screenSaverBg", QStringLiteral("black") },
        { "gui/screenSaverImg", QStringLiteral("qrc:/qml/images/Icons/orvo-logo-top-gr.svg") },
        { "gui/animSwitchSec", 0 },
        { "gui/currentErrorScreen", 0 },
        { "topics/barcode", QStringLiteral("quvo/barcode") },
        { "topics/diz", QStringLiteral("quvo/diz") },
        { "topics/board", QStringLiteral("quvo/board") },
        { "topics/inspector", QStringLiteral("quvo/inspector") },
        { "topics/network", QStringLiteral("quvo/network") },
        { "topics/device", QStringLiteral("quvo/device") },
        { "topics/rfid", QStringLiteral("quvo/rfid") },
        { "topics/dispenser", QStringLiteral("quvo/dispenser") },
    };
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

void Config::set(const QString& key, const QVariant& value)
{
    if (m_settings.contains(key) && m_settings.value(key) == value)
        return;
    m_overrides.remove(key);
    m_settings.insert(key, value);
    emit configChanged({ { key, value } });
    save();
}

QStringList Config::keys() const { return m_settings.keys(); }

QVariantMap Config::defaults() const { return m_defaults; }

QString Config::filename() const { return m_filename; }

void Config::addOverrides(const QVariantMap& overrides)
{
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        m_overrides.insert(it.key(), it.value());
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
        const QVariant value = file.value(key);
        if (value != m_settings.value(key)) {
            m_settings.insert(key, value);
            changes.insert(key, value);
        }
    }
    return changes;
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
        if (kSecretKeys.contains(it.key()) && !value.isEmpty())
            value = QStringLiteral("********");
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
        groups[parts.at(0)].insert(parts.at(1), it.value());
    }
    QJsonObject json;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        json.insert(it.key(), QJsonDocument::fromVariant(it.value()).object());
    return json;
}

void Config::fromJson(const QJsonObject& json)
{
    QVariantMap changes;
    for (auto group = json.constBegin(); group != json.constEnd(); ++group) {
        const QJsonObject members = group.value().toObject();
        for (auto member = members.constBegin(); member != members.constEnd(); ++member) {
            const QString key = group.key() + QLatin1Char('/') + member.key();
            const QVariant value = member.value().toVariant();
            if (m_settings.contains(key) && m_settings.value(key) != value) {
                m_settings.insert(key, value);
                changes.insert(key, value);
            }
        }
    }
    if (!changes.isEmpty()) {
        save();
        emit configChanged(changes);
    }
}
