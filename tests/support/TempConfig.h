#pragma once

#include "Config.h"

#include <QTemporaryDir>

// A settings store with the built-in defaults, in a temporary directory that
// the store's owner may use for its own files too.
class TempConfig {
public:
    TempConfig()
        : m_config(m_dir.filePath("gui.conf"), Config::builtinDefaults())
    {
    }

    Config& config() { return m_config; }
    QString dirPath() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    Config m_config;
};
