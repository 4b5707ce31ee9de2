#pragma once

#include "ConfigFile.h"

#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

// The program's settings: an INI file of "group/name" keys, with built-in
// defaults underneath and run-only overrides (the command line) on top. The
// file is watched, so edits made by other processes take effect at once,
// however the editor saves (in place, delete and create, rename over). A file
// that cannot be read is reported and set aside, never overwritten. Every
// described setting is checked against its description and held in its own
// type; a value that does not fit is refused with a warning.
class Config : public QObject {
    Q_OBJECT
public:
    Config(const QString& filename, const QVariantMap& defaults, QObject* parent = nullptr);

    // The built-in settings: every key the program reads, with its default.
    static QVariantMap builtinDefaults();

    Q_INVOKABLE QVariant get(const QString& key) const;
    // False, with a warning, when the value does not fit the setting.
    Q_INVOKABLE bool set(const QString& key, const QVariant& value);
    QStringList keys() const;
    QVariantMap defaults() const;
    QString filename() const;

    void addOverrides(const QVariantMap& overrides);
    void addDefaults(const QVariantMap& defaults);

    void print() const;

    // The settings as others may see them: secrets masked.
    QJsonObject toJson() const;
    // Takes a whole change set or nothing: returns what was refused (each
    // with "key", "value" and "reason"), empty when the set was taken. A
    // masked secret leaves the secret as it is.
    QJsonArray fromJson(const QJsonObject& json);

signals:
    void configChanged(QVariantMap changes);
    void configFileChanged();

private slots:
    void onFileChanged(const QString& path);
    // Re-reads the file once a burst of file and folder events is over.
    void reload();

private:
    void load();
    void save();
    QVariantMap readChangesFromFile();
    // The value in the setting's type, or an invalid one after a warning.
    QVariant typedFromFile(const QString& key, const QVariant& raw) const;
    QVariantMap takeChanges(const QVariantMap& values);
    // Moves a damaged file out of the way with a warning; false when it stays.
    bool setAsideDamaged(const QString& problem);
    void watch();

    QString m_filename;
    QVariantMap m_settings;
    QVariantMap m_defaults;
    QVariantMap m_overrides;
    QFileSystemWatcher m_watch;
    ConfigFile m_file;
    QTimer m_reload;
    bool m_fileMissing = false;
};
