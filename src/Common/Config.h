#pragma once

#include <QFileSystemWatcher>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// The program's settings: an INI file of "group/name" keys, with built-in
// defaults underneath and run-only overrides (the command line) on top. The
// file is watched, so edits made by other processes take effect at once.
class Config : public QObject {
    Q_OBJECT
public:
    Config(const QString& filename, const QVariantMap& defaults, QObject* parent = nullptr);

    // The built-in settings: every key the program reads, with its default.
    static QVariantMap builtinDefaults();

    Q_INVOKABLE QVariant get(const QString& key) const;
    Q_INVOKABLE void set(const QString& key, const QVariant& value);
    QStringList keys() const;
    QVariantMap defaults() const;
    QString filename() const;

    void addOverrides(const QVariantMap& overrides);
    void addDefaults(const QVariantMap& defaults);

    void print() const;

    QJsonObject toJson() const;
    void fromJson(const QJsonObject& json);

signals:
    void configChanged(QVariantMap changes);
    void configFileChanged();

private slots:
    void onFileChanged(const QString& path);

private:
    void load();
    void save();
    QVariantMap readChangesFromFile();

    QString m_filename;
    QVariantMap m_settings;
    QVariantMap m_defaults;
    QVariantMap m_overrides;
    QFileSystemWatcher m_watch;
};
