#include "FuzzController.h"

#include "JsonInput.h"
#include "MqttClient.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QUrl>

FuzzController::FuzzController()
{
    const auto path = [this](const char* name) { return m_dir.filePath(QString::fromLatin1(name)); };
    {
        QSettings file(path("gui.conf"), QSettings::defaultFormat());
        // Port 1 on loopback: nothing answers, so nothing leaves the process.
        file.setValue("mqtt/host", "127.0.0.1");
        file.setValue("mqtt/port", 1);
        file.setValue("gui/deviceId", path("serialnumber"));
        file.setValue("gui/locale", "en_US");
        file.setValue("log/level", 0);
        file.setValue("log/syslog", false);
        file.setValue("log/stderr", false);
    }
    QFile serial(path("serialnumber"));
    if (serial.open(QIODevice::WriteOnly))
        serial.write("NOVK-FUZZ-0001\n");
    QFile window(path("window.qml"));
    if (window.open(QIODevice::WriteOnly))
        window.write("import QtQml 2.15\nQtObject {}\n");

    GUIManager::Options options;
    options.eventStoreDir = m_dir.path();
    options.qmlUrl = QUrl::fromLocalFile(path("window.qml")).toString();
    options.diagnosticsPaths.usbDevices = path("usb");
    options.diagnosticsPaths.sdCard = path("sdcard");
    options.diagnosticsPaths.reportDir = m_dir.path();
    options.timedatectl = QStringLiteral("/bin/true");
    options.createCamera = false;

    m_config = std::make_unique<Config>(path("gui.conf"), Config::builtinDefaults());
    m_manager = std::make_unique<GUIManager>(*m_config, options);
    m_manager->load();
}

QString FuzzController::topic(const QString& service, const QString& suffix) const
{
    const QString key = service == QLatin1String("ui") ? QStringLiteral("mqtt/base") : QStringLiteral("topics/") + service;
    return m_config->get(key).toString() + suffix;
}

void FuzzController::deliver(const QString& topic, const QByteArray& payload)
{
    QByteArray data = payload;
    // A change set may point the client at another broker, or the log at the
    // console and the system log. The controller reads the set through the
    // same parser, so without those two groups it sees what it would have
    // seen, and the run stays inside the process.
    if (topic.contains(QLatin1String("/config/set"))) {
        QJsonObject changes = manager::JsonInput::parse(payload).object();
        if (changes.contains(QLatin1String("mqtt")) || changes.contains(QLatin1String("log"))) {
            changes.remove(QStringLiteral("mqtt"));
            changes.remove(QStringLiteral("log"));
            data = QJsonDocument(changes).toJson(QJsonDocument::Compact);
        }
    }
    emit m_manager->mqtt().received(data, topic.toUtf8());
}
