/*
 * Keeps the program's settings in memory, backed by a config file that it creates, reads, rewrites
 * and watches. get looks a key up in the command-line overrides first, then in the settings, then
 * in the defaults of known keys. set, fromJson and the file reload all pass values through
 * SettingsSchema, which converts or refuses them, and they emit configChanged with only the keys
 * whose values changed; set and fromJson also save. A damaged file is moved aside before anything
 * is written over it. File and folder events restart a single-shot timer, so a burst of them leads
 * to one reload.
 */
#include "Config.h"

#include "Secrets.h"
#include "SettingsSchema.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <utility>

namespace {

// Long enough to cover one save of an editor, short enough to feel at once.
constexpr int ReloadDelayMs = 100;

// A rule of 60 dashes with the [Config] prefix, printed above and below the settings list.
const QString kDashLine = QStringLiteral("[Config] ") + QString(60, QLatin1Char('-'));

QDebug warning()
{
    return qWarning().noquote().nospace() << "[Config] WARN: ";
}

// One entry of the array fromJson returns; as in every warning here, the value passes through
// SettingsSchema::shown.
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
    , m_file(filename)
{
    // This is checked before the existence test: if a damaged file is moved aside, it no longer
    // exists, and a fresh default file is written in its place.
    const ConfigFile::Contents contents = m_file.read();
    if (contents.state == ConfigFile::State::Damaged)
        setAsideDamaged(contents.problem);
    if (!QFile::exists(m_filename)) {
        qWarning().noquote().nospace() << "[Config] Creating default config file : " << m_filename;
        // m_settings still holds only the defaults here, so those are what the new file contains.
        save();
    }
    // For an existing file, its values replace the defaults; configChanged cannot reach any
    // listener yet, because none can be connected during construction.
    load();
    // A burst of events (an editor's delete and create, a rename over the
    // file) is read once, when it is over.
    m_reload.setSingleShot(true);
    m_reload.setInterval(ReloadDelayMs);
    connect(&m_reload, &QTimer::timeout, this, &Config::reload);
    connect(&m_watch, &QFileSystemWatcher::fileChanged, this, &Config::onFileChanged);
    connect(&m_watch, &QFileSystemWatcher::directoryChanged, this, &Config::onFileChanged);
    watch();
}

QVariant Config::get(const QString& key) const
{
    // Lookup order: override first, then the file's value or, for a key with a default, that
    // default, and otherwise an invalid QVariant.
    if (m_overrides.contains(key))
        return m_overrides.value(key);
    if (m_defaults.contains(key))
        return m_settings.value(key, m_defaults.value(key));
    return m_settings.value(key);
}

bool Config::set(const QString& key, const QVariant& given)
{
    QVariant value = given;
    // Keys outside the schema are stored as given; known keys are converted, and an invalid result
    // refuses the change with a warning.
    if (const SettingsSchema::Setting* setting = SettingsSchema::find(key)) {
        QString reason;
        value = SettingsSchema::fromValue(*setting, given, &reason);
        if (!value.isValid()) {
            warning() << "Refused " << key << " = " << SettingsSchema::shown(key, given) << " : " << reason;
            return false;
        }
    }
    // An equal value counts as success, with no signal and no write.
    if (m_settings.contains(key) && m_settings.value(key) == value)
        return true;
    // Dropping the override lets get return the new value at once.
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
            // Overrides arrive as command-line text, so they use fromText, while set uses
            // fromValue.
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
    // A later default replaces an earlier one for the same key; get returns it only for keys
    // m_settings does not hold.
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_defaults.insert(it.key(), it.value());
}

QVariantMap Config::takeChanges(const QVariantMap& values)
{
    QVariantMap changes;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // An invalid value is skipped, so the setting keeps its current value.
        const QVariant value = typedFromFile(it.key(), it.value());
        if (!value.isValid())
            continue;
        // Only values that differ count: a file that repeats every current value yields an empty
        // map and no signal.
        if (value != m_settings.value(it.key())) {
            m_settings.insert(it.key(), value);
            changes.insert(it.key(), value);
        }
    }
    return changes;
}

QVariant Config::typedFromFile(const QString& key, const QVariant& raw) const
{
    const SettingsSchema::Setting* setting = SettingsSchema::find(key);
    // Keys the schema does not know keep the value as read from the file.
    if (!setting)
        return raw;
    QString reason;
    const QVariant value = SettingsSchema::fromText(*setting, raw, &reason);
    if (!value.isValid())
        warning() << "Invalid " << key << " = " << SettingsSchema::shown(key, raw) << " in " << m_filename << " : "
                  << reason << "; keeping " << SettingsSchema::shown(key, m_settings.value(key));
    return value;
}

QVariantMap Config::readChangesFromFile()
{
    const ConfigFile::Contents contents = m_file.read();
    for (const QString& line : contents.strayLines)
        qWarning().noquote().nospace() << "[Config] WARN: Not a setting, skipped: " << m_filename << " " << line;
    // Stray lines are reported even for a damaged file, which then changes nothing.
    if (contents.state == ConfigFile::State::Damaged) {
        qWarning().noquote().nospace() << "[Config] WARN: Config file " << contents.problem
                                       << ", keeping current settings : " << m_filename;
        return {};
    }
    return takeChanges(contents.values);
}

void Config::load()
{
    const QVariantMap changes = readChangesFromFile();
    if (!changes.isEmpty())
        emit configChanged(changes);
}

bool Config::setAsideDamaged(const QString& problem)
{
    // An empty name means the file could not be moved.
    const QString aside = m_file.setAside();
    if (aside.isEmpty()) {
        qWarning().noquote().nospace() << "[Config] WARN: Config file " << problem
                                       << " and cannot be moved aside; it is left as it is : " << m_filename;
        return false;
    }
    qWarning().noquote().nospace() << "[Config] WARN: Config file " << problem << ", kept as " << aside
                                   << " : " << m_filename;
    return true;
}

void Config::save()
{
    // What cannot be read may still be someone's work: keep it.
    const ConfigFile::Contents current = m_file.read();
    // If a damaged file cannot be moved aside, nothing is written, so its content is never
    // overwritten.
    if (current.state == ConfigFile::State::Damaged && !setAsideDamaged(current.problem)) {
        qWarning().noquote().nospace() << "[Config] WARN: Settings not written : " << m_filename;
        return;
    }
    if (!m_file.write(m_settings))
        qWarning().noquote().nospace() << "[Config] WARN: Failed to write config file : " << m_filename;
    // Cleared so that the next disappearance of the file warns again.
    m_fileMissing = false;
    // A newly created file gets its watch here; the folder watch is added only once.
    watch();
}

void Config::watch()
{
    // The folder too: an editor that deletes the file and writes a new one,
    // or renames a new one over it, leaves the watch on the file behind.
    const QString folder = QFileInfo(m_filename).absolutePath();
    // Both paths are checked before adding, so repeated calls never add a path twice.
    if (!m_watch.directories().contains(folder))
        m_watch.addPath(folder);
    // A missing file cannot be watched; the folder watch triggers the reload when the file
    // appears.
    if (QFile::exists(m_filename) && !m_watch.files().contains(m_filename))
        m_watch.addPath(m_filename);
}

void Config::onFileChanged(const QString&)
{
    // Each event restarts the 100 ms timer, so events spaced closer than that cause one reload,
    // 100 ms after the last.
    m_reload.start();
}

void Config::reload()
{
    // Watches are renewed first, because a deleted or replaced file drops out of the file watch.
    watch();
    if (!QFile::exists(m_filename)) {
        // std::exchange returns the old flag, so the warning appears once per disappearance and
        // not on every event.
        if (!std::exchange(m_fileMissing, true))
            qWarning().noquote().nospace() << "[Config] WARN: Config file vanished, keeping current settings : "
                                           << m_filename;
        return;
    }
    m_fileMissing = false;
    const QVariantMap changes = readChangesFromFile();
    if (!changes.isEmpty()) {
        // configFileChanged comes before configChanged, and only when the file actually changed a
        // value.
        emit configFileChanged();
        emit configChanged(changes);
    }
}

void Config::print() const
{
    // Keys are padded to the longest one so the values line up; the negative field width passed to
    // arg aligns them to the left.
    int width = 0;
    for (auto it = m_settings.cbegin(); it != m_settings.cend(); ++it)
        width = qMax(width, it.key().size());

    qInfo().noquote().nospace() << kDashLine;
    qInfo().noquote().nospace() << "[Config]  SETTINGS (" << m_filename << ")";
    qInfo().noquote().nospace() << kDashLine;
    for (auto it = m_settings.cbegin(); it != m_settings.cend(); ++it) {
        // The value comes through get, so an override shows instead of the file's value.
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
        // A key "group/name" becomes the member "name" of the object "group"; secret values are
        // masked.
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
            // Unchanged values are skipped before the local-only check, so a document that sends a
            // local-only setting back unchanged is accepted.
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
    // All or nothing: one refusal leaves every setting as it was, and the whole list goes back to
    // the caller.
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
        // The file is saved before the signal, so a listener that reads it sees the new values.
        save();
        emit configChanged(changes);
    }
    // An empty array means success, whether or not anything changed.
    return refused;
}
