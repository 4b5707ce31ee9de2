#pragma once

#include <QString>
#include <QVariantMap>

// The folder for what the terminal keeps and writes while it runs (event
// store, device identifier file, test reports, pictures): the command line's
// "--state-dir", else the service manager's STATE_DIRECTORY (its first entry),
// else none, and everything stays where it always was (next to the program,
// in the working directory, "/etc/serialnumber").
class StateDirectory {
public:
    StateDirectory(const QVariantMap& overrides, const QString& environmentValue);

    bool isSet() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

    // A file or folder name as the terminal uses it: relative names inside the
    // state folder when there is one, absolute names as they are.
    QString resolve(const QString& name) const;

    // Moves the defaults of file settings into the state folder.
    void applyToDefaults(QVariantMap& defaults) const;

    // Creates the folder; false (and a warning) when it cannot.
    bool prepare() const;

private:
    QString m_path;
};
