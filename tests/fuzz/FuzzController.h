#pragma once

#include "Config.h"
#include "GUIManager.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The controller with all its proxies, in a folder of its own, its window a
// stand-in and its broker out of reach: messages reach it the way the client
// hands them over, through its broadcast of topic and payload.
class FuzzController {
public:
    FuzzController();

    GUIManager& manager() { return *m_manager; }
    // A service's base topic ("diz", "rfid", ..., or "ui" for the program's own).
    QString topic(const QString& service, const QString& suffix) const;
    void deliver(const QString& topic, const QByteArray& payload);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Config> m_config;
    std::unique_ptr<GUIManager> m_manager;
};
